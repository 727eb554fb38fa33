// The network hierarchy the tree shows below its Network node, made from the network
// file systems of the mount table: protocol -> server -> share, a share standing for
// its mount point. What is not mounted is not shown: browsing servers would block the
// tree on machines that do not answer.
#pragma once

#include "foldertree/folder_node.h"
#include "foldertree/platform.h"

#include <string>
#include <vector>

namespace pulsegrid {

// One child of a network node: what the tree makes its node from.
struct NetworkPlace {
    std::string name;  // protocol ("SMB"), server ("nas") or share ("music")
    std::string path;  // a share's mount point; empty for protocols and servers
    NetResource resource;
};

class NetworkMounts {
public:
    explicit NetworkMounts(const std::vector<MountEntry>& table);

    // The network mounts of the mount table at `mountTable` (none when unreadable).
    static NetworkMounts Read(const std::string& mountTable);

    // The children of a network node, in mount table order: for null (the Network
    // node itself) one entry per protocol, for a protocol one per server, for a server
    // one per mounted share; nothing below a share. Protocols and servers appear once
    // however many of their shares are mounted.
    std::vector<NetworkPlace> Children(const NetResource* container) const;

private:
    struct Mount {
        NetworkSource source;
        std::string mountPoint;
    };
    std::vector<Mount> mounts_;
};

}  // namespace pulsegrid
