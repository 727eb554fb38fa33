#include "catalogue/quick_find.h"

namespace pulsegrid {

namespace {

// Title, artist and path of a row (the tempo is not searched), lower case.
QString FindText(const TrackRow& row) {
    QString text = QString::fromStdString(row.title);
    text += QLatin1Char(' ');
    text += QString::fromStdString(row.artist);
    text += QLatin1Char(' ');
    text += QString::fromStdString(row.path);
    return text.toLower();
}

}  // namespace

int QuickFind::find(TrackList& list, const std::string& typed) {
    const QString needle = QString::fromStdString(typed).toLower();
    if (needle.isEmpty())
        return -1;
    list.setStateAll(false, false);
    lastFoundRow_ = 0;
    return searchFrom(list, 0, needle);
}

int QuickFind::findNext(TrackList& list) {
    if (lastFindText_.isEmpty())
        return -1;
    list.setStateAll(false, false);
    return searchFrom(list, lastFoundRow_ + 1, lastFindText_);
}

int QuickFind::searchFrom(TrackList& list, int first, const QString& needle) {
    for (int i = first; i < list.count(); ++i) {
        if (!FindText(*list.rowAt(i)).contains(needle))
            continue;
        list.ensureVisible(i);
        list.requestFocus();
        list.setState(i, true, true);
        lastFindText_ = needle;
        lastFoundRow_ = i;
        list.refreshCountsLine();
        return i;
    }
    return -1;
}

}  // namespace pulsegrid
