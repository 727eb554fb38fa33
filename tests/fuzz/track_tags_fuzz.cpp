// Tag reading over arbitrary files: a new row's texts come out as valid UTF-8, the
// stored tempo in its list form or empty, a title always (the file name's when the tags
// hold none), and the file is never changed by reading it.
#include "fuzz_support.h"
#include "tags/track_tags.h"

namespace {

// Lead and continuation bytes in order (what a UTF-8 decoder needs to not lose text).
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t extra = c < 0x80             ? 0
                             : (c & 0xE0) == 0xC0 ? 1
                             : (c & 0xF0) == 0xE0 ? 2
                             : (c & 0xF8) == 0xF0 ? 3
                                                  : 4;
        if (extra == 4)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::ScratchDir::Get().Write("Track.Name.mp3", bytes);

    pulsegrid::TrackTags tags;
    FUZZ_CHECK(pulsegrid::ReadTrackTags(path, tags), "an MP3 name was refused");
    FUZZ_CHECK(!tags.title.empty(), "no title, not even the file name's");
    FUZZ_CHECK(IsUtf8(tags.title) && IsUtf8(tags.artist), "a text that is not UTF-8");
    FUZZ_CHECK(tags.bpmText.empty() || fuzz::IsListText(tags.bpmText),
               "stored tempo '" + tags.bpmText + "' is not a list text");
    FUZZ_CHECK(fuzz::ReadWholeFile(path) == bytes, "reading the tags changed the file");
    return 0;
}
