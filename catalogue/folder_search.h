// The folder search: fills the track list with the MP3 files of a folder and, when
// asked, of every folder below it, depth-first in the order the file system
// delivers the entries, one row per file with the texts read from its tags.
//
// The search runs on the caller's thread. Once per directory entry it takes one
// pending key press (Escape -> confirmation -> abort) and dispatches pending events
// through the host, so the window stays usable; a search started from within those
// events ends the running one, which then adds nothing more.
//
// Symbolic links are followed, to files and to folders alike; each folder is listed
// at most once per search (by device and inode), so a link back up the tree or two
// links to one folder list its files once. Only regular files are listed (a FIFO or
// device with an .mp3 name is skipped, it could block the tag reader).
//
// Neither depth nor path length limits the search: a folder's entries are read and its
// handle closed before its sub-folders are entered, and every file and sub-folder is
// opened relative to its folder's descriptor, never by its full path. A folder that
// cannot be opened or read is told to the host with the reason, and the search goes on.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/track_list.h"

namespace pulsegrid {

// What the search needs from the window. Called on the search's thread.
class FolderSearchHost {
public:
    virtual ~FolderSearchHost() = default;
    // Takes one pending key press aimed at the main window, if any. Returns true
    // when it was Escape going down and the user confirmed the abort; any other key
    // taken is dropped.
    virtual bool abortRequested() = 0;
    // Dispatches all pending events. May start another search.
    virtual void pumpEvents() = 0;
    // Shows a text in the status field.
    virtual void showStatus(const std::string& text) = 0;
    // Starts (true) or stops (false) the busy marquee.
    virtual void setSearching(bool searching) = 0;
    // A folder (full path) whose files are not listed, or not all of them; `reason` is
    // a sentence for the user ("cannot open the folder: Permission denied"). The search
    // goes on with the next entry.
    virtual void folderSkipped(const std::string& path, const std::string& reason) = 0;
};

inline constexpr const char* kSearchingStatus = " Searching... Press ESC to abort";
inline constexpr const char* kFolderStatusPrefix = " Folder: ";
inline constexpr const char* kSearchAbortedStatus = " Search Aborted by User";
// The confirmation box the host shows on Escape (title "Pulsegrid", OK and Cancel).
inline constexpr const char* kAbortSearchQuestion =
    "ABORT SEARCH?\nPress OK to abort the file search, Cancel to continue searching";

class FolderSearch {
public:
    enum class Outcome {
        Finished,    // the whole tree was listed
        Aborted,     // the user confirmed the abort; the rows found so far stay
        Superseded,  // another search started meanwhile and now owns the list
    };

    FolderSearch(TrackList& list, FolderSearchHost& host) : list_(list), host_(host) {}

    // Clears the list, lists `folder` (and its sub-folders when `recurse`), then
    // stops the marquee and shows the counts line. An empty folder path lists
    // nothing. Ends a search that is running already (see Superseded).
    Outcome run(const std::string& folder, bool recurse);

    bool running() const { return depth_ > 0; }

private:
    struct Folder;
    enum class WalkEnd { Done, Aborted, Superseded };

    // Lists `folder` and, with `recurse`, the folders below it, depth-first. The folders
    // being listed are kept on a stack of its own, not the call stack, which a deep
    // enough tree would overflow.
    WalkEnd walkTree(const std::string& folder, bool recurse, std::uint64_t generation);

    TrackList& list_;
    FolderSearchHost& host_;
    std::uint64_t generation_ = 0;
    int depth_ = 0;
};

}  // namespace pulsegrid
