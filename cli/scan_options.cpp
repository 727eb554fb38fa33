/*
 * Parses the scan command's arguments into ScanOptions, checks how the options combine, and holds
 * the help text and the worker-thread count. ParseScanOptions walks the arguments once, sorting
 * them into file names and options; option values come from "--name=value" or from the following
 * argument. The first bad value stops the walk with an error. After the walk it checks
 * combinations in a fixed order and sets ok only when all of them pass, so callers must test ok
 * before using the options. EffectiveJobs turns the jobs setting into a thread count, with
 * kMaxJobs as the same ceiling --jobs has.
 */
#include "cli/scan_options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <thread>

#include "cli/scan_list.h"

namespace pulsegrid::cli {

namespace {

// Ceiling for --jobs and for the core count that EffectiveJobs falls back on.
constexpr int kMaxJobs = 256;

bool ParseTime(const std::string& value, ScanTime& time) {
    // Only the exact texts 30, 60 and all are accepted; "30s" or " 60" fail.
    if (value == "30") {
        time = ScanTime::k30Seconds;
    } else if (value == "60") {
        time = ScanTime::k60Seconds;
    } else if (value == "all") {
        time = ScanTime::kEntireFile;
    } else {
        return false;
    }
    return true;
}

bool ParseJobs(const std::string& value, int& jobs) {
    int n = 0;
    const char* end = value.data() + value.size();
    // from_chars accepts no sign, space or trailing text: "8" passes, while "+8", "8x", "0" and
    // "257" fail, and a number too large for int fails with an error code rather than wrapping.
    const auto [ptr, ec] = std::from_chars(value.data(), end, n);
    if (ec != std::errc() || ptr != end || n < 1 || n > kMaxJobs)
        return false;
    jobs = n;
    return true;
}

// "soundtouch, metrovox or tempogram".
std::string DetectorNamesText() {
    std::string text;
    for (std::size_t i = 0; i < kTempoDetectors.size(); ++i) {
        // Two names are joined as "a or b" and three as "a, b or c", for the --detector error
        // message.
        if (i > 0)
            text += i + 1 == kTempoDetectors.size() ? " or " : ", ";
        text += TempoDetectorName(kTempoDetectors[i]);
    }
    return text;
}

}  // namespace

ParsedScanOptions ParseScanOptions(const std::vector<std::string>& args) {
    ParsedScanOptions parsed;
    ScanOptions& o = parsed.options;
    bool optionsEnded = false;
    bool detectorGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument, one without a leading dash, or a lone "-" is a file name, as is every
        // argument after "--".
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Split "--name=value".
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        // Only long options split at '=': "--time=30" gives name --time and value 30, while
        // "-t=30" keeps its whole text as the name and is reported as unknown.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // Without an attached value, the next argument is consumed even if it begins with a dash,
        // so "--export --beats" exports to a file named --beats; i moves past it so the loop does
        // not read it again.
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size()) {
                parsed.error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };

        // Flags only set a field, so --help does not end the walk: an unknown option after it
        // still gives an error.
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--time" || name == "-t") {
            if (!takeValue())
                return parsed;
            if (!ParseTime(value, o.time)) {
                parsed.error = "--time takes 30, 60 or all, not '" + value + "'";
                return parsed;
            }
        } else if (name == "--jobs" || name == "-j") {
            if (!takeValue())
                return parsed;
            if (!ParseJobs(value, o.jobs)) {
                parsed.error = "--jobs takes a number from 1 to " + std::to_string(kMaxJobs) +
                               ", not '" + value + "'";
                return parsed;
            }
        } else if (name == "--recursive" || name == "-r") {
            o.recursive = true;
        } else if (name == "--export") {
            if (!takeValue())
                return parsed;
            // An empty value, as from "--export=", is refused, so exportPath stays empty only when
            // --export was not given.
            if (value.empty()) {
                parsed.error = "--export needs a file name";
                return parsed;
            }
            o.exportPath = value;
        } else if (name == "--sort") {
            if (!takeValue())
                return parsed;
            // ParseSortColumn returns -1 for a bad value, which is caught just below; sortColumn
            // already holds -1 by then.
            o.sortColumn = ParseSortColumn(value);
            if (o.sortColumn < 0) {
                parsed.error =
                    "--sort takes title, artist, bpm, path or 0 to 3, not '" + value + "'";
                return parsed;
            }
        } else if (name == "--write-tags") {
            o.writeTags = true;
        } else if (name == "--dots") {
            o.dotsInTag = true;
        } else if (name == "--tags-only") {
            o.tagsOnly = true;
        } else if (name == "--zero-terminated" || name == "-z") {
            o.zeroTerminated = true;
        } else if (name == "--format") {
            if (!takeValue())
                return parsed;
            if (!ParseRecordFormat(value, o.format)) {
                parsed.error = "--format takes tsv, csv or json, not '" + value + "'";
                return parsed;
            }
        } else if (name == "--files-from") {
            if (!takeValue())
                return parsed;
            // A non-empty filesFrom marks the option as already given, so a second --files-from is
            // refused rather than replacing the first.
            if (value.empty() || !o.filesFrom.empty()) {
                parsed.error = value.empty() ? "--files-from needs a file name, or - to read "
                                               "the names from standard input"
                                             : "--files-from is given twice";
                return parsed;
            }
            o.filesFrom = value;
        } else if (name == "--null") {
            o.nullNames = true;
        } else if (name == "--detector" || name == "-d") {
            if (!takeValue())
                return parsed;
            const std::optional<TempoDetector> detector = ParseTempoDetector(value);
            if (!detector) {
                parsed.error = "--detector takes " + DetectorNamesText() + ", not '" + value + "'";
                return parsed;
            }
            o.detector = *detector;
            // Records an explicit choice, so that --beats can tell a named other detector apart
            // from the default.
            detectorGiven = true;
        } else if (name == "--beats") {
            o.beats = true;
        } else {
            parsed.error = "unknown option " + name;
            return parsed;
        }
    }
    // The combination checks run after the walk, so option order does not matter; the first
    // failing check is the one reported.
    if (o.tagsOnly && o.writeTags) {
        parsed.error = "--tags-only does not scan, so there is nothing for --write-tags";
        return parsed;
    }
    if (o.beats) {
        // Only the tempogram detector places the beats over the whole file.
        if (detectorGiven && o.detector != TempoDetector::kTempogram) {
            parsed.error = std::string("--beats takes the beats from the ") +
                           TempoDetectorName(TempoDetector::kTempogram) + " detector, not from " +
                           TempoDetectorName(o.detector);
            return parsed;
        }
        // Without a scan there are no beats, so --tags-only and --beats exclude each other.
        if (o.tagsOnly) {
            parsed.error = "--tags-only does not scan, so there are no beats to print";
            return parsed;
        }
        // --beats sets the tempogram detector whenever no conflicting detector was named,
        // including over the default.
        o.detector = TempoDetector::kTempogram;
    }
    // --dots only changes how a written tag looks, so without --write-tags it is refused.
    if (o.dotsInTag && !o.writeTags) {
        parsed.error = "--dots applies only with --write-tags";
        return parsed;
    }
    // NUL-ended records exist only for the tab-separated lines; CSV and JSON keep their own line
    // ends.
    if (o.zeroTerminated && o.format != RecordFormat::kTsv) {
        parsed.error = "--zero-terminated applies to --format tsv only";
        return parsed;
    }
    // --null only describes the separators in the list file, so it needs --files-from.
    if (o.nullNames && o.filesFrom.empty()) {
        parsed.error = "--null applies only with --files-from";
        return parsed;
    }
    // Help and version need no files; otherwise a file argument or a list file must be given.
    if (!o.help && !o.version && o.files.empty() && o.filesFrom.empty()) {
        parsed.error = "no files given";
        return parsed;
    }
    // ok is set only here, after every check has passed.
    parsed.ok = true;
    return parsed;
}

// The option names and values listed here are the ones ParseScanOptions accepts; a change to
// either must be made in both.
std::string ScanUsage() {
    return "Usage: pulsegrid-scan [OPTION]... FILE|FOLDER...\n"
           "Measures the tempo (BPM) of MP3 files and prints, per file, the tempo, the\n"
           "tempo stored in its tag, its title, its artist and its path, separated by\n"
           "tabs, in the order the files were given (a tempo not stored is an empty\n"
           "field). A file that cannot be read or is not an MP3 file gets 000.00 and a\n"
           "message on standard error.\n"
           "Each file is one line: a backslash, tab, newline or carriage return inside a\n"
           "title, artist or path is written as \\\\, \\t, \\n or \\r.\n"
           "\n"
           "  -t, --time 30|60|all  decode the first 30 or 60 seconds (counted at\n"
           "                        44100 sample frames a second) or all of each file\n"
           "                        (default: all)\n"
           "  -j, --jobs N          scan N files at once (default: one per core)\n"
           "  -r, --recursive       scan the MP3 files of each folder given and of all\n"
           "                        folders below it, in the order the file system\n"
           "                        lists them\n"
           "      --sort COLUMN     print (and export) the results ordered by title,\n"
           "                        artist, bpm or path (or 0 to 3), after all are done\n"
           "      --export FILE     also write title, artist, tempo and path of every\n"
           "                        file to FILE as comma-separated text (CR LF lines)\n"
           "      --write-tags      store each tempo found in the file's TBPM tag frame\n"
           "                        as hundredths (12917); a file without a tempo is\n"
           "                        left alone; the file is replaced only when the\n"
           "                        new tag checked out, never left half-written\n"
           "      --dots            with --write-tags, store the tempo with its point\n"
           "                        (129.17)\n"
           "      --tags-only       do not scan: print the stored tempo, title, artist\n"
           "                        and path of each file\n"
           "  -z, --zero-terminated end each file's record with a NUL byte instead of\n"
           "                        a newline and print the fields as they are, not\n"
           "                        escaped (a tab inside a title, artist or path then\n"
           "                        looks like a field separator)\n"
           "      --format FORMAT   print the results as tsv (the lines above, the\n"
           "                        default), csv (a header line, then one record per\n"
           "                        file) or json (JSON Lines: one object per file\n"
           "                        with path, title, artist, stored_bpm, bpm and\n"
           "                        outcome; tempos as numbers, null for none; error\n"
           "                        and tag_error give the reason of a failure)\n"
           "      --files-from LIST also scan the names in the file LIST (- for\n"
           "                        standard input), one a line, after those given\n"
           "      --null            the names in LIST each end with a NUL byte, as\n"
           "                        find -print0 writes them\n"
           "  -d, --detector NAME   the beat detector: soundtouch (SoundTouch's, the\n"
           "                        default), metrovox (our libmetrovox tracker, judged\n"
           "                        over the whole file) or tempogram (our whole-file\n"
           "                        estimator, the most accurate)\n"
           "      --beats           print the beats of each file instead, one record\n"
           "                        each: seconds from the start, bar, beat in the bar\n"
           "                        and path; bar 1 is the first whole bar, bar 0\n"
           "                        holds the beats of a pickup before it, beat 1 is a\n"
           "                        downbeat; uses the tempogram detector. As tsv:\n"
           "                        \"12.345<TAB>7<TAB>1<TAB>/music/song.mp3\", the path\n"
           "                        escaped as above (as it is with -z); as csv: the\n"
           "                        header seconds,bar,beat,path, then one record per\n"
           "                        beat; as json: {\"seconds\":12.345,\"bar\":7,\n"
           "                        \"beat\":1,\"path\":\"/music/song.mp3\"} per line\n"
           "  -h, --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "\n"
           "A folder that cannot be opened or read with -r is named on standard error\n"
           "with the reason; the other folders are still listed and scanned.\n"
           "\n"
           "Exit status: 0 when every file was scanned (and its tag written), 1 when\n"
           "any file failed or any folder could not be listed, 2 for wrong usage, 130\n"
           "when stopped by Ctrl+C (the files done by then are printed).\n";
}

int EffectiveJobs(const ScanOptions& options) {
    // A positive value is used as given; coming from --jobs, it already lies within 1 to kMaxJobs.
    if (options.jobs > 0)
        return options.jobs;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown, which gives one job; 512 cores
    // would give 256.
    return cores > 0 ? static_cast<int>(std::min<unsigned>(cores, kMaxJobs)) : 1;
}

}  // namespace pulsegrid::cli
