// The record the folder tree keeps for each of its nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pulsegrid {

// Display types of network entries, as the network enumeration reports them.
inline constexpr uint32_t kNetDisplayGeneric = 0;
inline constexpr uint32_t kNetDisplayDomain = 1;
inline constexpr uint32_t kNetDisplayServer = 2;
inline constexpr uint32_t kNetDisplayShare = 3;
inline constexpr uint32_t kNetDisplayNetwork = 6;  // a protocol (SMB, NFS, ...)

inline constexpr uint32_t kNetScopeGlobal = 2;
inline constexpr uint32_t kNetUsageConnectable = 1;
inline constexpr uint32_t kNetUsageContainer = 2;

// A copy of one network enumeration entry; the strings are the copy's own.
struct NetResource {
    uint32_t scope = 0;
    uint32_t type = 0;
    uint32_t displayType = kNetDisplayGeneric;
    uint32_t usage = 0;
    std::string localName;   // mount point of a share
    std::string remoteName;  // "//server/share", "server:/export", "//server"
    std::string comment;
    std::string provider;  // the protocol
};

struct FolderNode {
    // Full path of the folder, drive or share; empty for the desktop, computer and
    // network nodes and for protocol and server nodes.
    std::string path;
    // The node's own name: compared, ignoring case, when a path is matched component by
    // component and when folders are sorted.
    std::string name;
    std::unique_ptr<NetResource> netResource;  // only on nodes made from network mounts
    bool network = false;                      // the network node and all below it
    bool file = false;                         // file nodes sort after folders
};

}  // namespace pulsegrid
