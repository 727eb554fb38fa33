/*
 * Tests sorting by a column and quick find on a TrackList. SortByColumn orders titles
 * case-sensitively in a locale's collation, with lower case first. It orders tempo texts ascending
 * as plain text on every call, with empty first and equal rows kept in order. Row ids let a loop
 * that started before a sort still write into the right rows. QuickFind matches lower-cased text
 * across title, artist and path, but not the tempo. It selects and focuses the match and asks the
 * view for a status line and scrolling; findNext steps down from the last match without wrapping.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "catalogue/quick_find.h"
#include "catalogue/track_list.h"
#include "catalogue/track_sort.h"

using namespace pulsegrid;

namespace {

// One row given as literal texts, in the order appendRow takes them.
struct Track {
    const char* title;
    const char* artist;
    const char* bpm;
    const char* path;
};

void Fill(TrackList& list, std::initializer_list<Track> tracks) {
    for (const Track& t : tracks)
        list.appendRow(t.title, t.artist, t.bpm, t.path);
}

std::vector<std::string> Column(const TrackList& list, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.count(); ++i)
        texts.push_back(list.text(i, column));
    return texts;
}

std::vector<int> SelectedRows(const TrackList& list) {
    std::vector<int> rows;
    // nextSelected(-1) gives the first selected row, and -1 marks the end.
    for (int i = list.nextSelected(-1); i != -1; i = list.nextSelected(i))
        rows.push_back(i);
    return rows;
}

}  // namespace

TEST(SortByColumn, TitlesInCollationOrderCaseSensitive) {
    // The same order must come out under the collation locale and under English and German
    // locales.
    for (const QLocale& locale :
         {CollationLocale(), QLocale(QLocale::English, QLocale::UnitedStates),
          QLocale(QLocale::German, QLocale::Germany)}) {
        TrackList list;
        Fill(list, {{"Gamma", "", "", "/g"},
                    {"beta", "", "", "/b"},
                    {"Alpha", "", "", "/A"},
                    {"alpha", "", "", "/a"}});
        SortByColumn(list, kTitleColumn, locale);
        EXPECT_EQ(Column(list, kTitleColumn),
                  (std::vector<std::string>{"alpha", "Alpha", "beta", "Gamma"}))
            << locale.name().toStdString();
        // The paths move with their titles, so whole rows are reordered.
        EXPECT_EQ(Column(list, kPathColumn), (std::vector<std::string>{"/a", "/A", "/b", "/g"}));
    }
}

TEST(SortByColumn, TempoColumnAscendingEveryTimeEmptyFirstEqualRowsKeepOrder) {
    TrackList list;
    // The empty text sorts first. /1 stays ahead of /4 because the two rows have the same text.
    Fill(list, {{"t1", "", "129.17", "/1"},
                {"t2", "", "", "/2"},
                {"t3", "", "099.50", "/3"},
                {"t4", "", "129.17", "/4"},
                {"t5", "", "1200.00", "/5"},
                {"t6", "", "000.00", "/6"}});
    // Ordered as text: numeric below 1000 only ("1200.00" < "129.17").
    const std::vector<std::string> expected{"/2", "/6", "/3", "/5", "/1", "/4"};
    SortByColumn(list, kBpmColumn);
    EXPECT_EQ(Column(list, kPathColumn), expected);
    // A second sort of the same column keeps ascending order instead of reversing it.
    SortByColumn(list, kBpmColumn);
    EXPECT_EQ(Column(list, kPathColumn), expected);
    SortByColumn(list, 7);  // no such column: nothing moves
    EXPECT_EQ(Column(list, kPathColumn), expected);
}

// A long loop that visits selected rows by identity writes each result into the row
// of the file it scanned, although the user sorts the list while it runs.
TEST(SortByColumn, ResultOfALoopLandsInItsRowAfterASort) {
    TrackList list;
    Fill(list, {{"b", "", "", "/music/b.mp3"},
                {"c", "", "", "/music/c.mp3"},
                {"a", "", "", "/music/a.mp3"}});
    list.setStateAll(true, false);

    // The ids and paths are taken before any processing, as a long loop would hold them.
    std::vector<std::pair<TrackRowId, std::string>> work;
    for (int row = list.nextSelected(-1); row != -1; row = list.nextSelected(row))
        work.emplace_back(list.rowId(row), list.text(row, kPathColumn));

    for (size_t step = 0; step < work.size(); ++step) {
        const auto& [id, path] = work[step];
        // Succeeds only while the id still names a row in the list.
        ASSERT_TRUE(list.setTextById(id, kBpmColumn, "Scanning"));
        if (step == 0)
            SortByColumn(list, kTitleColumn);  // the user clicks a header meanwhile
        ASSERT_TRUE(list.setTextById(id, kBpmColumn, "tempo of " + path));
    }
    // The sort took place partway through the loop, yet every row got the tempo text of its own
    // path.
    ASSERT_EQ(Column(list, kTitleColumn), (std::vector<std::string>{"a", "b", "c"}));
    for (int i = 0; i < list.count(); ++i)
        EXPECT_EQ(list.text(i, kBpmColumn), "tempo of " + list.text(i, kPathColumn));
}

TEST(QuickFind, FindsInAnyCaseStepsOnAndStopsAfterTheLast) {
    TrackList list;
    Fill(list, {{"Intro", "Band", "120.00", "/m/intro.mp3"},
                {"Lovely Day", "Someone", "", "/m/1.mp3"},
                {"Other", "Glove Box", "", "/m/2.mp3"},
                {"Plain", "Nobody", "", "/m/love/3.mp3"},
                {"Last", "X", "", "/m/4.mp3"}});
    QSignalSpy status(&list, &TrackList::statusTextRequested);
    QSignalSpy visible(&list, &TrackList::ensureVisibleRequested);
    QuickFind find;

    // Row 4 is selected beforehand so the test can show a find replaces the selection.
    list.setState(4, true, false);
    // "LOVE" matches "Lovely Day" in any case: row 1 alone is selected and focused, the counts
    // line is sent, and the view is asked to show row 1.
    EXPECT_EQ(find.find(list, "LOVE"), 1);
    EXPECT_EQ(SelectedRows(list), std::vector<int>{1});
    EXPECT_TRUE(list.rowAt(1)->focused);
    EXPECT_EQ(status.takeLast().at(0).toString(), " 5 files, Selected 1");
    EXPECT_EQ(visible.takeLast().at(0).toInt(), 1);

    // Finds "Glove Box" by artist, then "/m/love/3.mp3" by path.
    EXPECT_EQ(find.findNext(list), 2);  // artist
    EXPECT_EQ(find.findNext(list), 3);  // path
    EXPECT_EQ(SelectedRows(list), std::vector<int>{3});
    // Past the last match nothing is found and the selection is cleared, while the last found row
    // stays at 3.
    EXPECT_EQ(find.findNext(list), -1);
    EXPECT_TRUE(SelectedRows(list).empty());
    EXPECT_EQ(find.lastFoundRow(), 3);
    EXPECT_EQ(find.findNext(list), -1);  // never starts again from the top
}

TEST(QuickFind, EmptyTextTempoTextAndFailedFinds) {
    TrackList list;
    Fill(list, {{"love a", "", "120.00", "/a"}, {"love b", "", "", "/b"}, {"c", "", "", "/c"}});
    QuickFind find;

    EXPECT_EQ(find.findNext(list), -1);  // no find yet: nothing changes
    list.setState(2, true, true);
    // An empty text finds nothing and leaves the selection as it was.
    EXPECT_EQ(find.find(list, ""), -1);
    EXPECT_EQ(SelectedRows(list), std::vector<int>{2});

    // Unlike the empty text, a failed search clears the selection. The text it failed with is not
    // kept as the last find text.
    EXPECT_EQ(find.find(list, "120.00"), -1);  // the tempo is not searched
    EXPECT_TRUE(SelectedRows(list).empty());
    EXPECT_TRUE(find.lastFindText().isEmpty());

    EXPECT_EQ(find.find(list, "B"), 1);
    // The last find text is kept in lower case.
    EXPECT_EQ(find.lastFindText(), "b");
    // A find that matches nothing resets the last found row to 0 and keeps the last
    // successful text, so F3 then searches that text from row 1 on.
    EXPECT_EQ(find.find(list, "zzz"), -1);
    EXPECT_EQ(find.lastFoundRow(), 0);
    EXPECT_EQ(find.lastFindText(), "b");
    // Searching "b" again from row 1 finds "love b" at row 1.
    EXPECT_EQ(find.findNext(list), 1);
}

TEST(QuickFind, LowerCasesBeyondAscii) {
    TrackList list;
    Fill(list,
         {{"plain", "", "", "/p"}, {"Grüße ÜBER Alles", "Ça", "", "/q"}, {"über", "", "", "/u"}});
    QuickFind find;
    // "Über" matches "ÜBER" in row 1 and "über" in row 2, so lower-casing covers letters beyond
    // ASCII.
    EXPECT_EQ(find.find(list, "Über"), 1);
    EXPECT_EQ(find.findNext(list), 2);
    EXPECT_EQ(find.find(list, "ça"), 1);
    // Title, artist and path are joined with single spaces and lower-cased, giving "... alles ça
    // /q" for row 1.
    EXPECT_EQ(find.find(list, "ALLES ÇA /Q"), 1);  // across the columns, space-separated
}
