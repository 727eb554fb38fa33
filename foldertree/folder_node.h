// The record the folder tree keeps for each of its nodes.
#pragma once

#include <memory>
#include <string>

namespace pulsegrid {

// The levels of the network hierarchy.
enum class NetDisplayType {
    Protocol,  // SMB, NFS, SSH, ...: the network node's children
    Server,
    Share,  // a mounted share
};

// What a network node stands for.
struct NetResource {
    NetDisplayType displayType = NetDisplayType::Protocol;
    // "//server" for a server; for a share its source as the mount table gives it
    // ("//server/share", "server:/export").
    std::string remoteName;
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
