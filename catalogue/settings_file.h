// The settings file "pulsegrid.ini": section MAIN with the keys ShowDesktop,
// ShowMyDocuments, ShowNetwork (read only) and ShowDecimals (also written, "1" or
// "0"). Values are decimal integers; a missing file, section or key reads as 0.
#pragma once

#include <string>

#include "fileio/outcome.h"

namespace pulsegrid {

inline constexpr const char* kSettingsFileName = "pulsegrid.ini";

// Where the settings file may be. FromEnvironment() fills it from the running
// program's folder, $XDG_CONFIG_HOME and $HOME.
struct SettingsLocation {
    std::string executableDir;
    std::string xdgConfigHome;  // empty or relative: not set
    std::string home;

    static SettingsLocation FromEnvironment();
};

// The settings file beside the program when that file exists (a portable install),
// otherwise <config home>/pulsegrid/pulsegrid.ini, the config home being
// $XDG_CONFIG_HOME or else $HOME/.config.
std::string SettingsPath(const SettingsLocation& location);

struct Settings {
    int showDesktop = 0;
    int showMyDocuments = 0;
    int showNetwork = 0;
    int showDecimals = 0;  // not 0: tempos show their fraction digits
};

// Reads one integer of section MAIN: leading blanks, an optional sign and decimal
// digits ("5" -> 5, "12abc" -> 12); anything else, or a missing key, gives 0.
int ReadSettingsInt(const std::string& path, const char* key);

// Reads the four keys, in the order ShowDesktop, ShowMyDocuments, ShowNetwork,
// ShowDecimals.
Settings ReadSettings(const std::string& path);

enum class SettingsWriteOutcome {
    kWritten = 0,  // the file holds the new value
    kReadOnly,     // the file has no write bit (also for root) and was not touched
    kWriteError,   // the file or its folder could not be written
};

const char* OutcomeText(SettingsWriteOutcome outcome);

// The outcome and, on failure, a message naming the file.
using SettingsWriteResult = Result<SettingsWriteOutcome>;

// Stores ShowDecimals as "1" or "0", creating the file (and its folder) when
// needed and keeping every other key.
SettingsWriteResult WriteShowDecimals(const std::string& path, bool checked);

}  // namespace pulsegrid
