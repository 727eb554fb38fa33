// The track list: the ordered rows of the listed MP3 files, the one store of them.
// The table view shows this model directly; every feature reads and writes rows
// through the operations below. Rows are addressed by their current index, which
// changes when the list is sorted; a row's id stays with it (rowId / indexOfId), so
// long loops can follow a row through a sort.
//
// What needs the dialog (status field, scrolling, immediate repaint, focus) leaves
// as signals.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/track_row.h"

namespace pulsegrid {

class TrackList : public QAbstractTableModel {
    Q_OBJECT

public:
    // Extra item data roles beside Qt::DisplayRole.
    enum Role {
        SelectedRole = Qt::UserRole + 1,  // bool
        FocusedRole,                      // bool
        RowIdRole,                        // qulonglong
    };

    explicit TrackList(QObject* parent = nullptr);

    // Removes every column, then sets up "Track Title", "Artist", "BPM" and
    // "Filename" as columns 0 to 3. Column widths belong to the view.
    void setUpColumns();
    // Header text of a set-up column; empty for any other.
    std::string columnHeader(int column) const;

    void clear();
    // Inserts a row at `position` (at the end when position >= count()) with its
    // title set, the other texts empty, neither selected nor focused. Returns its index.
    int insertRow(int position, const std::string& title);
    // Appends a complete row in one step (the folder search's form). Returns its index.
    int appendRow(const std::string& title, const std::string& artist, const std::string& bpmText,
                  const std::string& path);

    // One column text; reading a row or column that does not exist gives "".
    void setText(int row, int column, const std::string& text);
    std::string text(int row, int column) const;
    // The row at `row`, or nullptr.
    const TrackRow* rowAt(int row) const;

    int count() const { return static_cast<int>(rows_.size()); }
    int selectedCount() const { return selectedCount_; }
    // First selected row after `after` (-1 asks for the first); -1 when none.
    int nextSelected(int after) const;

    // Sets both flags of one row, or of every row. At most one row is focused:
    // focusing a row takes the mark off the one that had it.
    void setState(int row, bool selected, bool focused);
    void setStateAll(bool selected, bool focused);

    // Select All / Select None: focus to the list, every row (not) selected and not
    // focused, one change notification, then the counts line.
    void selectAll();
    void selectNone();

    // Reorders all rows by `less` (a strict weak order), keeping the order of rows
    // that compare equal.
    void sort(const std::function<bool(const TrackRow&, const TrackRow&)>& less);
    // Reorders rows to `order` (order[i] = old index of the new row i; a permutation).
    void reorder(const std::vector<int>& order);

    // The stable identity of a row; kNoTrackRow for an index out of range.
    TrackRowId rowId(int row) const;
    // The current index of the row with this id, -1 when the list no longer holds it
    // (cleared by a new folder search). O(1) amortised.
    int indexOfId(TrackRowId id) const;
    // setText on the row with this id; false when the list no longer holds it.
    bool setTextById(TrackRowId id, int column, const std::string& text);

    // " %d files, Selected %d".
    QString countsLine() const;
    // Sends the counts line to the status field (statusTextRequested).
    void refreshCountsLine();
    // Asks the view to scroll the row into view / repaint it at once.
    void ensureVisible(int row);
    void redrawRow(int row);
    // Asks the view to take the keyboard focus.
    void requestFocus() { emit focusRequested(); }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void statusTextRequested(const QString& text);
    void ensureVisibleRequested(int row);
    void redrawRequested(int row);
    void focusRequested();

private:
    std::string* field(int row, int column);
    void rebuildIdIndex() const;
    void notifyStateChanged(int first, int last);

    std::vector<TrackRow> rows_;
    std::vector<std::string> headers_;
    int selectedCount_ = 0;
    TrackRowId focusedId_ = kNoTrackRow;
    TrackRowId nextId_ = 1;
    // Ids of the current rows run from firstId_ upwards; idIndex_[id - firstId_] is
    // the row's index, rebuilt lazily after a sort or an insertion before the end.
    TrackRowId firstId_ = 1;
    mutable std::vector<int> idIndex_;
    mutable bool idIndexStale_ = false;
};

}  // namespace pulsegrid
