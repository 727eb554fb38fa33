// Replaces a file by an edited copy so that the file is, at every moment, either all
// old or all new: the copy is made in the same folder, edited, checked, given the
// original's owner, extended attributes (ACLs and file-manager tags among them) and
// mode, flushed and renamed over the original. A symbolic link is followed and its
// target replaced; the link itself stays.
//
// The copy has no name while it is made: it is created unnamed in the target's folder
// (O_TMPFILE), so a writer killed at any moment leaves nothing behind. It gets a name
// `.pulsegrid-tag-<pid>-XXXXXX` only to be renamed over the original: a writer killed
// by SIGKILL (or a power cut) in the instant between that link and the rename leaves
// that name, a complete checked copy, behind. On file systems without unnamed files
// (vfat, exfat, NFS, CIFS, ...) the copy carries that name from the start;
// InstallCopyCleanupOnSignals() then removes it on SIGINT and SIGTERM, and only a
// SIGKILL or a crash leaves it. Such a leftover is not removed by later writes: a
// folder on a network file system is shared with writers on other machines, whose
// pids say nothing here, and the pid in the name lets a person tell whose it was.
//
// A file with more than one hard link cannot be replaced by a rename without
// splitting the links, so its checked copy is written back into the original inode
// instead (see RewriteOutcome::kWriteBackFailed for what an interrupted write-back
// leaves).
#pragma once

#include <functional>
#include <string>

#include "fileio/outcome.h"

namespace pulsegrid {

enum class RewriteOutcome {
    kReplaced = 0,      // the file now holds the edited copy
    kCannotOpen,        // the file is missing or cannot be opened or examined
    kNotRegularFile,    // a folder, device, pipe, ...: nothing done
    kCannotCopy,        // no copy could be made or completed (no room, no permission)
    kEditFailed,        // the edit reported a failure
    kCheckFailed,       // the check refused the edited copy
    kChangedMeanwhile,  // someone else changed the file while its copy was edited
    kCannotReplace,     // owner, attributes, flush or rename failed; nothing replaced
    // Writing back into a hard-linked file failed part way: the file may be damaged,
    // and the checked new version is kept beside it under the name in the message (to be
    // renamed over the file, which gives up the link, or copied into it).
    kWriteBackFailed,
};

// A short general text for the outcome, as for a log ("the edit failed").
const char* OutcomeText(RewriteOutcome outcome);

// The outcome and, unless replaced, why, for the user (with the system's error text).
using RewriteResult = Result<RewriteOutcome>;

// Edits the copy, opened by the name `copyPath`: a name that stands for the copy only
// while the call lasts (a /proc/self/fd entry for an unnamed copy). Returns false with
// the reason in `why` when it fails. It must close every handle it opened on the copy.
using CopyEdit = std::function<bool(const std::string& copyPath, std::string& why)>;

// Checks the edited copy against the untouched original. Returns false with the
// reason in `why` when the copy must not replace the original.
using CopyCheck = std::function<bool(const std::string& originalPath, const std::string& copyPath,
                                     std::string& why)>;

// Runs `edit` then `check` on a copy of the file at `path` and puts the copy in the
// file's place. On any failure but kWriteBackFailed the original is left byte for
// byte as it was and the copy is removed. A file with more than one link keeps its
// inode, links, owner, mode and attributes; any other file gets a new inode with the
// original's owner, mode and extended attributes.
RewriteResult RewriteFileAtomically(const std::string& path, const CopyEdit& edit,
                                    const CopyCheck& check);

// Makes SIGINT and SIGTERM remove the named copies of writes in progress before the
// signal takes its course: the handler the program had before is called after the
// removal (a program's own handler keeps working; the default action still ends the
// program), and a signal the program ignores stays ignored. Programs call it once at
// start, after installing their own handlers; the library never installs it by
// itself. Returns false when a handler could not be installed.
bool InstallCopyCleanupOnSignals();

}  // namespace pulsegrid
