#include "catalogue/quick_find.h"

namespace pulsegrid {

namespace {

// Whether a row's find text (title, a space, artist, a space, path; the tempo is not
// searched), lower-cased, contains `needle` (lower case; `needleUtf8` the same in
// UTF-8). Texts of plain ASCII are lower-cased byte by byte, which gives the same
// text as the Unicode lower-casing; others go through it.
bool RowMatches(const TrackRow& row, const QString& needle, const std::string& needleUtf8,
                std::string& buffer) {
    buffer.clear();
    buffer += row.title;
    buffer += ' ';
    buffer += row.artist;
    buffer += ' ';
    buffer += row.path;
    bool ascii = true;
    for (char& c : buffer) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        if (u >= 'A' && u <= 'Z')
            c = static_cast<char>(u + ('a' - 'A'));
    }
    if (ascii)
        return buffer.find(needleUtf8) != std::string::npos;
    QString text = QString::fromStdString(row.title);
    text += QLatin1Char(' ');
    text += QString::fromStdString(row.artist);
    text += QLatin1Char(' ');
    text += QString::fromStdString(row.path);
    return text.toLower().contains(needle);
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
    const std::string needleUtf8 = needle.toStdString();
    std::string buffer;
    for (int i = first; i < list.count(); ++i) {
        if (!RowMatches(*list.rowAt(i), needle, needleUtf8, buffer))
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
