/*
 * Reads a folder once through ForEachEntry and turns each entry the filter accepts into a
 * FolderNode holding the joined path, the name and the file flag, then sorts those records with
 * ShownBefore. HasShownEntry uses the same walk but stops at the first accepted entry.
 */
#include "foldertree/folder_listing.h"

#include <algorithm>

namespace pulsegrid {

std::vector<std::unique_ptr<FolderNode>> ListFolder(const std::string& path,
                                                    const EntryFilter& shows) {
    std::vector<std::unique_ptr<FolderNode>> entries;
    ForEachEntry(path, [&](const DirEntry& e) {
        if (shows(e)) {
            auto rec = std::make_unique<FolderNode>();
            rec->path = JoinPath(path, e.name);
            rec->name = e.name;
            rec->file = !e.directory;
            entries.push_back(std::move(rec));
        }
        return true;
    });
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return ShownBefore(*a, *b); });
    return entries;
}

bool HasShownEntry(const std::string& path, const EntryFilter& shows) {
    bool found = false;
    ForEachEntry(path, [&](const DirEntry& e) {
        found = shows(e);
        // Returning false ends the walk, so `found` stays true once it is set.
        return !found;
    });
    return found;
}

bool ShownBefore(const FolderNode& a, const FolderNode& b) {
    if (a.file != b.file)
        return !a.file;
    const int c = CompareTextIgnoringCase(a.name, b.name);
    // "README" and "Readme" compare equal when case is ignored, and their bytes then put "README"
    // first, since 'E' (0x45) < 'e' (0x65).
    return c != 0 ? c < 0 : a.name < b.name;
}

}  // namespace pulsegrid
