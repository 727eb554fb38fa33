/*
 * Tests, ignoring case, whether a file name's last three characters are mp3, whatever precedes
 * them.
 */
#include "scan/mp3_name.h"

#include <cctype>

namespace pulsegrid {

bool HasMp3Name(std::string_view name) {
    if (name.size() < 3)
        return false;
    const std::string_view ending = name.substr(name.size() - 3);
    const char* mp3 = "mp3";
    for (size_t i = 0; i < 3; ++i) {
        // The cast keeps std::tolower defined for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(ending[i])) != mp3[i])
            return false;
    }
    return true;
}

}  // namespace pulsegrid
