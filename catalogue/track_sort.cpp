/*
 * Sorts the track list by one column's text, ascending and stable. A collation sort key is built
 * once per row, the row indexes are stably sorted by comparing keys, and the resulting permutation
 * goes to TrackList::reorder in one step, so each row keeps its id through the sort.
 */
#include "catalogue/track_sort.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <numeric>
#include <vector>

namespace pulsegrid {

QLocale CollationLocale() {
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

void SortByColumn(TrackList& list, int column, const QLocale& locale) {
    if (column < 0 || column >= kTrackColumnCount)
        return;
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    // With numeric mode off, digits compare as characters, so "10" sorts before "9".
    collator.setNumericMode(false);

    // One sort key per row, so that each comparison of the sort is a plain compare.
    const int n = list.count();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i)
        keys.push_back(collator.sortKey(QString::fromStdString(list.text(i, column))));

    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return keys[a].compare(keys[b]) < 0; });
    list.reorder(order);
}

}  // namespace pulsegrid
