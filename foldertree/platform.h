// The few facts about the machine the folder tree needs: the mount table, the type of
// the device behind a mount point, folder listings and file attributes, and the path
// and name comparisons the tree makes. Every source file location is a parameter, so
// that tests can use fixture files. Plain C++ and POSIX, no Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pulsegrid {

// One line of a mount table in the format of /proc/self/mounts. Octal escapes such as
// "\040" (space) are decoded.
struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string fsType;
    std::string options;
};

// Decodes the three-digit octal escapes ("\\040" for a space) of mount tables and
// export lists.
std::string DecodeOctalEscapes(const std::string& field);

// Reads the mount table at `path`. An unreadable file yields an empty table; lines that
// are comments or have fewer than three fields are skipped.
std::vector<MountEntry> ReadMountTable(const std::string& path);

// Kernel and container file systems that hold no user data (proc, sysfs, tmpfs, cgroup,
// overlay, squashfs and the like).
bool IsPseudoFileSystem(const std::string& fsType);

// File systems that reach another machine: cifs, smb3, smbfs, nfs, nfs4, fuse.sshfs,
// davfs, fuse.davfs2, fuse.gvfsd-fuse.
bool IsNetworkFileSystem(const std::string& fsType);

// Where a network mount comes from, split into the levels the tree shows.
struct NetworkSource {
    std::string protocol;    // "SMB", "NFS", "SSH", "WebDAV", "GVfs"
    std::string server;      // host name without user part or leading slashes
    std::string share;       // share name (SMB) or exported path (NFS, SSH, WebDAV)
    std::string remoteName;  // the device field as the mount table gives it
};

// Splits a network mount's device field. False when `entry` is not a network mount or
// the device field names no server.
bool ParseNetworkSource(const MountEntry& entry, NetworkSource* out);

enum class DriveType { Unknown, Removable, Fixed, Remote, CdRom, RamDisk };

// The type of the volume mounted by `entry`: Remote for network file systems, CdRom for
// iso9660/udf or an optical device, Removable when the block device's
// `<sysRoot>/block/<disk>/removable` holds 1, Fixed for other block devices, Unknown
// otherwise. A partition (sdb1, nvme0n1p2, mmcblk0p1) is looked up under its disk.
DriveType DriveTypeOf(const MountEntry& entry, const std::string& sysRoot);

// What stat and FS_IOC_GETFLAGS tell about a path. All false when the path cannot be
// examined; compressed and encrypted stay false where the file system does not answer.
struct PathAttributes {
    bool exists = false;
    bool directory = false;
    bool compressed = false;
    bool encrypted = false;
};

PathAttributes ReadPathAttributes(const std::string& path);

// One entry of a folder. `directory` follows symbolic links.
struct DirEntry {
    std::string name;
    bool directory = false;
};

// Calls `visit` for every entry of the folder at `path` except "." and "..", in the
// order the file system delivers them, until `visit` returns false. Returns false when
// the folder cannot be opened.
bool ForEachEntry(const std::string& path, const std::function<bool(const DirEntry&)>& visit);

// `folder` and `name` joined by one slash (no second slash after "/").
std::string JoinPath(const std::string& folder, const std::string& name);

// `path` without trailing slashes; "/" stays "/".
std::string StripTrailingSlashes(std::string path);

// True when `path` equals `prefix` or continues it with a slash; case-insensitive when
// `ignoreCase` is set. "/" is a prefix of every absolute path.
bool PathHasPrefix(const std::string& path, const std::string& prefix, bool ignoreCase);

// Case-insensitive equality of two UTF-8 texts (Unicode simple case mappings). Bytes
// that are no valid UTF-8 (names from a Latin-1 file system) are compared as bytes, so
// two different such names are never taken for one.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

// Case-insensitive ordering of two UTF-8 texts by code point: <0, 0 or >0. Invalid
// bytes sort after every character.
int CompareTextIgnoringCase(const std::string& a, const std::string& b);

}  // namespace pulsegrid
