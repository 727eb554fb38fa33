// Replaces a file by an edited copy so that the file is, at every moment, either all
// old or all new: the copy is made in the same folder, edited, checked, flushed, given
// the original's mode and owner and renamed over it. A symbolic link is followed and
// its target replaced; the link itself stays.
#pragma once

#include <functional>
#include <string>

namespace pulsegrid {

// Edits the copy at `copyPath` in place. Returns an empty text on success, else why
// it failed.
using CopyEdit = std::function<std::string(const std::string& copyPath)>;

// Checks the edited copy against the untouched original. Returns an empty text when
// the copy may replace the original, else why not.
using CopyCheck =
    std::function<std::string(const std::string& originalPath, const std::string& copyPath)>;

// Runs `edit` then `check` on a copy of the file at `path` and puts the copy in the
// file's place. Returns an empty text on success. On any failure (the file missing or
// not a regular file, no room for the copy, the edit or the check failing, the file
// changed meanwhile, a failed flush or rename) the original is left byte for byte as
// it was, the copy is removed and the reason is returned.
std::string RewriteFileAtomically(const std::string& path, const CopyEdit& edit,
                                  const CopyCheck& check);

}  // namespace pulsegrid
