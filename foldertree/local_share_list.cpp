/*
 * Builds the list of local shares from three sources: smb.conf with its includes, the files of the
 * usershare folder, and the NFS exports file. Every file is read through ReadConfigFile, which
 * takes only regular files up to a size limit. smb.conf text passes through LogicalLines into
 * SmbConfReader, which keeps the current section, emits it through FinishSection when the next
 * header or the end of the text arrives, and follows include lines recursively within bounds on
 * files, bytes and depth. LocalShareList::Enumerate runs the three readers in that order, and
 * PathIsShared searches the result.
 */
#include "foldertree/local_share_list.h"

#include "foldertree/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <utility>

namespace pulsegrid {

namespace {

// Used only when neither ShareSources nor the [global] section names a usershare folder.
constexpr const char* kDefaultUsershareDir = "/var/lib/samba/usershares";

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Samba ignores spaces, underscores and case in parameter names.
std::string KeyOf(const std::string& raw) {
    // For example, "Usershare Path" becomes "usersharepath", the form that Line compares against.
    std::string k;
    for (char c : Lower(raw)) {
        if (c != ' ' && c != '\t' && c != '_')
            k.push_back(c);
    }
    return k;
}

bool IsTrue(const std::string& value) {
    const std::string v = Lower(Trim(value));
    // Any other value, an empty one included, counts as false.
    return v == "yes" || v == "true" || v == "1" || v == "on";
}

std::string NormalisePath(std::string p) {
    // A lone "/" is kept so the root stays the root; "/srv//" becomes "/srv".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

bool IsAdministrativeName(const std::string& name) {
    const std::string n = Lower(name);
    if (n == "ipc$" || n == "admin$" || n == "print$")
        return true;
    // Drive shares: one letter followed by a dollar sign, as in "c$".
    return n.size() == 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == '$';
}

// Lines with backslash continuations joined. With `smbStyle` the rules of smb.conf
// apply: spaces may follow the backslash, and a comment line ('#' or ';' first) ends
// at its line end even when it ends with a backslash, so that it cannot swallow the
// section header or parameter below it.
std::vector<std::string> LogicalLines(const std::string& text, bool smbStyle = false) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line, pending;
    while (std::getline(in, line)) {
        // The CR of a CRLF line end is dropped before the continuation test, so a backslash just
        // before it still continues the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only a line that starts a logical line can be a comment; inside a continuation it is
        // data.
        if (smbStyle && pending.empty()) {
            const std::string t = Trim(line);
            if (!t.empty() && (t[0] == '#' || t[0] == ';')) {
                lines.push_back(line);
                continue;
            }
        }
        size_t end = line.size();
        if (smbStyle) {
            while (end > 0 && std::isspace(static_cast<unsigned char>(line[end - 1])))
                --end;
        }
        // "path = /srv/\" followed by "music" gives "path = /srv/music": the backslash is dropped
        // and the next line is appended with no separator.
        if (end > 0 && line[end - 1] == '\\') {
            pending += line.substr(0, end - 1);
            continue;
        }
        lines.push_back(pending + line);
        pending.clear();
    }
    // A continuation on the last line still yields its text.
    if (!pending.empty())
        lines.push_back(pending);
    return lines;
}

struct Section {
    std::string name;
    std::string path;
    bool printable = false;
    bool available = true;
};

void FinishSection(const Section& s, std::vector<LocalShare>* out) {
    const std::string n = Lower(s.name);
    // Once kMaxSmbConfShares shares are kept, every later section is dropped.
    if (s.name.empty() || n == "global" || !s.available || out->size() >= kMaxSmbConfShares)
        return;
    // A path with a % variable depends on the client that connects, so it names no single folder.
    if (s.path.empty() || s.path.find('%') != std::string::npos)
        return;
    LocalShare share;
    share.name = s.name;
    share.path = NormalisePath(s.path);
    share.type = s.printable ? kSharePrintQueue : kShareDisk;
    // IPC$ replaces the disk or print type, and the special bit is then added on top for every
    // administrative name.
    if (n == "ipc$")
        share.type = kShareIpc;
    if (IsAdministrativeName(s.name))
        share.type |= kShareSpecial;
    out->push_back(std::move(share));
}

}  // namespace

namespace {

// The state of one smb.conf reading; an included file goes on where the including
// line stands, as Samba reads it.
struct SmbConfReader {
    const SmbIncludeReader* readInclude = nullptr;
    std::string* usersharePath = nullptr;
    std::vector<LocalShare> shares;
    Section section;
    // Share parameters given in [global] are the defaults of the sections that follow.
    bool availableByDefault = true;
    bool inSection = false;
    // Files taken in so far: by identity, or by name from a reader that cannot tell.
    std::set<std::pair<uint64_t, uint64_t>> filesSeen;
    std::set<std::string> namesSeen;
    int filesRead = 0;
    size_t bytesRead = 0;
    size_t includeDepth = 0;

    void Read(const std::string& text) {
        for (const std::string& raw : LogicalLines(text, true))
            Line(Trim(raw));
    }

    void Line(const std::string& line) {
        if (line.empty() || line[0] == '#' || line[0] == ';')
            return;
        if (line[0] == '[') {
            // A section is complete only when the next header arrives.
            if (inSection)
                FinishSection(section, &shares);
            section = Section{};
            // Takes the "available" default that [global] has set by this point.
            section.available = availableByDefault;
            const size_t close = line.find(']');
            // Without a closing bracket, the rest of the line is the name.
            section.name =
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // The [printers] template is printable unless said otherwise.
            section.printable = Lower(section.name) == "printers";
            inSection = true;
            return;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return;
        const std::string key = KeyOf(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        // An include is honoured anywhere, even before the first section, because it only splices
        // text in at this point.
        if (key == "include") {
            Include(value);
            return;
        }
        // Parameters before any section header are ignored.
        if (!inSection)
            return;
        if (key == "path" || key == "directory") {
            section.path = value;
        } else if (key == "printable" || key == "printok") {
            section.printable = IsTrue(value);
        } else if (key == "available") {
            section.available = IsTrue(value);
            // The value becomes the default only for sections that come after it.
            if (Lower(section.name) == "global")
                availableByDefault = section.available;
        } else if (key == "usersharepath" && Lower(section.name) == "global" && usersharePath) {
            *usersharePath = value;
        }
    }

    // Reads `file` and says whether it is new to this reading and within the bounds; a
    // file that includes itself, under whatever name, is thus read in once. Every read
    // counts toward the bounds, a repeated one too.
    bool Take(const std::string& file, ConfigFile& read) {
        // The file is counted before it is read, so a missing file still uses up one of the
        // kMaxSmbConfFiles attempts.
        if (filesRead >= kMaxSmbConfFiles)
            return false;
        ++filesRead;
        read = (*readInclude)(file);
        // Comparing against the remaining allowance avoids overflow, because bytesRead never
        // exceeds kMaxSmbConfBytes.
        if (!read.found || read.text.size() > kMaxSmbConfBytes - bytesRead)
            return false;
        bytesRead += read.text.size();
        // Both values zero means the reader gave no identity, so the name is used instead.
        if (read.device == 0 && read.inode == 0)
            return namesSeen.insert(file).second;
        // A repeated file is counted toward the bounds, but its text is not parsed again.
        return filesSeen.emplace(read.device, read.inode).second;
    }

    // Only literal absolute file names are followed (no % variables, not the registry).
    void Include(const std::string& file) {
        constexpr size_t kMaxDepth = 8;
        // Relative names, % variables and nesting deeper than eight levels are ignored without a
        // message.
        if (!readInclude || file.empty() || file[0] != '/' || file.find('%') != std::string::npos ||
            includeDepth >= kMaxDepth) {
            return;
        }
        ConfigFile read;
        if (!Take(file, read))
            return;
        // The depth covers only this nested Read, so sibling includes start again from the same
        // level.
        ++includeDepth;
        Read(read.text);
        --includeDepth;
    }

    std::vector<LocalShare> Finish() {
        if (inSection)
            FinishSection(section, &shares);
        // The shares are moved out; the reader is not used after this.
        return std::move(shares);
    }
};

}  // namespace

ConfigFile ReadConfigFile(const std::string& path) {
    ConfigFile file;
    // O_NONBLOCK keeps the open from hanging on a FIFO, and the fstat below then rejects anything
    // that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return file;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) <= kMaxConfigFileBytes) {
        // Device and inode identify the file for Take's duplicate check.
        file.device = st.st_dev;
        file.inode = st.st_ino;
        file.found = true;
        char buffer[16384];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
            file.text.append(buffer, static_cast<size_t>(got));
            // Checked again while reading, because the file can grow after the fstat.
            if (file.text.size() > kMaxConfigFileBytes) {  // grew while being read
                file = ConfigFile{};
                break;
            }
        }
        // A read error discards the partial text, which leaves found false.
        if (got < 0)
            file = ConfigFile{};
    }
    ::close(fd);
    return file;
}

std::vector<LocalShare> ParseSmbConf(const std::string& text, std::string* usersharePath,
                                     const SmbIncludeReader* readInclude) {
    SmbConfReader reader;
    reader.readInclude = readInclude;
    reader.usersharePath = usersharePath;
    reader.Read(text);
    return reader.Finish();
}

std::vector<LocalShare> ReadSmbConf(const std::string& path, std::string* usersharePath,
                                    const SmbIncludeReader& readInclude) {
    SmbConfReader reader;
    reader.readInclude = &readInclude;
    reader.usersharePath = usersharePath;
    ConfigFile top;
    // The top file also goes through Take, so an include that names it is recognised as already
    // read.
    if (reader.Take(path, top))
        reader.Read(top.text);
    return reader.Finish();
}

bool ParseUsershare(const std::string& text, const std::string& fileName, LocalShare* out) {
    LocalShare share;
    // The file name is the share name unless a non-empty sharename line overrides it.
    share.name = fileName;
    for (const std::string& raw : LogicalLines(text)) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = Lower(Trim(line.substr(0, eq)));
        const std::string value = Trim(line.substr(eq + 1));
        if (key == "path")
            share.path = value;
        if (key == "sharename" && !value.empty())
            share.name = value;
    }
    if (share.path.empty())
        return false;
    share.path = NormalisePath(share.path);
    *out = std::move(share);
    return true;
}

std::vector<LocalShare> ParseExports(const std::string& text) {
    std::vector<LocalShare> shares;
    for (const std::string& raw : LogicalLines(text)) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        std::string path;
        if (line[0] == '"') {
            const size_t close = line.find('"', 1);
            path = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        } else {
            // An unquoted path runs up to the first space or tab, so "/srv/nfs  host(rw)" gives
            // "/srv/nfs".
            path = line.substr(0, line.find_first_of(" \t"));
        }
        const std::string decoded = DecodeOctalEscapes(path);
        // Entries that are not absolute paths after decoding are skipped.
        if (decoded.empty() || decoded[0] != '/')
            continue;
        // The share's name is the decoded path itself.
        shares.push_back({decoded, NormalisePath(decoded), kShareDisk});
    }
    return shares;
}

LocalShareList::LocalShareList(ShareSources sources) : sources_(std::move(sources)) {
    Enumerate();
}

LocalShareList& LocalShareList::Process() {
    // Built on the first call with the default ShareSources, which reads the system's files at
    // that point.
    static LocalShareList list;
    return list;
}

void LocalShareList::Enumerate() {
    // Cleared first, so a share removed from the configuration disappears from the list.
    shares_.clear();
    std::string configuredUsershares;
    if (!sources_.smbConf.empty())
        shares_ = ReadSmbConf(sources_.smbConf, &configuredUsershares, ReadConfigFile);
    std::string dir = sources_.usershareDir;
    if (dir.empty())
        dir = configuredUsershares.empty() ? kDefaultUsershareDir : configuredUsershares;
    ForEachEntry(dir, [&](const DirEntry& e) {
        LocalShare share;
        // Subfolders are skipped. A file that cannot be read gives empty text, which
        // ParseUsershare rejects because it has no path.
        if (!e.directory &&
            ParseUsershare(ReadConfigFile(JoinPath(dir, e.name)).text, e.name, &share)) {
            shares_.push_back(std::move(share));
        }
        return true;
    });
    if (!sources_.exports.empty()) {
        for (LocalShare& s : ParseExports(ReadConfigFile(sources_.exports).text))
            shares_.push_back(std::move(s));
    }
}

bool LocalShareList::PathIsShared(const std::string& path) const {
    if (path.empty())
        return false;
    const std::string wanted = NormalisePath(path);
    // Only the plain disk and print-queue types match. IPC$, and shares carrying kShareSpecial
    // such as C$, have other type values and never match.
    return std::any_of(shares_.begin(), shares_.end(), [&](const LocalShare& s) {
        return (s.type == kShareDisk || s.type == kSharePrintQueue) &&
               SameTextIgnoringCase(s.path, wanted);
    });
}

}  // namespace pulsegrid
