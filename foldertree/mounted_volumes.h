// The volumes the Computer node lists: "/" and every mounted file system that holds
// user data, read from the mount table, in path order, each with the type of the
// device behind it. The table is read once per Read(); the tree reads it again on
// each refresh and each expansion of the Computer node.
#pragma once

#include "foldertree/platform.h"

#include <string>
#include <vector>

namespace pulsegrid {

struct Volume {
    std::string path;  // mount point, without trailing slash ("/" stays "/")
    DriveType type = DriveType::Unknown;
};

class MountedVolumes {
public:
    MountedVolumes() = default;

    // The volumes of the mount table at `mountTable`, device types from the sysfs tree
    // at `sysRoot`. "/" is always present. Pseudo file systems are left out, and so are
    // single files bind-mounted into containers; a later mount on the same point hides
    // an earlier one. An unreadable table yields "/" alone.
    static MountedVolumes Read(const std::string& mountTable, const std::string& sysRoot);

    const std::vector<Volume>& All() const { return volumes_; }

    // The volume mounted exactly at `path`, or null.
    const Volume* At(const std::string& path) const;

    // Whether `path` is the mount point of a removable or CD-ROM volume, whose media
    // may be slow or absent.
    bool IsRemovableOrCdRom(const std::string& path) const;

private:
    std::vector<Volume> volumes_;
};

// The label of a volume's node: "/" for the root, otherwise the mount point's last
// component followed by the whole mount point in parentheses ("usb (/media/usb)").
std::string VolumeLabel(const std::string& path);

}  // namespace pulsegrid
