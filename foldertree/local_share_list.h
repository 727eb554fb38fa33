// The folders and printers this machine shares on the network, as Samba and the NFS
// server are configured to share them. The tree asks it which of its paths carry the
// shared overlay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pulsegrid {

// Share types as the network reports them.
inline constexpr uint32_t kShareDisk = 0;
inline constexpr uint32_t kSharePrintQueue = 1;
inline constexpr uint32_t kShareIpc = 3;
inline constexpr uint32_t kShareSpecial = 0x80000000u;  // administrative share

struct LocalShare {
    std::string name;
    std::string path;  // without trailing slash, "/" stays "/"
    uint32_t type = kShareDisk;
};

// Where the share configuration lives. An empty `usershareDir` means the "usershare
// path" of smb.conf's [global] section, or Debian's default when it has none.
struct ShareSources {
    std::string smbConf = "/etc/samba/smb.conf";
    std::string usershareDir;
    std::string exports = "/etc/exports";
};

// A file of the share configuration as read.
struct ConfigFile {
    bool found = false;  // read; false when missing, unreadable, not a file or too large
    std::string text;
    // Which file it is, so that one file under several names is known as one. A reader
    // that cannot tell leaves both 0; the name is then taken instead.
    uint64_t device = 0;
    uint64_t inode = 0;
};

// The most a configuration file may hold to be read at all.
inline constexpr size_t kMaxConfigFileBytes = 8u << 20;

// Reads a configuration file. Only regular files are read: a FIFO or device named in
// the configuration would block or never end.
ConfigFile ReadConfigFile(const std::string& path);

// Reads a file named by an smb.conf "include" line.
using SmbIncludeReader = std::function<ConfigFile(const std::string& file)>;

// What one reading of smb.conf takes at most, however its includes are spelled or
// nested: files read, bytes read and shares kept. Beyond them the rest is passed over.
inline constexpr int kMaxSmbConfFiles = 100;
inline constexpr size_t kMaxSmbConfBytes = 16u << 20;
inline constexpr size_t kMaxSmbConfShares = 65536;

// The shares of an smb.conf text: every section with a literal `path` (no % variables),
// except [global] and sections switched off with "available = no". Printable sections
// have type kSharePrintQueue; IPC$, ADMIN$, print$ and drive shares like C$ are marked
// kShareSpecial. With `readInclude`, "include" lines naming a literal absolute file are
// read in place, each file once (by device and inode) and no deeper than a few levels;
// without it they are ignored.
std::vector<LocalShare> ParseSmbConf(const std::string& text, std::string* usersharePath = nullptr,
                                     const SmbIncludeReader* readInclude = nullptr);

// The same for the smb.conf file at `path`, read through `readInclude` like its
// includes, so that an include of the file itself is known as such.
std::vector<LocalShare> ReadSmbConf(const std::string& path, std::string* usersharePath,
                                    const SmbIncludeReader& readInclude);

// One file of Samba's usershare folder (key=value lines; `path`, `sharename`).
bool ParseUsershare(const std::string& text, const std::string& fileName, LocalShare* out);

// The exported folders of an NFS exports text (first field of each line; quoted paths
// and octal escapes allowed; backslash continues a line).
std::vector<LocalShare> ParseExports(const std::string& text);

// The process-wide list of local shares; `Enumerate` reads the configuration again.
class LocalShareList {
public:
    explicit LocalShareList(ShareSources sources = {});

    // The list of the running program, made on first use from the system's files.
    static LocalShareList& Process();

    void Enumerate();

    // Whether a share of type disk or print queue has exactly this path, compared
    // case-insensitively (a trailing slash is ignored).
    bool PathIsShared(const std::string& path) const;

    const std::vector<LocalShare>& Shares() const { return shares_; }

private:
    ShareSources sources_;
    std::vector<LocalShare> shares_;
};

}  // namespace pulsegrid
