#include "foldertree/mounted_volumes.h"

#include <map>

namespace pulsegrid {

MountedVolumes MountedVolumes::Read(const std::string& mountTable, const std::string& sysRoot) {
    std::map<std::string, DriveType> byPath;  // path order; a later mount hides an earlier
    byPath["/"] = DriveType::Fixed;
    for (const MountEntry& e : ReadMountTable(mountTable)) {
        const std::string mp = StripTrailingSlashes(e.mountPoint);
        if (mp.empty() || mp[0] != '/')
            continue;
        if (mp != "/" && IsPseudoFileSystem(e.fsType))
            continue;
        DriveType type = DriveTypeOf(e, sysRoot);
        // Single files bind-mounted into containers are no volumes. Removable, CD-ROM
        // and network volumes are not looked at: their media may be slow or absent, a
        // server may not answer, and they are never bind mounts of single files.
        if (type != DriveType::Removable && type != DriveType::CdRom && type != DriveType::Remote) {
            const PathAttributes a = ReadPathAttributes(mp);
            if (a.exists && !a.directory)
                continue;
        }
        if (mp == "/" && type == DriveType::Unknown)
            type = DriveType::Fixed;
        byPath[mp] = type;
    }
    MountedVolumes volumes;
    for (const auto& [path, type] : byPath)
        volumes.volumes_.push_back({path, type});
    return volumes;
}

const Volume* MountedVolumes::At(const std::string& path) const {
    for (const Volume& v : volumes_) {
        if (v.path == path)
            return &v;
    }
    return nullptr;
}

bool MountedVolumes::IsRemovableOrCdRom(const std::string& path) const {
    const Volume* v = At(path);
    return v && (v->type == DriveType::Removable || v->type == DriveType::CdRom);
}

std::string VolumeLabel(const std::string& path) {
    if (path == "/")
        return path;
    return path.substr(path.find_last_of('/') + 1) + " (" + path + ")";
}

}  // namespace pulsegrid
