/*
 * Reads the machine facts the folder tree relies on from files and system calls. The mount table
 * is parsed into entries, and network entries are split into protocol, server and share. Block
 * devices are classified through a sysfs tree at a root the caller gives. Folder listings,
 * flag-based file attributes and path helpers follow. Case-insensitive comparison decodes UTF-8
 * one code point at a time, maps invalid bytes above the Unicode range so that they only equal
 * themselves, and folds case through a C.UTF-8 locale created once.
 */
#include "foldertree/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace pulsegrid {

namespace {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // Trailing whitespace is trimmed so that sysfs values compare equal to "1" or "5"; a missing
    // file yields an empty string.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The disk that holds a block device name: "sdb1" -> "sdb", "nvme0n1p2" -> "nvme0n1".
std::string DiskOf(const std::string& name, const std::string& sysRoot) {
    // A name that has its own folder under block is already a disk.
    if (IsDirectory(sysRoot + "/block/" + name))
        return name;
    std::string disk = name;
    // Trailing digits go first: "sdb1" becomes "sdb", and "nvme0n1p2" becomes "nvme0n1p".
    while (!disk.empty() && std::isdigit(static_cast<unsigned char>(disk.back())))
        disk.pop_back();
    // A 'p' after a digit separates the partition number, so "nvme0n1p" gives "nvme0n1"; in "sdp"
    // the 'p' follows a letter and stays.
    if (disk.size() >= 2 && disk.back() == 'p' &&
        std::isdigit(static_cast<unsigned char>(disk[disk.size() - 2]))) {
        disk.pop_back();
    }
    // An empty result means the disk was not found; the caller then takes the drive as fixed, or
    // as optical for iso9660 or udf.
    if (!disk.empty() && disk != name && IsDirectory(sysRoot + "/block/" + disk))
        return disk;
    return {};
}

// A byte that starts no valid UTF-8 sequence stands for itself above the Unicode
// range, where no case mapping reaches it.
constexpr char32_t kRawByteBase = 0x110000;

// The code point of the UTF-8 sequence at `*pos` of `text`, moving `*pos` past it.
char32_t NextCodePoint(const std::string& text, size_t* pos) {
    const size_t i = *pos;
    const auto lead = static_cast<unsigned char>(text[i]);
    *pos = i + 1;
    // ASCII bytes are one code point each.
    if (lead < 0x80)
        return lead;
    size_t length;
    char32_t cp;
    char32_t least;  // the smallest code point of that length: no overlong forms
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return kRawByteBase + lead;
    }
    // A truncated or broken sequence consumes only its lead byte, because *pos already points one
    // past it; the bytes that follow are then read again on their own.
    if (i + length > text.size())
        return kRawByteBase + lead;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return kRawByteBase + lead;
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and UTF-16 surrogates are treated as raw bytes too.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kRawByteBase + lead;
    *pos = i + length;
    return cp;
}

// The case mappings of the C library's built-in UTF-8 locale, whatever locale the
// program runs in; without it only ASCII letters fold.
locale_t Utf8Ctype() {
    // Created on first use only; a failed newlocale leaves it null, which FoldCase checks.
    static const locale_t ctype = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return ctype;
}

// Lower case of the upper case, so that letters with several forms of one case (the
// Greek final sigma, the long s) meet.
char32_t FoldCase(char32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    const locale_t ctype = Utf8Ctype();
    if (c >= kRawByteBase || ctype == locale_t{})
        return c;
    return static_cast<char32_t>(::towlower_l(::towupper_l(static_cast<wint_t>(c), ctype), ctype));
}

}  // namespace

std::string DecodeOctalEscapes(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                // The first digit is limited to 0–3, so the value fits in a byte (0377 = 255); for
                // example "\040" gives 4 * 8 = 32, a space.
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        // A backslash that starts no complete three-digit escape is copied as it stands.
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountEntry> ReadMountTable(const std::string& path) {
    std::vector<MountEntry> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        MountEntry e;
        // The >> operator splits on whitespace, which is why mount tables escape spaces inside
        // fields; the options field may be missing.
        if (!(fields >> e.device >> e.mountPoint >> e.fsType))
            continue;
        // The check runs on the raw field, before decoding, and cannot see an empty string because
        // >> succeeded.
        if (e.device[0] == '#')
            continue;
        fields >> e.options;
        e.device = DecodeOctalEscapes(e.device);
        e.mountPoint = DecodeOctalEscapes(e.mountPoint);
        table.push_back(std::move(e));
    }
    return table;
}

bool IsPseudoFileSystem(const std::string& fsType) {
    static const char* const kPseudo[] = {
        "proc",        "sysfs",      "devtmpfs",    "devpts",     "tmpfs",     "ramfs",
        "securityfs",  "cgroup",     "cgroup2",     "pstore",     "bpf",       "debugfs",
        "tracefs",     "configfs",   "fusectl",     "mqueue",     "hugetlbfs", "autofs",
        "binfmt_misc", "rpc_pipefs", "nsfs",        "efivarfs",   "overlay",   "squashfs",
        "selinuxfs",   "nfsd",       "fuse.portal", "fuse.lxcfs", "rootfs",    "none"};
    // Matching is exact and case-sensitive.
    return std::find(std::begin(kPseudo), std::end(kPseudo), fsType) != std::end(kPseudo);
}

bool IsNetworkFileSystem(const std::string& fsType) {
    static const char* const kNetwork[] = {"cifs", "smb3",           "smbfs", "nfs",
                                           "nfs4", "fuse.sshfs",     "davfs", "fuse.davfs2",
                                           "gvfs", "fuse.gvfsd-fuse"};
    return std::find(std::begin(kNetwork), std::end(kNetwork), fsType) != std::end(kNetwork);
}

bool ParseNetworkSource(const MountEntry& entry, NetworkSource* out) {
    const std::string& fs = entry.fsType;
    if (!IsNetworkFileSystem(fs))
        return false;
    NetworkSource src;
    // remoteName keeps the undecoded device field for every protocol.
    src.remoteName = entry.device;
    if (fs == "cifs" || fs == "smb3" || fs == "smbfs") {
        std::string d = entry.device;
        // Backslashes count as separators, so \\nas\music and //nas/music both give server "nas"
        // and share "music".
        std::replace(d.begin(), d.end(), '\\', '/');
        const size_t start = d.find_first_not_of('/');
        if (start == std::string::npos)
            return false;
        d = d.substr(start);
        const size_t slash = d.find('/');
        src.protocol = "SMB";
        src.server = d.substr(0, slash);
        // A device without a share part gives an empty share; trailing slashes are removed from
        // the share.
        src.share = slash == std::string::npos ? std::string() : d.substr(slash + 1);
        while (!src.share.empty() && src.share.back() == '/')
            src.share.pop_back();
    } else if (fs == "nfs" || fs == "nfs4" || fs == "fuse.sshfs") {
        const std::string& d = entry.device;
        size_t colon;
        // An IPv6 address contains colons, so the separating colon is searched for only after the
        // closing bracket: "[::1]:/srv" gives server "::1" and share "/srv".
        if (!d.empty() && d[0] == '[') {  // [IPv6]:/export
            const size_t close = d.find(']');
            if (close == std::string::npos)
                return false;
            src.server = d.substr(1, close - 1);
            colon = d.find(':', close);
        } else {
            colon = d.find(':');
            src.server = d.substr(0, colon);
        }
        if (colon == std::string::npos)
            return false;
        src.share = d.substr(colon + 1);
        // Everything up to the last '@' is dropped: "me@host:/data" gives server "host".
        const size_t at = src.server.rfind('@');
        if (at != std::string::npos)
            src.server = src.server.substr(at + 1);
        src.protocol = fs == "fuse.sshfs" ? "SSH" : "NFS";
        // An empty path after the colon is shown as "~".
        if (src.share.empty())
            src.share = "~";
    } else if (fs == "davfs" || fs == "fuse.davfs2") {
        std::string d = entry.device;
        const size_t scheme = d.find("://");
        if (scheme != std::string::npos)
            d = d.substr(scheme + 3);
        const size_t slash = d.find('/');
        src.protocol = "WebDAV";
        src.server = d.substr(0, slash);
        src.share = slash == std::string::npos ? "/" : d.substr(slash);
    } else {  // GVfs keeps all its connections below one mount point
        // The share is the mount point's last name.
        src.protocol = "GVfs";
        src.server = "localhost";
        src.share = BaseName(entry.mountPoint);
    }
    // An empty server, as for an NFS device that starts with ':', rejects the entry; *out is
    // written only on success.
    if (src.server.empty())
        return false;
    *out = std::move(src);
    return true;
}

DriveType DriveTypeOf(const MountEntry& entry, const std::string& sysRoot) {
    // Network and RAM file systems are decided by their type alone, with no device lookup.
    if (IsNetworkFileSystem(entry.fsType))
        return DriveType::Remote;
    if (entry.fsType == "tmpfs" || entry.fsType == "ramfs")
        return DriveType::RamDisk;
    const bool opticalFs = entry.fsType == "iso9660" || entry.fsType == "udf";
    // Without a /dev device there is no block device to examine, so only the file system type
    // decides.
    if (entry.device.rfind("/dev/", 0) != 0)
        return opticalFs ? DriveType::CdRom : DriveType::Unknown;

    std::string name = BaseName(entry.device);
    // Links such as /dev/disk/by-label/X or /dev/mapper/Y name the real node; only the
    // machine's own /dev is consulted, a fixture device path is taken as it stands.
    char resolved[PATH_MAX];
    // realpath resolves the link against the running machine; when it fails, the link's own base
    // name is used.
    if (entry.device.find("/dev/disk/") == 0 && ::realpath(entry.device.c_str(), resolved)) {
        name = BaseName(resolved);
    }
    const std::string disk = DiskOf(name, sysRoot);
    if (disk.empty())
        return opticalFs ? DriveType::CdRom : DriveType::Fixed;
    const std::string base = sysRoot + "/block/" + disk;
    // SCSI peripheral type 5 is a CD/DVD drive.
    if (opticalFs || disk.rfind("sr", 0) == 0 || ReadFirstLine(base + "/device/type") == "5") {
        return DriveType::CdRom;
    }
    if (ReadFirstLine(base + "/removable") == "1")
        return DriveType::Removable;
    return DriveType::Fixed;
}

PathAttributes ReadPathAttributes(const std::string& path) {
    PathAttributes a;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return a;
    a.exists = true;
    a.directory = S_ISDIR(st.st_mode);
    // Only regular files and folders are opened: opening a device or a pipe can block
    // or have side effects.
    if (!a.directory && !S_ISREG(st.st_mode))
        return a;
    // Folders open read-only, which the flags ioctl needs; O_NONBLOCK keeps the open from waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return a;
    int flags = 0;
    // When a file system rejects the ioctl, both flags stay false.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        a.compressed = (flags & FS_COMPR_FL) != 0;
        a.encrypted = (flags & FS_ENCRYPT_FL) != 0;
    }
    ::close(fd);
    return a;
}

bool ForEachEntry(const std::string& path, const std::function<bool(const DirEntry&)>& visit) {
    if (path.empty())
        return false;
    // The deleter closes the stream on every exit, including an early stop by visit.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        return false;
    while (const dirent* d = ::readdir(dir.get())) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        DirEntry e;
        e.name = name;
        if (d->d_type == DT_DIR) {
            e.directory = true;
        } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            e.directory = IsDirectory(JoinPath(path, name));
        }
        if (!visit(e))
            break;
    }
    // Also true when visit stopped early; a readdir error ends the loop just like the end of the
    // folder.
    return true;
}

std::string StripTrailingSlashes(std::string path) {
    // size > 1 keeps the root, so "///" becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder gives the bare name.
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool PathHasPrefix(const std::string& path, const std::string& prefix, bool ignoreCase) {
    // An empty prefix, or one longer than the path, never matches.
    if (prefix.empty() || path.size() < prefix.size())
        return false;
    const std::string head = path.substr(0, prefix.size());
    if (ignoreCase ? !SameTextIgnoringCase(head, prefix) : head != prefix)
        return false;
    // The match must end at a component boundary: "/mnt/disk" is a prefix of "/mnt/disk/x" but not
    // of "/mnt/disk2". A prefix ending in '/', such as "/", needs no further check.
    return path.size() == prefix.size() || prefix.back() == '/' || path[prefix.size()] == '/';
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    return CompareTextIgnoringCase(a, b) == 0;
}

int CompareTextIgnoringCase(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    // Both texts move on one code point at a time, so characters whose byte lengths differ still
    // line up.
    while (i < a.size() && j < b.size()) {
        const char32_t x = FoldCase(NextCodePoint(a, &i));
        const char32_t y = FoldCase(NextCodePoint(b, &j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text runs out first, the shorter one sorts first.
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

}  // namespace pulsegrid
