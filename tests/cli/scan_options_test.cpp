/*
 * Checks ParseScanOptions on argument lists directly, without running the program. The tests cover
 * the defaults, every accepted spelling of --time, --jobs and --detector, and the options that
 * need no files. They also cover the exact message for each refused argument or combination. Each
 * case reads the ParsedScanOptions result through its ok, options and error fields, and
 * EffectiveJobs and ScanUsage are checked beside it.
 */
#include "cli/scan_options.h"

#include <gtest/gtest.h>

namespace pulsegrid::cli {
namespace {

TEST(ScanOptionsTest, DefaultsAndFilesInOrder) {
    // The files keep the order given, and "-" is kept as a file name.
    const ParsedScanOptions p = ParseScanOptions({"b.mp3", "a.mp3", "-", "c.mp3"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.time, ScanTime::kEntireFile);
    // A value of 0 means --jobs was not given; EffectiveJobs then picks a count of at least 1.
    EXPECT_EQ(p.options.jobs, 0);
    EXPECT_FALSE(p.options.help);
    EXPECT_EQ(p.options.files, (std::vector<std::string>{"b.mp3", "a.mp3", "-", "c.mp3"}));
    EXPECT_GE(EffectiveJobs(p.options), 1);
}

TEST(ScanOptionsTest, TimeAndJobsInEveryForm) {
    ParsedScanOptions p = ParseScanOptions({"--time", "30", "x.mp3", "--jobs", "3"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.time, ScanTime::k30Seconds);
    EXPECT_EQ(p.options.jobs, 3);
    EXPECT_EQ(EffectiveJobs(p.options), 3);
    EXPECT_EQ(p.options.files, std::vector<std::string>{"x.mp3"});

    p = ParseScanOptions({"--time=60", "-j", "1", "x.mp3"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.time, ScanTime::k60Seconds);
    EXPECT_EQ(p.options.jobs, 1);

    p = ParseScanOptions({"-t", "30", "--time", "all", "x.mp3"});  // the last one counts
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.time, ScanTime::kEntireFile);

    p = ParseScanOptions({"--", "--time", "-j"});  // after "--" everything is a file
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.files, (std::vector<std::string>{"--time", "-j"}));
}

TEST(ScanOptionsTest, DetectorByNameAndBeatsFromTheTempogram) {
    // Detector names are matched without regard to case, as "Tempogram" shows.
    EXPECT_EQ(ParseScanOptions({"x.mp3"}).options.detector, TempoDetector::kSoundTouch);
    EXPECT_EQ(ParseScanOptions({"--detector", "metrovox", "x.mp3"}).options.detector,
              TempoDetector::kMetrovox);
    EXPECT_EQ(ParseScanOptions({"-d", "Tempogram", "x.mp3"}).options.detector,
              TempoDetector::kTempogram);
    // --beats alone switches the detector to tempogram. Naming tempogram as well is accepted, but
    // naming soundtouch is refused.
    const ParsedScanOptions beats = ParseScanOptions({"--beats", "x.mp3"});
    ASSERT_TRUE(beats.ok) << beats.error;
    EXPECT_TRUE(beats.options.beats);
    EXPECT_EQ(beats.options.detector, TempoDetector::kTempogram);
    EXPECT_TRUE(ParseScanOptions({"--detector=tempogram", "--beats", "x.mp3"}).ok);
}

TEST(ScanOptionsTest, HelpAndVersionNeedNoFiles) {
    EXPECT_TRUE(ParseScanOptions({"--help"}).options.help);
    EXPECT_TRUE(ParseScanOptions({"-h"}).ok);
    const ParsedScanOptions version = ParseScanOptions({"--version"});
    EXPECT_TRUE(version.ok && version.options.version) << version.error;
    EXPECT_NE(ScanUsage().find("--time 30|60|all"), std::string::npos);
}

TEST(ScanOptionsTest, WrongUsageIsExplained) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Each case must fail with exactly this message. "--time" with no files reports the missing
    // value rather than "no files given", and "--time=" reports an empty value. "-3" is read as
    // the value of -j, not as an option.
    for (const Case& c : {
             Case{{}, "no files given"},
             Case{{"--time"}, "option --time needs a value"},
             Case{{"--time", "45", "x.mp3"}, "--time takes 30, 60 or all, not '45'"},
             Case{{"--time="}, "--time takes 30, 60 or all, not ''"},
             Case{{"--jobs", "0", "x.mp3"}, "--jobs takes a number from 1 to 256, not '0'"},
             Case{{"-j", "2x", "x.mp3"}, "--jobs takes a number from 1 to 256, not '2x'"},
             Case{{"-j", "-3", "x.mp3"}, "--jobs takes a number from 1 to 256, not '-3'"},
             Case{{"--frobnicate", "x.mp3"}, "unknown option --frobnicate"},
             Case{{"--format", "xml", "x.mp3"}, "--format takes tsv, csv or json, not 'xml'"},
             Case{{"-z", "--format=json", "x.mp3"},
                  "--zero-terminated applies to --format tsv only"},
             Case{{"--null", "x.mp3"}, "--null applies only with --files-from"},
             Case{{"--files-from", "a", "--files-from=b"}, "--files-from is given twice"},
             Case{{"--detector", "aubio", "x.mp3"},
                  "--detector takes soundtouch, metrovox or tempogram, not 'aubio'"},
             Case{{"--beats", "-d", "soundtouch", "x.mp3"},
                  "--beats takes the beats from the tempogram detector, not from soundtouch"},
             Case{{"--beats", "--tags-only", "x.mp3"},
                  "--tags-only does not scan, so there are no beats to print"},
         }) {
        const ParsedScanOptions p = ParseScanOptions(c.args);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, c.error);
    }
}

}  // namespace
}  // namespace pulsegrid::cli
