/*
 * Locates pulsegrid.ini and reads or writes it through QSettings in INI format, with every key
 * under the MAIN group. FromEnvironment gathers the program folder, $XDG_CONFIG_HOME and a home
 * folder, and SettingsPath picks the file from these. ReadSettings reads each key through
 * ReadSettingsInt, and each of those calls opens the file again. WriteShowDecimals refuses a
 * read-only file before QSettings rewrites it.
 */
#include "catalogue/settings_file.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fileio/regular_file.h"

namespace pulsegrid {

namespace {

QString SettingsKey(const char* key) {
    // QSettings names key K of INI section [MAIN] as "MAIN/K".
    return QStringLiteral("MAIN/") + QLatin1String(key);
}

std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both give "".
    return value ? value : "";
}

std::string ExecutableDir() {
    std::error_code ec;
    // On Linux, /proc/self/exe links to the running binary. On error this returns "", and
    // SettingsPath then skips the check for a file beside the program.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

SettingsLocation SettingsLocation::FromEnvironment() {
    std::string home = EnvText("HOME");
    // When HOME is unset or empty, the password database is asked. If that also fails, home stays
    // empty and the path becomes the relative ".config/pulsegrid/pulsegrid.ini".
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
        // The error_code form makes an unreadable folder count as "no file" instead of throwing.
        if (fs::is_regular_file(beside, ec))
            return beside.string();
    }
    fs::path configHome;
    // A relative value is ignored: XDG_CONFIG_HOME="cfg" with HOME="/h" gives
    // "/h/.config/pulsegrid/pulsegrid.ini".
    if (!location.xdgConfigHome.empty() && location.xdgConfigHome.front() == '/')
        configHome = location.xdgConfigHome;
    else
        configHome = fs::path(location.home) / ".config";
    return (configHome / "pulsegrid" / kSettingsFileName).string();
}

int ReadSettingsInt(const std::string& path, const char* key) {
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    // A missing key gives an empty QVariant, hence an empty text; strtol then parses nothing and
    // end stays at the start, which gives 0.
    const QByteArray text = settings.value(SettingsKey(key)).toString().toLatin1();
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.constData(), &end, 10);
    if (end == text.constData())
        return 0;
    // This clamps values that fit a long but not an int, e.g. "9999999999" on a 64-bit long gives
    // INT_MAX.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

Settings ReadSettings(const std::string& path) {
    Settings s;
    s.showDesktop = ReadSettingsInt(path, "ShowDesktop");
    s.showMyDocuments = ReadSettingsInt(path, "ShowMyDocuments");
    s.showNetwork = ReadSettingsInt(path, "ShowNetwork");
    s.showDecimals = ReadSettingsInt(path, "ShowDecimals");
    return s;
}

const char* OutcomeText(SettingsWriteOutcome outcome) {
    switch (outcome) {
        case SettingsWriteOutcome::kWritten:
            return "the settings were written";
        case SettingsWriteOutcome::kReadOnly:
            return "the settings file is read-only";
        case SettingsWriteOutcome::kWriteError:
            return "the settings file could not be written";
    }
    // This is reached only for a value outside the named enumerators.
    return "unknown outcome";
}

SettingsWriteResult WriteShowDecimals(const std::string& path, bool checked) {
    const auto failure = [&path](SettingsWriteOutcome outcome) {
        // The message is, e.g., "the settings file is read-only: /x/pulsegrid.ini".
        return Failure(outcome, OutcomeText(outcome) + (": " + path));
    };
    // A read-only file stays as it is, also for root, whom the system would let
    // replace it.
    if (IsReadOnlyFile(path))
        return failure(SettingsWriteOutcome::kReadOnly);
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    settings.setValue(SettingsKey("ShowDecimals"),
                      checked ? QStringLiteral("1") : QStringLiteral("0"));
    // sync() writes now, so status() reflects this write rather than a later one.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return failure(SettingsWriteOutcome::kWriteError);
    return {};
}

}  // namespace pulsegrid
