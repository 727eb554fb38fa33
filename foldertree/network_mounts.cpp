/*
 * Keeps the network entries of a mount table, already split into protocol, server and share, and
 * answers the tree's requests for the children of a network node by filtering that list on each
 * call. The container's provider and display type choose the level. The list is scanned in mount
 * order, and a seen-list keeps only the first occurrence of each protocol or server.
 */
#include "foldertree/network_mounts.h"

#include <algorithm>

namespace pulsegrid {

namespace {

// A server is known by the protocol that reaches it and its name.
std::string ServerRemoteName(const std::string& server) {
    // Server places carry this as their remoteName, and the Server branch of Children compares
    // against it to find that server's shares.
    return "//" + server;
}

}  // namespace

NetworkMounts::NetworkMounts(const std::vector<MountEntry>& table) {
    for (const MountEntry& e : table) {
        NetworkSource src;
        // Entries that are not network mounts, or that name no server, are left out.
        if (ParseNetworkSource(e, &src))
            mounts_.push_back({std::move(src), StripTrailingSlashes(e.mountPoint)});
    }
}

NetworkMounts NetworkMounts::Read(const std::string& mountTable) {
    return NetworkMounts(ReadMountTable(mountTable));
}

std::vector<NetworkPlace> NetworkMounts::Children(const NetResource* container) const {
    std::vector<NetworkPlace> places;
    std::vector<std::string> seen;
    // A linear search over the keys seen in this call, which only ever come from one level.
    auto firstTime = [&](const std::string& key) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return false;
        seen.push_back(key);
        return true;
    };
    for (const Mount& m : mounts_) {
        const NetworkSource& src = m.source;
        NetworkPlace place;
        place.resource.provider = src.protocol;
        if (!container) {
            if (!firstTime(src.protocol))
                continue;
            place.resource.displayType = NetDisplayType::Protocol;
            place.name = src.protocol;
        } else if (src.protocol != container->provider) {
            continue;
        } else if (container->displayType == NetDisplayType::Protocol) {
            if (!firstTime(src.server))
                continue;
            place.resource.displayType = NetDisplayType::Server;
            place.resource.remoteName = ServerRemoteName(src.server);
            place.name = src.server;
        } else if (container->displayType == NetDisplayType::Server) {
            if (ServerRemoteName(src.server) != container->remoteName)
                continue;
            place.resource.displayType = NetDisplayType::Share;
            place.resource.remoteName = src.remoteName;
            place.name = src.share;
            place.path = m.mountPoint;
        } else {
            // Shares and unknown display types have no children.
            continue;
        }
        places.push_back(std::move(place));
    }
    return places;
}

}  // namespace pulsegrid
