// The track list's table: a view over the TrackList whose selection and current row
// are the rows' selected and focused flags, kept the same both ways. A click or a
// key changes the flags; Select All, quick find and the loops change the flags and
// the view follows, in runs of rows rather than a call per row, so marking 100,000
// rows is one step.
#pragma once

#include <QTableView>

#include "catalogue/track_list.h"

namespace pulsegrid {

class TrackListView : public QTableView {
    Q_OBJECT

public:
    TrackListView(TrackList* list, QWidget* parent = nullptr);

    // Column widths from the header texts in the list's font: + 115, 115, 70, 300.
    void setDefaultColumnWidths();

    // Around a change that reorders every row (a sort): the view drops its own
    // selection first and takes it back from the flags afterwards, instead of
    // carrying one saved index per selected cell through the reorder.
    void beginReorder();
    void endReorder();

signals:
    // A mouse button was released over the rows (also over the empty space below).
    void clicked();
    // The user changed the selection (mouse or keyboard).
    void userSelectionChanged();

protected:
    bool viewportEvent(QEvent* event) override;
    // Shift+F10 and the menu key ask for the context menu.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void followModel(int first, int last);
    void followView(const QItemSelection& selected, const QItemSelection& deselected);
    void followCurrent(const QModelIndex& current);

    TrackList* list_;
    bool syncing_ = false;
};

}  // namespace pulsegrid
