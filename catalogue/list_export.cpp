/*
 * Writes the track list as comma-separated text, with a header line and then one line of four
 * quoted fields per row, each ending in CR LF. `ExportText` builds the whole text in memory first.
 * `ExportList` then writes it through `QSaveFile` in one call and commits it, or cancels on any
 * shortfall.
 */
#include "catalogue/list_export.h"

#include <QSaveFile>
#include <QString>

#include "fileio/regular_file.h"

namespace pulsegrid {

namespace {

// Wraps `text` in double quotes and doubles each quote inside, so `a "b"` becomes `"a ""b"""`,
// then appends `end`.
void AppendField(std::string& out, const std::string& text, const char* end) {
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    out += end;
}

}  // namespace

std::string ExportText(const TrackList& list) {
    std::string out = "\"Title\",\"Artist\",\"BPM\",\"Filename\"\r\n";
    for (int i = 0; i < list.count(); ++i) {
        const TrackRow& row = *list.rowAt(i);
        AppendField(out, row.title, ",");
        AppendField(out, row.artist, ",");
        AppendField(out, row.bpmText, ",");
        AppendField(out, row.path, "\r\n");
    }
    return out;
}

const char* OutcomeText(ExportOutcome outcome) {
    switch (outcome) {
        case ExportOutcome::kWritten:
            return "Written";
        case ExportOutcome::kCannotOpen:
            return "Unable to open";
        case ExportOutcome::kCannotWrite:
            return "Unable to write";
    }
    // Reached only for a value outside the listed enumerators.
    return "Unknown outcome";
}

ExportResult ExportList(const TrackList& list, const std::string& path) {
    QSaveFile file(QString::fromStdString(path));
    // A read-only file is the user's choice, also for root, whom the system would let
    // replace it.
    if (path.empty() || IsReadOnlyFile(path) || !file.open(QIODevice::WriteOnly)) {
        return Failure(ExportOutcome::kCannotOpen,
                       OutcomeText(ExportOutcome::kCannotOpen) + (": " + path));
    }
    const std::string text = ExportText(list);
    const qint64 written = file.write(text.data(), static_cast<qint64>(text.size()));
    // A short write or a failed commit cancels the save, so `QSaveFile` leaves any file already at
    // `path` as it was.
    if (written != static_cast<qint64>(text.size()) || !file.commit()) {
        file.cancelWriting();
        return Failure(ExportOutcome::kCannotWrite,
                       OutcomeText(ExportOutcome::kCannotWrite) + (": " + path));
    }
    return {};
}

}  // namespace pulsegrid
