// The folders and printers this machine shares on the network, as Samba and the NFS
// server are configured to share them. The tree asks it which of its paths carry the
// shared overlay.
#pragma once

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

// Returns the text of a file named by an smb.conf "include" line (empty when unreadable).
using SmbIncludeReader = std::function<std::string(const std::string& file)>;

// The shares of an smb.conf text: every section with a literal `path` (no % variables),
// except [global] and sections switched off with "available = no". Printable sections
// have type kSharePrintQueue; IPC$, ADMIN$, print$ and drive shares like C$ are marked
// kShareSpecial. With `readInclude`, "include" lines naming a literal absolute file are
// read in place; without it they are ignored.
std::vector<LocalShare> ParseSmbConf(const std::string& text, std::string* usersharePath = nullptr,
                                     const SmbIncludeReader* readInclude = nullptr);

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
