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

// A folder being listed: its entries, read at once, and how far they are handled. Its
// descriptor is given up while a sub-folder is listed, so that the search holds no
// handle per level, and taken again when needed.
struct FolderSearch::Folder {
    std::string name;  // its entry in the folder above
    size_t pathSize;   // the length of its full path
    UniqueFd fd;
    Identity id;
    std::vector<Entry> entries;
    size_t next = 0;
    UniqueFd lastSub;  // the sub-folder listed last, while `fd` is given up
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
    const WalkEnd end = folder.empty() ? WalkEnd::Done : walkTree(folder, recurse, generation);
    --depth_;
    if (end == WalkEnd::Superseded)
        return Outcome::Superseded;
    host_.setSearching(false);
    list_.refreshCountsLine();
    return end == WalkEnd::Aborted ? Outcome::Aborted : Outcome::Finished;
}

FolderSearch::WalkEnd FolderSearch::walkTree(const std::string& topPath, bool recurse,
                                             std::uint64_t generation) {
    std::vector<Folder> open;  // from the top folder to the one being listed
    // The full path of the folder being listed; each level keeps only its length, so
    // that the memory of a deep tree grows with its depth, not with depth squared.
    std::string path = topPath;
    std::set<Identity> visited;
    // The top folder, held for the whole search: the way back to a folder that was
    // entered through a link.
    UniqueFd top;
    const auto enter = [&](Folder folder) {
        if (const int error = ReadEntries(folder.fd.get(), folder.entries); error != 0)
            host_.folderSkipped(
                path, std::string("cannot read the whole folder: ") + std::strerror(error));
        open.push_back(std::move(folder));
    };

    Folder first{"", path.size(), UniqueFd(::open(topPath.c_str(), kFolderOpenFlags)), {}, {},
                 0,  {}};
    if (!first.fd.valid() || !IdentityOf(first.fd.get(), first.id)) {
        host_.folderSkipped(topPath, CannotOpen(errno));
        return WalkEnd::Done;
    }
    top = UniqueFd(DuplicateFd(first.fd.get()));
    visited.insert(first.id);
    enter(std::move(first));

    while (!open.empty()) {
        Folder& folder = open.back();
        if (folder.next == folder.entries.size()) {
            // Held again for the way back up, cheaply while its last sub-folder is at hand.
            if (!folder.fd.valid())
                folder.fd = ReopenAbove(folder.lastSub.get(), folder.id);
            UniqueFd done = std::move(folder.fd);
            open.pop_back();
            if (!open.empty()) {
                open.back().lastSub = std::move(done);
                path.resize(open.back().pathSize);
            }
            continue;
        }
        const Entry& entry = folder.entries[folder.next++];

        const bool aborted = host_.abortRequested();
        if (generation_ != generation)
            return WalkEnd::Superseded;
        if (aborted) {
            host_.showStatus(kSearchAbortedStatus);
            return WalkEnd::Aborted;
        }
        host_.pumpEvents();
        if (generation_ != generation)
            return WalkEnd::Superseded;

        if (entry.name == "." || entry.name == "..")
            continue;
        if (!folder.fd.valid()) {
            folder.fd = ReopenAbove(folder.lastSub.get(), folder.id);
            if (!folder.fd.valid()) {
                std::vector<std::string> trail;
                for (size_t i = 1; i < open.size(); ++i)
                    trail.push_back(open[i].name);
                folder.fd = ReopenFromTop(top.get(), trail, folder.id);
            }
            folder.lastSub.Reset();
            if (!folder.fd.valid()) {
                host_.folderSkipped(path,
                                    "the folder was moved or removed during the search; the "
                                    "rest of it is not listed");
                folder.next = folder.entries.size();
                continue;
            }
        }
        std::string entryPath = JoinPath(path, entry.name);
        const EntryKind kind = KindOf(folder.fd.get(), entry);
        if (kind == EntryKind::File && HasMp3Name(entry.name)) {
            TrackTags tags;
            ReadTrackTagsAt(folder.fd.get(), entry.name, entryPath, tags);
            list_.appendRow(tags.title, tags.artist, tags.bpmText, entryPath);
        } else if (kind == EntryKind::Folder && recurse) {
            host_.showStatus(kFolderStatusPrefix + entryPath);
            Folder sub{entry.name,
                       entryPath.size(),
                       UniqueFd(::openat(folder.fd.get(), entry.name.c_str(), kFolderOpenFlags)),
                       {},
                       {},
                       0,
                       {}};
            if (!sub.fd.valid() || !IdentityOf(sub.fd.get(), sub.id)) {
                host_.folderSkipped(entryPath, CannotOpen(errno));
                continue;
            }
            if (!visited.insert(sub.id).second)
                continue;
            folder.fd.Reset();
            path = std::move(entryPath);
            enter(std::move(sub));  // `folder` and `entry` are not used past this point
        }
    }
    return WalkEnd::Done;
}

}  // namespace pulsegrid
