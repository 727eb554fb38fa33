// What a folder's node shows below it: the entries of the folder that the tree's
// filter lets through, as node records in the order the tree shows them (folders
// before files, each kind by name ignoring case), and the one-level look-ahead that
// decides whether a node gets a plus button.
#pragma once

#include "foldertree/folder_node.h"
#include "foldertree/platform.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pulsegrid {

// Whether an entry of a folder gets a node.
using EntryFilter = std::function<bool(const DirEntry&)>;

// The entries of the folder at `path` that `shows` lets through, sorted by
// ShownBefore. A folder that cannot be read lists nothing.
std::vector<std::unique_ptr<FolderNode>> ListFolder(const std::string& path,
                                                    const EntryFilter& shows);

// Whether ListFolder would list anything; stops reading at the first such entry.
bool HasShownEntry(const std::string& path, const EntryFilter& shows);

// The tree's order of sibling nodes: folders before files; by name ignoring case;
// names that differ only in case by their bytes, so that the order is total.
bool ShownBefore(const FolderNode& a, const FolderNode& b);

}  // namespace pulsegrid
