/*
 * Tests TrackList, the Qt item model behind the list. It keeps four fixed columns, gives empty
 * text for any row or column outside the list, and tracks per-row selected and focused flags with
 * a selected count. Only one row is ever focused. Each row carries an id that follows it through
 * sorts and insertions and matches nothing once the list is cleared. The model signals the view
 * through statusTextRequested, ensureVisibleRequested and redrawRequested; selectAll and
 * selectNone also send the counts line, while single-row changes do not.
 */
#include "catalogue/track_list.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pulsegrid;

namespace {

// A list with the given titles as rows 0, 1, 2, ... and paths /m/<title>.mp3.
void Fill(TrackList& list, std::initializer_list<const char*> titles) {
    for (const char* t : titles)
        list.appendRow(t, "", "", std::string("/m/") + t + ".mp3");
}

// Connects only for the duration of the action and returns the last status text it sent, or an
// empty string if it sent none.
QString LastStatus(TrackList& list, const std::function<void()>& action) {
    QString last;
    auto c = QObject::connect(&list, &TrackList::statusTextRequested,
                              [&](const QString& text) { last = text; });
    action();
    QObject::disconnect(c);
    return last;
}

}  // namespace

TEST(TrackList, ColumnsAndTextsOutsideTheListAreEmpty) {
    TrackList list;
    EXPECT_EQ(list.columnCount(), 0);
    list.setUpColumns();
    // A second setUpColumns call still leaves four columns.
    list.setUpColumns();
    ASSERT_EQ(list.columnCount(), 4);
    const char* headers[] = {"Track Title", "Artist", "BPM", "Filename"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(list.columnHeader(c), headers[c]);
        EXPECT_EQ(list.headerData(c, Qt::Horizontal).toString().toStdString(), headers[c]);
    }
    Fill(list, {"a"});
    list.setText(0, kBpmColumn, "128.00");
    EXPECT_EQ(list.text(0, kBpmColumn), "128.00");
    EXPECT_EQ(list.data(list.index(0, kBpmColumn)).toString(), "128.00");
    // Reads outside the list on either axis give an empty text rather than failing.
    EXPECT_EQ(list.text(1, kBpmColumn), "");  // row index equal to the count
    EXPECT_EQ(list.text(0, 4), "");
    EXPECT_EQ(list.text(-1, 0), "");
    // A write to a row past the end neither adds a row nor fails.
    list.setText(5, 0, "x");  // ignored
    EXPECT_EQ(list.count(), 1);
}

TEST(TrackList, InsertRowPlacesAnEmptyUnselectedRow) {
    TrackList list;
    Fill(list, {"a", "c"});
    list.setState(0, true, true);
    EXPECT_EQ(list.insertRow(1, "b"), 1);
    // An index past the end appends, returning the new row's index, 3.
    EXPECT_EQ(list.insertRow(99, "d"), 3);
    ASSERT_EQ(list.count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.text(i, 0), std::string(1, char('a' + i)));
    const TrackRow& b = *list.rowAt(1);
    EXPECT_TRUE(b.artist.empty() && b.bpmText.empty() && b.path.empty());
    EXPECT_FALSE(b.selected || b.focused);
    // The inserted rows are unselected, so only "a" counts.
    EXPECT_EQ(list.selectedCount(), 1);
}

TEST(TrackList, SelectAllAndNoneAndTheCountsLine) {
    TrackList list;
    // On an empty list both calls still send the counts line.
    EXPECT_EQ(LastStatus(list, [&] { list.selectAll(); }), " 0 files, Selected 0");
    EXPECT_EQ(LastStatus(list, [&] { list.selectNone(); }), " 0 files, Selected 0");

    Fill(list, {"a", "b", "c"});
    // Row 1 is given the focus mark without being selected.
    list.setState(1, false, true);
    QSignalSpy changed(&list, &TrackList::dataChanged);
    EXPECT_EQ(LastStatus(list, [&] { list.selectAll(); }), " 3 files, Selected 3");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(list.rowAt(i)->selected);
        // selectAll also removes the focus mark that row 1 had.
        EXPECT_FALSE(list.rowAt(i)->focused);
    }
    // At most one dataChanged signal for the whole list, rather than one per row.
    EXPECT_LE(changed.count(), 1);  // one repaint for the whole list
    EXPECT_EQ(LastStatus(list, [&] { list.selectNone(); }), " 3 files, Selected 0");
    EXPECT_EQ(list.nextSelected(-1), -1);

    // Selection changes other than these do not refresh the counts line by themselves.
    EXPECT_EQ(LastStatus(list, [&] { list.setState(2, true, false); }), "");
    // The state change still updated the count, which countsLine reports on request.
    EXPECT_EQ(list.countsLine(), " 3 files, Selected 1");
}

TEST(TrackList, SelectedCountAndFocusStayConsistent) {
    TrackList list;
    Fill(list, {"a", "b", "c", "d", "e"});
    list.setState(1, true, false);
    // Selecting an already selected row does not count it twice.
    list.setState(1, true, false);
    list.setState(3, true, true);
    list.setState(4, true, true);  // takes the focus mark from row 3
    // Deselecting row 1 leaves rows 3 and 4, a count of 2.
    list.setState(1, false, false);
    EXPECT_EQ(list.selectedCount(), 2);
    EXPECT_FALSE(list.rowAt(3)->focused);
    EXPECT_TRUE(list.rowAt(4)->focused);
    list.setStateAll(true, true);
    int focused = 0;
    for (int i = 0; i < list.count(); ++i)
        focused += list.rowAt(i)->focused;
    // Even when every row is asked for focus, only one row holds it.
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(list.selectedCount(), 5);
    list.clear();
    // clear resets the selected count together with the rows.
    EXPECT_EQ(list.selectedCount(), 0);
    EXPECT_EQ(list.countsLine(), " 0 files, Selected 0");
}

TEST(TrackList, VisitingSelectedRowsIsAscending) {
    TrackList list;
    Fill(list, {"a", "b", "c", "d", "e", "f"});
    for (int i : {5, 1, 3})
        list.setState(i, true, false);
    std::vector<int> visited;
    for (int row = list.nextSelected(-1); row != -1;) {
        // The next row is fetched before the current one is recorded, as a loop that changes rows
        // would do.
        const int next = list.nextSelected(row);
        visited.push_back(row);
        row = next;
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 3, 5}));
}

TEST(TrackList, RowIdsFollowRowsThroughSortsAndInsertions) {
    TrackList list;
    list.setUpColumns();
    Fill(list, {"c", "a", "b"});
    const TrackRowId idC = list.rowId(0), idA = list.rowId(1);
    // Follows the path cell of row "c" the way a view would hold it.
    QPersistentModelIndex viewIndex(list.index(0, kPathColumn));

    list.sort([](const TrackRow& x, const TrackRow& y) { return x.title < y.title; });
    EXPECT_EQ(list.indexOfId(idC), 2);
    EXPECT_EQ(list.indexOfId(idA), 0);
    // The persistent index moved with the row to position 2.
    EXPECT_EQ(viewIndex.row(), 2);  // what the view holds moves with the row
    EXPECT_EQ(list.text(2, kPathColumn), "/m/c.mp3");

    list.insertRow(0, "z");
    // Inserting at the top shifts "c" from 2 to 3, and its id still finds it.
    EXPECT_EQ(list.indexOfId(idC), 3);
    EXPECT_TRUE(list.setTextById(idC, kBpmColumn, "120.00"));
    EXPECT_EQ(list.text(3, kBpmColumn), "120.00");

    list.clear();
    Fill(list, {"new"});
    // After clear and refill, an old id names no row, even though the list again has a row.
    EXPECT_EQ(list.indexOfId(idC), -1);  // an id of the old list matches nothing
    EXPECT_FALSE(list.setTextById(idA, kBpmColumn, "120.00"));
    EXPECT_EQ(list.indexOfId(kNoTrackRow), -1);
    EXPECT_EQ(list.rowId(7), kNoTrackRow);
}

TEST(TrackList, SignalsForTheView) {
    TrackList list;
    list.setUpColumns();
    Fill(list, {"a", "b"});
    QSignalSpy visible(&list, &TrackList::ensureVisibleRequested);
    QSignalSpy redraw(&list, &TrackList::redrawRequested);
    list.ensureVisible(1);
    // Row 2 is past the end, so no signal is sent for it.
    list.ensureVisible(2);  // no such row
    list.redrawRow(0);
    ASSERT_EQ(visible.count(), 1);
    EXPECT_EQ(visible.at(0).at(0).toInt(), 1);
    ASSERT_EQ(redraw.count(), 1);
    // The RowIdRole data of a cell carries the id of its row.
    EXPECT_EQ(list.data(list.index(1, 0), TrackList::RowIdRole).toULongLong(), list.rowId(1));
}
