/*
 * Keeps a QTableView's selection and current row in step with each TrackRow's selected and focused
 * flags, in both directions. Flag changes reported by the list arrive through dataChanged and are
 * copied into the view by followModel, one selection range per run of selected rows. Changes the
 * user makes in the view reach the flags through followView and followCurrent. The syncing_ flag,
 * set through SyncGuard, makes each direction ignore the echo its own writes cause in the other. A
 * sort is framed by beginReorder and endReorder so that the view's selection is rebuilt from the
 * flags afterwards.
 */
#include "app/track_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace pulsegrid {

namespace {

// Added to each header text's width for the column's start width.
constexpr int kColumnExtra[kTrackColumnCount] = {115, 115, 70, 300};

// Sets the flag for one scope and puts back its earlier value, not plain false, so that nested
// guards leave it set until the outermost one ends.
class SyncGuard {
public:
    explicit SyncGuard(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~SyncGuard() { flag_ = was_; }

private:
    bool& flag_;
    bool was_;
};

}  // namespace

TrackListView::TrackListView(TrackList* list, QWidget* parent) : QTableView(parent), list_(list) {
    setModel(list);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row gets the same fixed height, one font line plus 4 pixels, which lets the view place
    // rows without asking each row's size.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // The selection stays visible while the list has no focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);

    connect(list, &TrackList::dataChanged, this,
            [this](const QModelIndex& tl, const QModelIndex& br, const QList<int>& roles) {
                // An empty role list means every role may have changed, so it is treated like a
                // change of the selected flag.
                if (roles.isEmpty() || roles.contains(TrackList::SelectedRole))
                    followModel(tl.row(), br.row());
            });
    connect(list, &TrackList::ensureVisibleRequested, this,
            [this](int row) { scrollTo(list_->index(row, 0)); });
    connect(list, &TrackList::redrawRequested, this, [this](int row) {
        const QModelIndex first = list_->index(row, 0);
        // The rectangle spans the viewport's full width, so every column of the row is redrawn;
        // repaint draws it at once, and only when some of it is on screen.
        const QRect r(0, visualRect(first).y(), viewport()->width(), rowHeight(row));
        if (r.intersects(viewport()->rect()))
            viewport()->repaint(r);
    });
    connect(list, &TrackList::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TrackListView::followView);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { followCurrent(current); });
}

void TrackListView::setDefaultColumnWidths() {
    for (int c = 0; c < kTrackColumnCount; ++c) {
        const QString header = QString::fromStdString(list_->columnHeader(c));
        setColumnWidth(c, fontMetrics().horizontalAdvance(header) + kColumnExtra[c]);
    }
}

void TrackListView::beginReorder() {
    // The guard stops followView from writing the cleared selection back into the flags, which
    // must survive the reorder.
    SyncGuard guard(syncing_);
    selectionModel()->clear();
}

void TrackListView::endReorder() {
    // The range covers every row, so followModel replaces the whole selection with ClearAndSelect;
    // on an empty list last is -1 and nothing happens.
    followModel(0, list_->count() - 1);
}

// Flags -> view, for rows first..last: the selection in runs of selected rows, the
// current row where the focus mark is.
void TrackListView::followModel(int first, int last) {
    // Returns when the view itself is writing the flags (an echo of followView or followCurrent)
    // or when the range is empty.
    if (syncing_ || first < 0 || last < first)
        return;
    SyncGuard guard(syncing_);
    const int columns = list_->columnCount();
    if (columns == 0)
        return;
    QItemSelection selection;
    int focused = -1;
    for (int row = first; row <= last;) {
        const TrackRow* r = list_->rowAt(row);
        if (!r)
            break;
        if (r->focused)
            focused = row;
        if (!r->selected) {
            ++row;
            continue;
        }
        int end = row;
        // Extends the run while the next row is also selected; a focused row inside the run still
        // becomes the current row.
        while (end + 1 <= last && list_->rowAt(end + 1)->selected) {
            ++end;
            if (list_->rowAt(end)->focused)
                focused = end;
        }
        // For example, with rows 2, 3, 4 and 6 selected in the range 0..7, two ranges are added:
        // rows 2 to 4 and row 6, each across every column.
        selection.select(list_->index(row, 0), list_->index(end, columns - 1));
        row = end + 1;
    }
    QItemSelectionModel* sm = selectionModel();
    // When the range is the whole list, one call replaces the selection; otherwise only the rows
    // in the range are cleared and reselected, and the view's selection outside them is kept.
    if (first == 0 && last == list_->count() - 1) {
        sm->select(selection, QItemSelectionModel::ClearAndSelect);
    } else {
        sm->select(QItemSelection(list_->index(first, 0), list_->index(last, columns - 1)),
                   QItemSelectionModel::Deselect);
        sm->select(selection, QItemSelectionModel::Select);
    }
    const QModelIndex current = sm->currentIndex();
    if (focused >= 0) {
        // Keeps the current column when there is one, so moving the focus mark does not jump the
        // caret to the first column.
        sm->setCurrentIndex(list_->index(focused, current.isValid() ? current.column() : 0),
                            QItemSelectionModel::NoUpdate);
    } else if (current.isValid() && current.row() >= first && current.row() <= last) {
        // No row in the range holds the focus flag, so a current row inside the range is dropped;
        // one outside the range is left alone.
        sm->clearCurrentIndex();
    }
}

// View -> flags: the rows the user selected or deselected.
void TrackListView::followView(const QItemSelection& selected, const QItemSelection& deselected) {
    if (syncing_)
        return;
    SyncGuard guard(syncing_);
    const int current = selectionModel()->currentIndex().row();
    const QItemSelection all = selectionModel()->selection();
    // The Ctrl+A case: nothing deselected and one range spanning row 0 to the last row.
    if (deselected.isEmpty() && all.size() == 1 && all.first().top() == 0 &&
        all.first().bottom() == list_->count() - 1) {
        // Every row selected (Ctrl+A): one step.
        list_->setStateAll(true, false);
        // After the bulk call, the current row's flags are set again with the focus on it.
        if (current >= 0)
            list_->setState(current, true, true);
    } else {
        for (const QItemSelectionRange& range : deselected)
            for (int row = range.top(); row <= range.bottom(); ++row)
                list_->setState(row, selectionModel()->isRowSelected(row), row == current);
        for (const QItemSelectionRange& range : selected)
            for (int row = range.top(); row <= range.bottom(); ++row)
                list_->setState(row, true, row == current);
    }
    // Emitted while the guard is still held, so flag changes made by listeners do not reach
    // followModel and overwrite the view.
    emit userSelectionChanged();
}

void TrackListView::followCurrent(const QModelIndex& current) {
    if (syncing_ || !current.isValid())
        return;
    SyncGuard guard(syncing_);
    const TrackRow* r = list_->rowAt(current.row());
    // Moves the focus flag to the new current row and keeps its selected flag; a row that is
    // already focused is left alone.
    if (r && !r->focused)
        list_->setState(current.row(), r->selected, true);
}

void TrackListView::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 and the menu key ask for the menu on the list. The toolkit turns an
    // unhandled menu key into a menu request on some platforms only; taking it here
    // gives one menu everywhere.
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        // On the current row, else at the top left of the rows (viewport coordinates, as
        // customContextMenuRequested gives them).
        const QRect current = visualRect(currentIndex());
        // For example, if the current row is scrolled out of sight, the menu is requested at (0,
        // 0) instead of off screen.
        const QPoint at = current.isValid() && viewport()->rect().intersects(current)
                              ? current.center()
                              : QPoint(0, 0);
        emit customContextMenuRequested(at);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool TrackListView::viewportEvent(QEvent* event) {
    const bool handled = QTableView::viewportEvent(event);
    // Emitted for every release, after the table has handled the event, whether or not a row was
    // hit; the base class's result is passed on unchanged.
    if (event->type() == QEvent::MouseButtonRelease)
        emit clicked();
    return handled;
}

}  // namespace pulsegrid
