/*
 * Table model that holds rows as TrackRow values with numeric ids, together with selection and
 * focus flags that views read through custom roles. Ids come from nextId_, which clear() does not
 * reset, and firstId_ marks the first id of the current list. So id - firstId_ indexes idIndex_, a
 * map from id to position that is rebuilt on demand. An insert in the middle or a reorder marks
 * the map stale, while an append at the end extends it. setState and setStateAll keep
 * selectedCount_ and focusedId_ in step with the row flags.
 */
#include "catalogue/track_list.h"

#include <algorithm>
#include <numeric>

namespace pulsegrid {

namespace {

// These are copied into headers_ by setUpColumns(); until then columnCount() is 0 and
// notifyStateChanged emits nothing.
const char* const kHeaders[kTrackColumnCount] = {"Track Title", "Artist", "BPM", "Filename"};

}  // namespace

TrackList::TrackList(QObject* parent) : QAbstractTableModel(parent) {}

void TrackList::setUpColumns() {
    beginResetModel();
    headers_.assign(std::begin(kHeaders), std::end(kHeaders));
    endResetModel();
}

std::string TrackList::columnHeader(int column) const {
    if (column < 0 || column >= static_cast<int>(headers_.size()))
        return {};
    return headers_[column];
}

void TrackList::clear() {
    beginResetModel();
    rows_.clear();
    idIndex_.clear();
    idIndexStale_ = false;
    selectedCount_ = 0;
    focusedId_ = kNoTrackRow;
    // Ids keep counting across clears, so an id from the previous list is below firstId_ and
    // indexOfId returns -1 for it. This is how the scan and tag runs notice that their rows are
    // gone.
    firstId_ = nextId_;
    endResetModel();
}

int TrackList::insertRow(int position, const std::string& title) {
    const int n = count();
    if (position < 0)
        position = 0;
    // A position past the end appends, with empty artist, tempo and path; e.g. with 5 rows,
    // position 9 returns 5.
    if (position >= n)
        return appendRow(title, {}, {}, {});
    beginInsertRows(QModelIndex(), position, position);
    TrackRow row;
    row.title = title;
    row.id = nextId_++;
    rows_.insert(rows_.begin() + position, std::move(row));
    // The insert shifts every later row, so the id map is rebuilt on the next lookup.
    idIndexStale_ = true;
    endInsertRows();
    return position;
}

int TrackList::appendRow(const std::string& title, const std::string& artist,
                         const std::string& bpmText, const std::string& path) {
    const int index = count();
    beginInsertRows(QModelIndex(), index, index);
    TrackRow row;
    row.title = title;
    row.artist = artist;
    row.bpmText = bpmText;
    row.path = path;
    row.id = nextId_++;
    rows_.push_back(std::move(row));
    // Ids issued since clear() run without gaps from firstId_, so while the map is current the new
    // id's slot is index and it maps to index.
    if (!idIndexStale_)
        idIndex_.push_back(index);
    endInsertRows();
    return index;
}

std::string* TrackList::field(int row, int column) {
    if (row < 0 || row >= count())
        return nullptr;
    TrackRow& r = rows_[row];
    switch (column) {
        case kTitleColumn:
            return &r.title;
        case kArtistColumn:
            return &r.artist;
        case kBpmColumn:
            return &r.bpmText;
        case kPathColumn:
            return &r.path;
        default:
            return nullptr;
    }
}

void TrackList::setText(int row, int column, const std::string& text) {
    std::string* f = field(row, column);
    if (!f)
        return;
    *f = text;
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

std::string TrackList::text(int row, int column) const {
    // The const_cast only reuses field(); nothing is written through it.
    std::string* f = const_cast<TrackList*>(this)->field(row, column);
    return f ? *f : std::string();
}

const TrackRow* TrackList::rowAt(int row) const {
    if (row < 0 || row >= count())
        return nullptr;
    return &rows_[row];
}

int TrackList::nextSelected(int after) const {
    const int n = count();
    if (selectedCount_ == 0)
        return -1;
    // Searching from after + 1 makes -1 start at row 0; the selectedCount_ check above skips the
    // scan when nothing is selected.
    for (int i = std::max(after + 1, 0); i < n; ++i)
        if (rows_[i].selected)
            return i;
    return -1;
}

void TrackList::setState(int row, bool selected, bool focused) {
    if (row < 0 || row >= count())
        return;
    TrackRow& r = rows_[row];
    // The count changes only when the flag actually flips, so repeated calls with the same value
    // keep it correct.
    if (r.selected != selected)
        selectedCount_ += selected ? 1 : -1;
    r.selected = selected;
    // Only one row carries focus: the previous focused row is cleared and redrawn before
    // focusedId_ moves.
    if (focused && focusedId_ != r.id) {
        const int old = indexOfId(focusedId_);
        if (old >= 0) {
            rows_[old].focused = false;
            notifyStateChanged(old, old);
        }
        focusedId_ = r.id;
    } else if (!focused && focusedId_ == r.id) {
        focusedId_ = kNoTrackRow;
    }
    r.focused = focused;
    notifyStateChanged(row, row);
}

void TrackList::setStateAll(bool selected, bool focused) {
    if (rows_.empty())
        return;
    for (TrackRow& r : rows_) {
        r.selected = selected;
        r.focused = false;
    }
    selectedCount_ = selected ? count() : 0;
    focusedId_ = kNoTrackRow;
    if (focused) {
        // Marking every row in turn leaves the mark on the last one.
        rows_.back().focused = true;
        focusedId_ = rows_.back().id;
    }
    // A single dataChanged covers every row instead of one per row.
    notifyStateChanged(0, count() - 1);
}

void TrackList::selectAll() {
    emit focusRequested();
    setStateAll(true, false);
    refreshCountsLine();
}

void TrackList::selectNone() {
    emit focusRequested();
    setStateAll(false, false);
    refreshCountsLine();
}

void TrackList::sort(const std::function<bool(const TrackRow&, const TrackRow&)>& less) {
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    // The comparison reaches rows through their old positions, and rows are not moved until
    // reorder(). Because the sort is stable, rows that compare equal keep their current order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return less(rows_[a], rows_[b]); });
    reorder(order);
}

void TrackList::reorder(const std::vector<int>& order) {
    // An order of the wrong length is ignored. With order {2,0,1}, old row 2 becomes row 0 and
    // newIndexOf[2] = 0.
    if (order.size() != rows_.size())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<TrackRow> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newIndexOf(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newIndexOf[order[i]] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[order[i]]));
    }
    rows_ = std::move(sorted);
    idIndexStale_ = true;

    // Persistent indexes held by views, such as the current cell, are moved to follow their rows.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(i.isValid() && i.row() < count() ? index(newIndexOf[i.row()], i.column())
                                                   : QModelIndex());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

TrackRowId TrackList::rowId(int row) const {
    if (row < 0 || row >= count())
        return kNoTrackRow;
    return rows_[row].id;
}

void TrackList::rebuildIdIndex() const {
    idIndex_.assign(rows_.size(), -1);
    for (size_t i = 0; i < rows_.size(); ++i)
        idIndex_[rows_[i].id - firstId_] = static_cast<int>(i);
    idIndexStale_ = false;
}

int TrackList::indexOfId(TrackRowId id) const {
    // Ids below firstId_ or beyond the current rows give -1 without a rebuild.
    if (id < firstId_ || id - firstId_ >= rows_.size())
        return -1;
    if (idIndexStale_)
        rebuildIdIndex();
    return idIndex_[id - firstId_];
}

bool TrackList::setTextById(TrackRowId id, int column, const std::string& text) {
    const int row = indexOfId(id);
    if (row < 0)
        return false;
    setText(row, column, text);
    return true;
}

QString TrackList::countsLine() const {
    // e.g. " 12 files, Selected 3".
    return QString::asprintf(" %d files, Selected %d", count(), selectedCount_);
}

void TrackList::refreshCountsLine() {
    emit statusTextRequested(countsLine());
}

void TrackList::ensureVisible(int row) {
    if (row >= 0 && row < count())
        emit ensureVisibleRequested(row);
}

void TrackList::redrawRow(int row) {
    if (row < 0 || row >= count())
        return;
    // Refreshes every column of the row and separately asks for a repaint.
    emit dataChanged(index(row, 0), index(row, kTrackColumnCount - 1));
    emit redrawRequested(row);
}

void TrackList::notifyStateChanged(int first, int last) {
    if (headers_.empty())
        return;
    // Only the selection and focus roles are named, so views restyle without reading the text
    // again.
    emit dataChanged(index(first, 0), index(last, columnCount() - 1), {SelectedRole, FocusedRole});
}

int TrackList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int TrackList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant TrackList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const TrackRow& r = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(text(index.row(), index.column()));
        case SelectedRole:
            return r.selected;
        case FocusedRole:
            return r.focused;
        case RowIdRole:
            // Passed as qulonglong so the id fits a QVariant.
            return QVariant::fromValue<qulonglong>(r.id);
        default:
            return {};
    }
}

QVariant TrackList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section < 0 || section >= static_cast<int>(headers_.size()))
        return {};
    return QString::fromStdString(headers_[section]);
}

Qt::ItemFlags TrackList::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No edit flag: text changes only through setText.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace pulsegrid
