// pulsegrid-scan's CSV and JSON Lines output and its --files-from input, read back by
// independent readers (Python's csv and json modules, jq).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

using fixtures::RunCommand;
using fixtures::ShellQuote;
using fixtures::SplitLines;

// A name that is not UTF-8 (Latin-1 e-acute) and holds a newline, a tab and a quote.
const std::string kOddName = "b\xe9\n\t\"odd\".mp3";
const char kTitle[] = "Song \"quoted\", with comma";
const char kArtist[] = "Band\tTab";

class ScanFormatsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<fixtures::TempDir>();
        const std::string tagged = *dir_ / "a.mp3";
        ASSERT_TRUE(fixtures::EncodeMp3(
            fixtures::SynthClicks(120, 12.0, 44100, 2), tagged,
            {"-b", "128", "--tt", kTitle, "--ta", kArtist, "--tv", "TBPM=128"}));
        fixtures::WriteFileBytes(*dir_ / kOddName, fixtures::ReadFileBytes(tagged));
        fixtures::WriteFileBytes(*dir_ / "notes.mp3", "not audio at all\n");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // Runs a shell pipeline in the files' folder; `scan` stands for the binary.
    static int Run(const std::string& pipeline, std::string* out) {
        return RunCommand("cd " + ShellQuote(dir_->path()) +
                              " && scan=" + ShellQuote(PULSEGRID_SCAN_BINARY) + " && " + pipeline +
                              " 2>/dev/null",
                          out);
    }

    static inline std::unique_ptr<fixtures::TempDir> dir_;
};

// Each record as Python reads it: outcome, the JSON types of the tempos, stored tempo,
// title, artist and the path's exact bytes in hex; sorted by path.
const char kJsonReader[] = R"PY(
import base64, json, sys
rows = []
for line in sys.stdin.buffer:
    o = json.loads(line)
    path = base64.b64decode(o["path_base64"]) if "path_base64" in o else o["path"].encode()
    rows.append("|".join([o["outcome"], type(o["bpm"]).__name__, repr(o["stored_bpm"]),
                          o["title"], o["artist"], path.hex(), o.get("error", "-")[:13]]))
print("\n".join(sorted(rows, key=lambda r: r.split("|")[5])))
)PY";

TEST_F(ScanFormatsTest, JsonLinesGiveNumbersTextsAndExactNames) {
    std::string out;
    ASSERT_EQ(
        Run("$scan --format json -r . | /usr/bin/python3 -c " + ShellQuote(kJsonReader), &out), 0)
        << out;
    const std::vector<std::string> rows = SplitLines(out);
    ASSERT_EQ(rows.size(), 3u) << out;
    auto hex = [](const std::string& name) {
        std::string h;
        char byte[3];
        for (const char c : "./" + name) {
            std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
            h += byte;
        }
        return h;
    };
    const std::string tags = std::string("|float|128.0|") + kTitle + "|" + kArtist + "|";
    EXPECT_EQ(rows[0], "ok" + tags + hex("a.mp3") + "|-");
    EXPECT_EQ(rows[1], "ok" + tags + hex(kOddName) + "|-");
    EXPECT_EQ(rows[2], "not_mp3|NoneType|None|notes||" + hex("notes.mp3") + "|not an MP3 fi");

    // The same through jq, as a user would filter it: the tempo is a number near 120.
    ASSERT_EQ(Run("$scan --format json -r . | jq -r 'select(.outcome == \"ok\") | .bpm'", &out), 0);
    for (const std::string& bpm : SplitLines(out))
        EXPECT_NEAR(std::stod(bpm), 120.0, 1.0) << out;
    EXPECT_EQ(SplitLines(out).size(), 2u) << out;
}

TEST_F(ScanFormatsTest, CsvHoldsTheFieldsOfTheLines) {
    // Python's csv module reads back exactly the texts that the tab-separated lines
    // hold escaped; the header names the columns.
    const char reader[] = R"PY(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="latin-1")))
sys.stdout.reconfigure(encoding="latin-1")
print("|".join(rows[0]))
for row in sorted(rows[1:], key=lambda r: r[-1]):
    print("|".join(f.replace("\n", "\\n").replace("\t", "\\t") for f in row))
)PY";
    std::string out;
    ASSERT_EQ(Run("$scan --tags-only --format csv . -r > list.csv; /usr/bin/python3 -c " +
                      ShellQuote(reader) + " list.csv",
                  &out),
              0)
        << out;
    const std::vector<std::string> rows = SplitLines(out);
    ASSERT_EQ(rows.size(), 4u) << out;
    EXPECT_EQ(rows[0], "stored_bpm|title|artist|path");
    EXPECT_EQ(rows[1], std::string("128.00|") + kTitle + "|Band\\tTab|./a.mp3");
    EXPECT_EQ(rows[2], std::string("128.00|") + kTitle + "|Band\\tTab|./b\xe9\\n\\t\"odd\".mp3");
    EXPECT_EQ(rows[3], "|notes||./notes.mp3");
}

TEST_F(ScanFormatsTest, BeatsAsCsvAndJsonAgreeWithTheLines) {
    // Each format read back by its own reader gives the same beats with the exact name:
    // "seconds bar beat path-in-hex" per beat.
    const char reader[] = R"PY(
import base64, csv, json, sys
form, data = sys.argv[1], open(sys.argv[2], "rb").read()
if form == "json":
    rows = [json.loads(l) for l in data.splitlines()]
    rows = [(o["seconds"], o["bar"], o["beat"],
             base64.b64decode(o["path_base64"]) if "path_base64" in o else o["path"].encode())
            for o in rows]
elif form == "csv":
    table = list(csv.reader(data.decode("latin-1").splitlines(keepends=True)))
    assert table[0] == ["seconds", "bar", "beat", "path"], table[0]
    rows = [(float(s), int(b), int(k), p.encode("latin-1")) for s, b, k, p in table[1:]]
else:
    rows = [l.split(b"\t", 3) for l in data.split(b"\0")[:-1]]  # the name holds a tab
    rows = [(float(s), int(b), int(k), p) for s, b, k, p in rows]
for s, b, k, p in rows:
    print(f"{s:.3f} {b} {k} {p.hex()}")
)PY";
    std::string lines[3];
    const char* formats[3] = {"json", "csv", "tsv"};
    for (int i = 0; i < 3; ++i) {
        const std::string format = formats[i];
        ASSERT_EQ(Run("$scan --beats --format " + format + (format == "tsv" ? " -z " : " ") +
                          ShellQuote(kOddName) + " > beats.out && /usr/bin/python3 -c " +
                          ShellQuote(reader) + " " + format + " beats.out",
                      &lines[i]),
                  0)
            << format << ": " << lines[i];
    }
    EXPECT_GE(SplitLines(lines[0]).size(), 20u) << lines[0];  // 12 s at 120 BPM
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(lines[2], lines[0]);
    EXPECT_NE(lines[0].find(" 1 1 62e90a09226f646422"), std::string::npos) << lines[0];
}

TEST_F(ScanFormatsTest, FilesFromTakesNamesFromFindAndFromAFile) {
    std::string out;
    // NUL-separated names from find, the odd name among them, after one given.
    Run("find . -name '*.mp3' -print0 | $scan --tags-only --format json --files-from - "
        "--null a.mp3 | jq -r '.path_base64 // .path' | sort",
        &out);
    const std::string oddBase64 = "Li9i6QoJIm9kZCIubXAz";
    EXPECT_EQ(SplitLines(out),
              (std::vector<std::string>{"./a.mp3", "./notes.mp3", oddBase64, "a.mp3"}));

    // A list file, one name a line; an empty line is passed over.
    fixtures::WriteFileBytes(*dir_ / "list.txt", "a.mp3\n\nnotes.mp3\n");
    EXPECT_EQ(Run("$scan --tags-only --files-from list.txt > out.tsv", &out), 0);
    Run("cut -f 4 out.tsv", &out);
    EXPECT_EQ(SplitLines(out), (std::vector<std::string>{"a.mp3", "notes.mp3"}));

    // An empty list is no work and no error; a missing one is refused.
    EXPECT_EQ(Run("$scan --format csv --files-from - </dev/null", &out), 0);
    EXPECT_EQ(out, "bpm,stored_bpm,title,artist,path\r\n");
    std::string err;
    EXPECT_EQ(RunCommand(ShellQuote(PULSEGRID_SCAN_BINARY) + " --files-from " +
                             ShellQuote(*dir_ / "missing.txt") + " 2>&1 >/dev/null",
                         &err),
              2);
    EXPECT_NE(err.find("missing.txt: No such file or directory"), std::string::npos) << err;
}

}  // namespace
