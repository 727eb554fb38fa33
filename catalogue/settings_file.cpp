#include "catalogue/settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace pulsegrid {

namespace {

constexpr const char* kSection = "MAIN";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One line of a profile file as the profile functions see it.
struct ProfileLine {
    enum Kind { kOther, kSectionLine, kKeyLine };
    Kind kind = kOther;
    size_t begin = 0;   // first byte of the line in the text
    size_t end = 0;     // end of its content (before "\r\n" or "\n")
    size_t next = 0;    // first byte of the following line
    std::string name;   // the section's or key's name, blanks trimmed
    std::string value;  // a key's value, blanks trimmed
};

// Splits the text into lines: "[name]" starts a section, "name=value" is a key, a
// line starting with ';' and anything else is kept but means nothing.
std::vector<ProfileLine> SplitProfile(const std::string& text) {
    std::vector<ProfileLine> lines;
    size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (at < text.size()) {
        ProfileLine line;
        line.begin = at;
        const size_t newline = text.find('\n', at);
        line.next = newline == std::string::npos ? text.size() : newline + 1;
        line.end = newline == std::string::npos ? text.size() : newline;
        if (line.end > line.begin && text[line.end - 1] == '\r')
            --line.end;
        const std::string content = Trimmed(std::string_view(text).substr(at, line.end - at));
        if (!content.empty() && content.front() == '[') {
            const size_t close = content.rfind(']');
            if (close != std::string::npos) {
                line.kind = ProfileLine::kSectionLine;
                line.name = Trimmed(std::string_view(content).substr(1, close - 1));
            }
        } else if (!content.empty() && content.front() != ';') {
            line.kind = ProfileLine::kKeyLine;
            const size_t eq = content.find('=');
            line.name = Trimmed(std::string_view(content).substr(0, eq));
            if (eq != std::string::npos)
                line.value = Trimmed(std::string_view(content).substr(eq + 1));
        }
        lines.push_back(std::move(line));
        at = lines.back().next;
    }
    return lines;
}

// The first section of that name (names compare without regard to case), or -1.
int FindSection(const std::vector<ProfileLine>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == ProfileLine::kSectionLine && SameName(lines[i].name, section))
            return static_cast<int>(i);
    }
    return -1;
}

// The first key of that name in the section that starts at line `section`, or -1.
int FindKey(const std::vector<ProfileLine>& lines, int section, std::string_view key) {
    if (section < 0)
        return -1;
    for (size_t i = section + 1; i < lines.size(); ++i) {
        if (lines[i].kind == ProfileLine::kSectionLine)
            break;
        if (lines[i].kind == ProfileLine::kKeyLine && SameName(lines[i].name, key))
            return static_cast<int>(i);
    }
    return -1;
}

// A value without the one pair of single or double quotes around it.
std::string Unquoted(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The decimal integer at the start of a value: blanks, an optional sign, digits;
// 0 when there are no digits.
int DecimalValue(const std::string& value) {
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str())
        return 0;
    return static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
}

// The text with `key` of `section` set to `value`: the key's line is rewritten, or a
// line added at the end of the section, or the section added at the end of the text.
// Every other byte stays as it was.
std::string WithValue(const std::string& text, std::string_view section, std::string_view key,
                      std::string_view value) {
    const size_t firstNewline = text.find('\n');
    const std::string newline =
        firstNewline != std::string::npos && firstNewline > 0 && text[firstNewline - 1] == '\r'
            ? "\r\n"
            : "\n";
    const std::vector<ProfileLine> lines = SplitProfile(text);
    const int s = FindSection(lines, section);
    const int k = FindKey(lines, s, key);
    if (k >= 0) {
        const ProfileLine& line = lines[k];
        return text.substr(0, line.begin) + line.name + "=" + std::string(value) +
               text.substr(line.end);
    }
    const std::string entry = std::string(key) + "=" + std::string(value) + newline;
    if (s >= 0) {
        // After the section's last key (or its header), before blank lines and comments.
        size_t last = static_cast<size_t>(s);
        for (size_t i = last + 1; i < lines.size() && lines[i].kind != ProfileLine::kSectionLine;
             ++i) {
            if (lines[i].kind == ProfileLine::kKeyLine)
                last = i;
        }
        const ProfileLine& line = lines[last];
        const bool ended = line.next > line.end;
        return text.substr(0, line.next) + (ended ? "" : newline) + entry + text.substr(line.next);
    }
    std::string out = text;
    if (!out.empty() && out.back() != '\n')
        out += newline;
    return out + "[" + std::string(section) + "]" + newline + entry;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return !in.bad();
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string ExecutableDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

SettingsLocation SettingsLocation::FromEnvironment() {
    std::string home = EnvText("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    return {ExecutableDir(), EnvText("XDG_CONFIG_HOME"), home};
}

std::string SettingsPath(const SettingsLocation& location) {
    namespace fs = std::filesystem;
    if (!location.executableDir.empty()) {
        const fs::path beside = fs::path(location.executableDir) / kSettingsFileName;
        std::error_code ec;
        if (fs::is_regular_file(beside, ec))
            return beside.string();
    }
    fs::path configHome;
    if (!location.xdgConfigHome.empty() && location.xdgConfigHome.front() == '/')
        configHome = location.xdgConfigHome;
    else
        configHome = fs::path(location.home) / ".config";
    return (configHome / "pulsegrid" / kSettingsFileName).string();
}

int ReadSettingsInt(const std::string& path, const char* key) {
    std::string text;
    if (!ReadWholeFile(path, text))
        return 0;
    const std::vector<ProfileLine> lines = SplitProfile(text);
    const int at = FindKey(lines, FindSection(lines, kSection), key);
    if (at < 0)
        return 0;
    return DecimalValue(Unquoted(lines[at].value));
}

Settings ReadSettings(const std::string& path) {
    Settings s;
    s.showDesktop = ReadSettingsInt(path, "ShowDesktop");
    s.showMyDocuments = ReadSettingsInt(path, "ShowMyDocuments");
    s.showNetwork = ReadSettingsInt(path, "ShowNetwork");
    s.showDecimals = ReadSettingsInt(path, "ShowDecimals");
    return s;
}

bool WriteShowDecimals(const std::string& path, bool checked) {
    std::string text;
    if (!ReadWholeFile(path, text) && FileExists(path))
        return false;
    const std::string value = checked ? "1" : "0";
    const std::string updated = WithValue(text, kSection, "ShowDecimals", value);
    if (updated == text && !text.empty())
        return true;

    const QString name = QString::fromStdString(path);
    if (!QDir().mkpath(QFileInfo(name).absolutePath()))
        return false;
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(updated.data(), static_cast<qint64>(updated.size())) !=
        static_cast<qint64>(updated.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace pulsegrid
