#include "catalogue/folder_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "tags/track_tags.h"

namespace pulsegrid {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

enum class EntryKind { File, Folder, Other };

EntryKind KindOf(const dirent& entry, const std::string& path) {
    if (entry.d_type == DT_REG)
        return EntryKind::File;
    if (entry.d_type == DT_DIR)
        return EntryKind::Folder;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return EntryKind::Other;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return EntryKind::Other;  // a dangling link
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    return EntryKind::Other;
}

std::string JoinPath(const std::string& folder, const char* name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

}  // namespace

FolderSearch::Outcome FolderSearch::run(const std::string& folder, bool recurse) {
    const std::uint64_t generation = ++generation_;
    ++depth_;
    list_.clear();
    host_.setSearching(true);
    host_.showStatus(kSearchingStatus);
    Walk walk{generation, recurse, {}};
    const int result = folder.empty() ? 0 : searchFolder(folder, walk);
    --depth_;
    if (result == kSuperseded)
        return Outcome::Superseded;
    host_.setSearching(false);
    list_.refreshCountsLine();
    return result < 0 ? Outcome::Aborted : Outcome::Finished;
}

int FolderSearch::searchFolder(const std::string& folder, Walk& walk) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return 0;
    struct stat st {};
    if (fstat(dirfd(dir.get()), &st) != 0)
        return 0;
    if (!walk.visited.emplace(st.st_dev, st.st_ino).second)
        return 0;

    int count = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        const bool aborted = host_.abortRequested();
        if (generation_ != walk.generation)
            return kSuperseded;
        if (aborted) {
            host_.showStatus(kSearchAbortedStatus);
            return -1;
        }
        host_.pumpEvents();
        if (generation_ != walk.generation)
            return kSuperseded;

        if (name == "." || name == "..")
            continue;
        const std::string path = JoinPath(folder, name.c_str());
        const EntryKind kind = KindOf(*entry, path);
        if (kind == EntryKind::File && HasMp3Name(name)) {
            TrackTags tags;
            ReadTrackTags(path, tags);
            list_.appendRow(tags.title, tags.artist, tags.bpmText, path);
            ++count;
        } else if (kind == EntryKind::Folder && walk.recurse) {
            host_.showStatus(kFolderStatusPrefix + path);
            const int sub = searchFolder(path, walk);
            if (sub == kSuperseded)
                return kSuperseded;
            if (sub == -1) {
                host_.showStatus(kSearchAbortedStatus);
                return -1;
            }
        }
    }
    return count;
}

}  // namespace pulsegrid
