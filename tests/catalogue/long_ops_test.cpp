// The long operations' controllers driven without a window: the tempo corrections and
// tag writing, with the window's pumps standing in as callbacks that sort, select and
// search while the operation runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "catalogue/bpm_correction.h"
#include "catalogue/tag_write_run.h"
#include "catalogue/track_sort.h"
#include "scan/bpm_text.h"
#include "support/fixtures.h"
#include "tags/tbpm_writer.h"

using namespace pulsegrid;
using fixtures::TempDir;

namespace {

// Rows titled by their tempo text, in the given order.
void Fill(TrackList& list, const std::vector<std::string>& bpmTexts) {
    // Clearing first lets a test refill the same list between runs. Titles are "t" plus the tempo
    // text, so rows can still be told apart after a reorder. The paths point at no real file
    // because only the texts are used here.
    list.clear();
    for (const std::string& t : bpmTexts)
        list.appendRow("t" + t, "", t, "/nowhere/" + t + ".mp3");
}

// Keys rows by title, so the checks do not depend on the order a sort left behind. If two rows
// share a title, the later row's tempo wins.
std::map<std::string, std::string> BpmByTitle(const TrackList& list) {
    std::map<std::string, std::string> m;
    for (int i = 0; i < list.count(); ++i)
        m[list.text(i, kTitleColumn)] = list.text(i, kBpmColumn);
    return m;
}

// Reads the TBPM frames back with the mutagen library through an external Python interpreter,
// apart from the writer under test. A file whose first three bytes are not ID3 gives an empty
// result, and several frames are joined with commas.
std::string StoredTbpm(const std::string& path) {
    std::string out;
    fixtures::RunCommand(
        std::string(fixtures::kDebianPython) +
            " -c 'import sys; from mutagen.id3 import ID3; "
            "t = ID3(sys.argv[1]) if open(sys.argv[1], \"rb\").read(3) == b\"ID3\" else None; "
            "print(\",\".join(str(f) for f in t.getall(\"TBPM\")) if t else \"\")' " +
            fixtures::ShellQuote(path),
        &out);
    // Python's print ends with a newline, which would otherwise spoil the comparison.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}  // namespace

TEST(Corrections, HalfAndDoubleFollowTheSelectedRowsThroughASort) {
    TrackList list;
    list.setUpColumns();
    Fill(list, {"129.17", "140.00", "Scanning", "090.00"});
    for (int row : {0, 1, 2})
        list.setState(row, true, false);
    // Captured by reference, so later runs can turn fractions off and on between calls.
    bool fractions = true;
    int pumps = 0;
    // The first pump sorts the rows backwards and moves the selection to the last row:
    // the run still changes exactly the three rows selected at its start.
    const int changed = ScaleSelectedRows(
        list, kMakeHalfFactor, [&] { return fractions; },
        [&] {
            // Only the first pump changes the list; every pump answers true, so the run never
            // stops early here.
            if (++pumps == 1) {
                // Reverses the rows, so the three selected rows end up at positions 3, 2 and 1.
                list.reorder({3, 2, 1, 0});
                list.setStateAll(false, false);
                list.setState(0, true, true);
            }
            return true;
        });
    // Three rows changed, although only one row was selected when the first pump returned.
    EXPECT_EQ(changed, 3);
    // 129.17 halves to 064.58. The non-numeric "Scanning" comes out as 000.00. The unselected
    // t090.00 keeps its text even though the pump left it as the only selected row.
    EXPECT_EQ(BpmByTitle(list), (std::map<std::string, std::string>{{"t129.17", "064.58"},
                                                                    {"t140.00", "070.00"},
                                                                    {"tScanning", "000.00"},
                                                                    {"t090.00", "090.00"}}));

    // Fill cleared the list, so the two new rows are selected afresh.
    Fill(list, {"129.17", "140.00"});
    list.setStateAll(true, false);
    fractions = false;
    // Called without a pump. With fractions off, 129.17 halves to 064.00, dropping the hundredths,
    // and 140.00 halves to 070.00.
    ScaleSelectedRows(list, kMakeHalfFactor, [&] { return fractions; });
    EXPECT_EQ(list.text(0, kBpmColumn), "064.00");
    fractions = true;
    // Doubling with fractions on: 064.00 becomes 128.00, and 070.00 returns to 140.00.
    ScaleSelectedRows(list, kMakeDoubleFactor, [&] { return fractions; });
    EXPECT_EQ(list.text(0, kBpmColumn), "128.00");
    EXPECT_EQ(list.text(1, kBpmColumn), "140.00");

    // A pump that answers false (the window closing) stops before the next row.
    pumps = 0;
    // The first pump answers true (pumps becomes 1) and the second answers false (pumps becomes
    // 2). Row 0 is doubled from 128.00 to 256.00, and row 1 keeps 140.00.
    ScaleSelectedRows(
        list, kMakeDoubleFactor, [] { return true; }, [&] { return ++pumps < 2; });
    EXPECT_EQ(list.text(0, kBpmColumn), "256.00");
    EXPECT_EQ(list.text(1, kBpmColumn), "140.00");
    // Without a pump the run reaches row 1 as well, doubling 140.00 to 280.00.
    ScaleSelectedRows(list, kMakeDoubleFactor, [] { return true; });
    EXPECT_EQ(list.text(1, kBpmColumn), "280.00");
}

TEST(Corrections, ManualEntryTakesTwoToFiveDigitsForTheTopmostSelectedRow) {
    TrackList list;
    list.setUpColumns();
    Fill(list, {"129.17", "100.00", "Scanning"});
    // With nothing selected there is no row to enter a tempo for.
    EXPECT_EQ(ManualEntryRow(list), kNoTrackRow);
    // Rows 2 and 1 are selected, in that order; the topmost selected row, row 1, is chosen
    // whatever the order of selection.
    list.setState(2, true, false);
    list.setState(1, true, false);
    const TrackRowId row = ManualEntryRow(list);
    ASSERT_EQ(row, list.rowId(1));

    struct Case {
        const char* entry;
        bool fractions;
        const char* expected;  // nullptr: the row keeps its text
    };
    // Five digits end in hundredths (12917 gives 129.17, or 129.00 without fractions), four digits
    // also end in hundredths (8550 gives 085.50), and two digits are a whole tempo padded to
    // 099.00. One digit, six digits, a dot, a letter or an empty entry are refused, and the row
    // keeps its text.
    const Case cases[] = {{"12917", true, "129.17"}, {"12917", false, "129.00"},
                          {"99", true, "099.00"},    {"8550", true, "085.50"},
                          {"1", true, nullptr},      {"29.17", true, nullptr},
                          {"129.17", true, nullptr}, {"123456", true, nullptr},
                          {"", true, nullptr},       {"12a", true, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Resets the text each time, so a refused entry shows as an unchanged 100.00.
        list.setText(1, kBpmColumn, "100.00");
        EXPECT_EQ(ApplyManualEntry(list, row, c.entry, c.fractions), c.expected != nullptr);
        EXPECT_EQ(list.text(1, kBpmColumn), c.expected ? c.expected : "100.00");
        // Row 2 is also selected but is never touched by the entry.
        EXPECT_EQ(list.text(2, kBpmColumn), "Scanning");
    }
    list.clear();
    // After clear, the held row id matches no row, so even a well-formed entry is refused.
    EXPECT_FALSE(ApplyManualEntry(list, row, "129", true));
}

namespace {

// Stands in for the window. It counts polls and pumps, hands each pump's number to pumpAction so a
// test can change the list mid-run, and records every status text, progress pair and write error
// for later checks.
class FakeWriteHost : public TagWriteHost {
public:
    // Each poll raises the count. The abort answer is true only on the poll numbered abortAtPoll;
    // the default -1 is never reached, so no abort happens.
    bool abortRequested() override { return ++polls == abortAtPoll; }
    void pumpEvents() override {
        if (pumpAction)
            pumpAction(++pumps);
    }
    void showStatus(const std::string& text) override { statuses.push_back(text); }
    void showProgress(int done, int total) override { progress.push_back({done, total}); }
    bool dotsInTag() override { return dots; }
    void reportWriteError(const std::string& path, const std::string&) override {
        errors.push_back(path);
    }

    int polls = 0, pumps = 0, abortAtPoll = -1;
    bool dots = false;
    std::function<void(int)> pumpAction;
    std::vector<std::string> statuses, errors;
    std::vector<std::pair<int, int>> progress;
};

}  // namespace

TEST(TagWriting, WritesEachRowsOwnTempoAndSkipsWhatIsNoTempo) {
    TempDir dir;
    const std::string a = dir / "a.mp3", b = dir / "b.mp3", ro = dir / "ro.mp3",
                      none = dir / "none.mp3", bad = dir / "bad.mp3";
    for (const std::string& p : {a, b, ro, none})
        ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthTone(440, 0.3, 44100, 1), p));
    // 4000 bytes of 'x' are not audio, so writing a tag into this file fails.
    fixtures::WriteFileBytes(bad, std::string(4000, 'x'));
    // A read-only file makes that row count as read-only rather than as failed.
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    // Kept so the test can show that a row with no tempo leaves its file byte for byte as it was.
    const std::string noneBytes = fixtures::ReadFileBytes(none);

    TrackList list;
    list.setUpColumns();
    list.appendRow("a", "", "129.17", a);
    list.appendRow("b", "", "085.50", b);
    list.appendRow("ro", "", "140.00", ro);
    list.appendRow("none", "", "000.00", none);
    list.appendRow("bad", "", "120.00", bad);
    list.appendRow("unselected", "", "100.00", dir / "unselected.mp3");
    // Selects the first five rows; the "unselected" row, whose file does not exist, stays out of
    // the run.
    for (int row = 0; row < 5; ++row)
        list.setState(row, true, false);

    FakeWriteHost host;
    host.dots = false;
    // The first pump sorts by title backwards and selects only the last row.
    host.pumpAction = [&](int pump) {
        if (pump == 1) {
            // Reverses all six rows, so the only row selected after this pump is the one titled
            // "a".
            list.reorder({5, 4, 3, 2, 1, 0});
            list.setStateAll(false, false);
            list.setState(5, true, true);
        }
        if (pump == 2)
            host.dots = true;  // read as each row is written
    };
    const TagWriteSummary s = WriteSelectedTags(list, host);
    // a and b are written. "none" (000.00) is skipped, ro is read-only and bad failed.
    EXPECT_EQ(s.written, 2);
    EXPECT_EQ(s.skipped, 1);
    EXPECT_EQ(s.readOnly, 1);
    EXPECT_EQ(s.failed, 1);
    EXPECT_FALSE(s.aborted);
    EXPECT_EQ(s.text(), "Tags: 2 written, 1 skipped (no tempo), 1 read-only, 1 failed");

    EXPECT_EQ(StoredTbpm(a), "12917");
    EXPECT_EQ(StoredTbpm(b), "085.50");
    EXPECT_EQ(fixtures::ReadFileBytes(none), noneBytes);
    EXPECT_EQ(host.errors, std::vector<std::string>{bad});
    const auto texts = BpmByTitle(list);
    // A read-only file's row shows a marker text instead of its tempo, while the failed row keeps
    // 120.00.
    EXPECT_EQ(texts.at("ro"), kReadOnlyBpmText);
    EXPECT_EQ(texts.at("none"), "000.00");
    EXPECT_EQ(texts.at("bad"), "120.00");
    EXPECT_EQ(texts.at("unselected"), "100.00");
    // Only rows that reach a write get a "Writing:" status; the skipped and read-only rows get
    // none.
    EXPECT_EQ(host.statuses,
              (std::vector<std::string>{"Writing: " + a, "Writing: " + b, "Writing: " + bad}));
    // Progress starts at 0 of 5, reaches 5 of 5 as the sixth report, and is reset to 0 of 5 at the
    // end.
    EXPECT_EQ(host.progress.front(), std::make_pair(0, 5));
    EXPECT_EQ(host.progress[5], std::make_pair(5, 5));
    EXPECT_EQ(host.progress.back(), std::make_pair(0, 5));
}

TEST(TagWriting, StopsOnAbortAndWhenANewSearchReplacedTheRows) {
    TempDir dir;
    const std::string a = dir / "a.mp3", b = dir / "b.mp3";
    for (const std::string& p : {a, b})
        ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthTone(440, 0.3, 44100, 1), p));
    TrackList list;
    list.setUpColumns();
    list.appendRow("a", "", "129.17", a);
    list.appendRow("b", "", "130.00", b);
    list.setStateAll(true, false);

    FakeWriteHost host;
    // The first poll answers false and the second true, so a is written and the run stops before
    // b.
    host.abortAtPoll = 2;
    TagWriteSummary s = WriteSelectedTags(list, host);
    EXPECT_TRUE(s.aborted);
    EXPECT_EQ(s.written, 1);
    EXPECT_EQ(StoredTbpm(a), "12917");
    // b was never written, so no TBPM frame is read back.
    EXPECT_EQ(StoredTbpm(b), "");

    // A search during the first pump lists the same files anew: nothing is written
    // into the new rows, whose identities the run does not hold.
    FakeWriteHost second;
    // Every pump replaces the rows with new ones for the same files, all selected and carrying
    // 999.00.
    second.pumpAction = [&](int) {
        list.clear();
        list.appendRow("a", "", "999.00", a);
        list.appendRow("b", "", "999.00", b);
        list.setStateAll(true, false);
    };
    s = WriteSelectedTags(list, second);
    // The run counts as aborted and writes nothing: a keeps the 12917 from the first run and b
    // still has no tempo.
    EXPECT_TRUE(s.aborted);
    EXPECT_EQ(s.written, 0);
    EXPECT_EQ(StoredTbpm(a), "12917");
    EXPECT_EQ(StoredTbpm(b), "");
}
