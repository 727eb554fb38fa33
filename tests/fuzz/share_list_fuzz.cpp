// The share-list parsers over arbitrary texts. The input holds up to five texts
// separated by NUL bytes: the first is read as smb.conf, the others are the files that
// its "include" lines may name (/etc/samba/inc1 ... inc4, each under three spellings,
// and smb.conf itself); every text is also read as a usershare file and as an exports
// list. However the includes nest, one reading of smb.conf reads a bounded number of
// files.
#include <cctype>
#include <map>
#include <vector>

#include "foldertree/local_share_list.h"
#include "fuzz_support.h"

namespace {

using namespace pulsegrid;

constexpr size_t kMaxTexts = 5;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsAdministrative(const std::string& name) {
    const std::string n = Lower(name);
    return n == "ipc$" || n == "admin$" || n == "print$" ||
           (n.size() == 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == '$');
}

// A path as the list keeps it: absolute or not, but never empty and without a
// trailing slash unless it is the root.
void CheckPath(const std::string& path) {
    FUZZ_CHECK(!path.empty(), "a share without a path");
    FUZZ_CHECK(path == "/" || path.back() != '/', "a trailing slash kept in '" + path + "'");
}

void CheckSmbShares(const std::vector<LocalShare>& shares) {
    for (const LocalShare& share : shares) {
        CheckPath(share.path);
        FUZZ_CHECK(!share.name.empty() && Lower(share.name) != "global",
                   "share named '" + share.name + "'");
        FUZZ_CHECK(share.path.find('%') == std::string::npos,
                   "a path with a variable kept: " + share.path);
        const uint32_t base = share.type & ~kShareSpecial;
        FUZZ_CHECK(base == kShareDisk || base == kSharePrintQueue || base == kShareIpc,
                   "share type " + std::to_string(share.type));
        FUZZ_CHECK(((share.type & kShareSpecial) != 0) == IsAdministrative(share.name),
                   "administrative mark wrong for '" + share.name + "'");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    for (size_t start = 0; texts.size() < kMaxTexts;) {
        const size_t nul = input.find('\0', start);
        texts.push_back(input.substr(start, nul == std::string::npos ? nul : nul - start));
        if (nul == std::string::npos)
            break;
        start = nul + 1;
    }

    // Every file is known under three spellings; the reader tells its inode.
    std::map<std::string, ConfigFile> files;
    files["/etc/samba/smb.conf"] = ConfigFile{true, texts[0], 1, 1};
    for (size_t i = 1; i < texts.size(); ++i) {
        const ConfigFile file{true, texts[i], 1, 1 + i};
        for (const char* spelling : {"/etc/samba/inc", "/etc/samba//inc", "/etc/samba/./inc"})
            files[spelling + std::to_string(i)] = file;
    }
    int reads = 0;
    const SmbIncludeReader readInclude = [&](const std::string& name) {
        ++reads;
        const auto it = files.find(name);
        return it == files.end() ? ConfigFile{} : it->second;
    };

    std::string usersharePath;
    const std::vector<LocalShare> withIncludes =
        ReadSmbConf("/etc/samba/smb.conf", &usersharePath, readInclude);
    CheckSmbShares(withIncludes);
    FUZZ_CHECK(reads <= kMaxSmbConfFiles, std::to_string(reads) + " files read for one smb.conf");
    const int readsOfFile = reads;
    reads = 0;
    CheckSmbShares(ParseSmbConf(texts[0], nullptr, &readInclude));
    FUZZ_CHECK(reads <= kMaxSmbConfFiles, std::to_string(reads) + " files read for one text");
    const std::vector<LocalShare> alone = ParseSmbConf(texts[0]);
    CheckSmbShares(alone);
    if (readsOfFile == 1)  // only smb.conf itself: no include was followed
        FUZZ_CHECK(alone.size() == withIncludes.size(),
                   "an include that was not read changed the list");

    for (const std::string& text : texts) {
        LocalShare share;
        share.name = "untouched";
        if (ParseUsershare(text, "file-name", &share)) {
            CheckPath(share.path);
            FUZZ_CHECK(!share.name.empty(), "a usershare without a name");
        } else {
            FUZZ_CHECK(share.name == "untouched", "a refused usershare changed its output");
        }

        for (const LocalShare& exported : ParseExports(text)) {
            CheckPath(exported.path);
            FUZZ_CHECK(
                exported.name.size() && exported.name[0] == '/' && exported.type == kShareDisk,
                "export named '" + exported.name + "'");
        }
    }
    return 0;
}
