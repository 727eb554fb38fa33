#include "catalogue/folder_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "fileio/regular_file.h"
#include "tags/track_tags.h"

namespace pulsegrid {

namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

using Identity = std::pair<std::uint64_t, std::uint64_t>;  // (device, inode)

bool IdentityOf(int fd, Identity& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

struct Entry {
    std::string name;
    unsigned char type;  // d_type
};

// Every entry of the folder open at `fd`, "." and ".." included, in the order the file
// system delivers them. `fd` stays open. Returns 0, or the errno that stopped reading
// early (the entries read before it are kept).
int ReadEntries(int fd, std::vector<Entry>& entries) {
    const int own = DuplicateFd(fd);
    if (own < 0)
        return errno;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        const int error = errno;
        ::close(own);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        entries.push_back({entry->d_name, entry->d_type});
    }
    ::closedir(dir);
    return error;
}

enum class EntryKind { File, Folder, Other };

EntryKind KindOf(int folderFd, const Entry& entry) {
    if (entry.type == DT_REG)
        return EntryKind::File;
    if (entry.type == DT_DIR)
        return EntryKind::Folder;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN)
        return EntryKind::Other;
    struct stat st {};
    if (::fstatat(folderFd, entry.name.c_str(), &st, 0) != 0)
        return EntryKind::Other;  // a dangling link
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    return EntryKind::Other;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string CannotOpen(int error) {
    return std::string("cannot open the folder: ") + std::strerror(error);
}

}  // namespace

// A folder being listed. Its descriptor is given up while a sub-folder is listed, so
// that the search holds no handle per level, and taken again when needed.
struct FolderSearch::Folder {
    std::string path;
    UniqueFd fd;
    Identity id;
};

struct FolderSearch::Walk {
    std::uint64_t generation;
    bool recurse;
    std::set<Identity> visited;
    // The top folder, held for the whole search, and the entry names from it to the
    // folder being listed: the way back to a folder that was entered through a link.
    UniqueFd top;
    std::vector<std::string> trail;
};

namespace {

// `folder` opened again through ".." of one of its sub-folders, or nothing when that
// leads elsewhere (a sub-folder entered through a link has another parent).
UniqueFd ReopenAbove(int subFd, const Identity& folder) {
    Identity id;
    UniqueFd up(subFd >= 0 ? ::openat(subFd, "..", kFolderOpenFlags) : -1);
    if (up.valid() && IdentityOf(up.get(), id) && id == folder)
        return up;
    return UniqueFd();
}

// `folder` opened again down the trail of entry names from the top folder; nothing
// when that no longer leads to it (moved or removed meanwhile).
UniqueFd ReopenFromTop(int topFd, const std::vector<std::string>& trail, const Identity& folder) {
    UniqueFd at(::openat(topFd, ".", kFolderOpenFlags));
    for (const std::string& name : trail) {
        if (!at.valid())
            return at;
        at = UniqueFd(::openat(at.get(), name.c_str(), kFolderOpenFlags));
    }
    Identity id;
    if (at.valid() && IdentityOf(at.get(), id) && id == folder)
        return at;
    return UniqueFd();
}

}  // namespace

FolderSearch::Outcome FolderSearch::run(const std::string& folder, bool recurse) {
    const std::uint64_t generation = ++generation_;
    ++depth_;
    list_.clear();
    host_.setSearching(true);
    host_.showStatus(kSearchingStatus);
    int result = 0;
    if (!folder.empty()) {
        Walk walk{generation, recurse, {}, UniqueFd(), {}};
        Folder top{folder, UniqueFd(::open(folder.c_str(), kFolderOpenFlags)), {}};
        if (!top.fd.valid() || !IdentityOf(top.fd.get(), top.id)) {
            host_.folderSkipped(folder, CannotOpen(errno));
        } else {
            walk.top = UniqueFd(DuplicateFd(top.fd.get()));
            walk.visited.insert(top.id);
            result = searchFolder(top, walk);
        }
    }
    --depth_;
    if (result == kSuperseded)
        return Outcome::Superseded;
    host_.setSearching(false);
    list_.refreshCountsLine();
    return result < 0 ? Outcome::Aborted : Outcome::Finished;
}

int FolderSearch::searchFolder(Folder& folder, Walk& walk) {
    std::vector<Entry> entries;
    if (const int error = ReadEntries(folder.fd.get(), entries); error != 0) {
        host_.folderSkipped(folder.path,
                            std::string("cannot read the whole folder: ") + std::strerror(error));
    }

    int count = 0;
    UniqueFd lastSub;  // the sub-folder listed last, while this folder's handle is given up
    for (const Entry& entry : entries) {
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

        if (entry.name == "." || entry.name == "..")
            continue;
        if (!folder.fd.valid()) {
            folder.fd = ReopenAbove(lastSub.get(), folder.id);
            if (!folder.fd.valid())
                folder.fd = ReopenFromTop(walk.top.get(), walk.trail, folder.id);
            lastSub.Reset();
            if (!folder.fd.valid()) {
                host_.folderSkipped(folder.path,
                                    "the folder was moved or removed during the search; the "
                                    "rest of it is not listed");
                return count;
            }
        }
        const std::string path = JoinPath(folder.path, entry.name);
        const EntryKind kind = KindOf(folder.fd.get(), entry);
        if (kind == EntryKind::File && HasMp3Name(entry.name)) {
            TrackTags tags;
            ReadTrackTagsAt(folder.fd.get(), entry.name, path, tags);
            list_.appendRow(tags.title, tags.artist, tags.bpmText, path);
            ++count;
        } else if (kind == EntryKind::Folder && walk.recurse) {
            host_.showStatus(kFolderStatusPrefix + path);
            Folder sub{path,
                       UniqueFd(::openat(folder.fd.get(), entry.name.c_str(), kFolderOpenFlags)),
                       {}};
            if (!sub.fd.valid() || !IdentityOf(sub.fd.get(), sub.id)) {
                host_.folderSkipped(path, CannotOpen(errno));
                continue;
            }
            if (!walk.visited.insert(sub.id).second)
                continue;
            folder.fd.Reset();
            walk.trail.push_back(entry.name);
            const int result = searchFolder(sub, walk);
            walk.trail.pop_back();
            if (result == kSuperseded)
                return kSuperseded;
            if (result == -1) {
                host_.showStatus(kSearchAbortedStatus);
                return -1;
            }
            lastSub = std::move(sub.fd);
        }
    }
    // Hold this folder again for the caller's way back up, cheaply while its last
    // sub-folder is at hand.
    if (!folder.fd.valid())
        folder.fd = ReopenAbove(lastSub.get(), folder.id);
    return count;
}

}  // namespace pulsegrid
