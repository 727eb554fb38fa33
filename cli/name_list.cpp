/*
 * Reads --files-from name lists byte by byte, splitting at the chosen separator. The path form
 * opens the file in binary mode, or takes standard input for "-". It hands the stream to the
 * stream form and puts the source name in front of any failure message.
 */
#include "cli/name_list.h"

#include <cerrno>
#include <cstring>

namespace pulsegrid::cli {

const char* OutcomeText(NameListOutcome outcome) {
    switch (outcome) {
        case NameListOutcome::kOk:
            return "";
        case NameListOutcome::kCannotOpen:
            return "cannot open the list of files";
        case NameListOutcome::kReadError:
            break;
    }
    return "cannot read the list of files";
}

NameListStatus ReadNameList(std::FILE* stream, bool nulSeparated, std::vector<std::string>& names) {
    const int separator = nulSeparated ? '\0' : '\n';
    std::string name;
    // Runs of separators give no empty names: "a\n\nb" yields "a" and "b".
    for (int c; (c = std::getc(stream)) != EOF;) {
        if (c != separator) {
            name += static_cast<char>(c);
        } else if (!name.empty()) {
            names.push_back(std::move(name));
            name.clear();
        }
    }
    // On a read error the unfinished last name is dropped, but names already appended stay in
    // `names`.
    if (std::ferror(stream))
        return Failure(NameListOutcome::kReadError, std::strerror(errno));
    if (!name.empty())
        names.push_back(std::move(name));
    return {};
}

NameListStatus ReadNameList(const std::string& source, bool nulSeparated,
                            std::vector<std::string>& names) {
    // Standard input is read but not closed here.
    if (source == "-")
        return ReadNameList(stdin, nulSeparated, names);
    std::FILE* stream = std::fopen(source.c_str(), "rb");
    if (!stream)
        return Failure(NameListOutcome::kCannotOpen, source + ": " + std::strerror(errno));
    NameListStatus status = ReadNameList(stream, nulSeparated, names);
    std::fclose(stream);
    if (!status.ok())
        status.message = source + ": " + status.message;
    return status;
}

}  // namespace pulsegrid::cli
