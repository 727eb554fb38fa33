// pulsegrid-scan: the tempo of MP3 files from the command line.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/batch_runner.h"
#include "catalogue/list_export.h"
#include "catalogue/track_list.h"
#include "catalogue/track_sort.h"
#include "cli/interrupt_watch.h"
#include "cli/name_list.h"
#include "cli/record_format.h"
#include "cli/scan_list.h"
#include "cli/scan_options.h"
#include "cli/scan_output.h"
#include "pulsegrid_version.h"
#include "tags/atomic_rewrite.h"

using namespace pulsegrid;
using namespace pulsegrid::cli;

namespace {

// The exit status after a signal, as shells report it.
constexpr int kSignalExitBase = 128;

// A result record may end in a NUL byte (-z), so it is written by length.
void WriteRecord(const std::string& record) {
    std::fwrite(record.data(), 1, record.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedScanOptions parsed = ParseScanOptions(args);
    if (!parsed.ok) {
        std::fprintf(stderr, "pulsegrid-scan: %s\nTry 'pulsegrid-scan --help'.\n",
                     parsed.error.c_str());
        return 2;
    }
    ScanOptions options = parsed.options;
    if (options.writeTags)
        InstallCopyCleanupOnSignals();  // Ctrl-C leaves no copy of a file being written
    if (options.help) {
        std::fputs(ScanUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("pulsegrid-scan (Pulsegrid) %s\n", PULSEGRID_VERSION);
        return 0;
    }
    // The names of --files-from follow those of the command line.
    if (!options.filesFrom.empty()) {
        const NameListStatus read =
            ReadNameList(options.filesFrom, options.nullNames, options.files);
        if (!read.ok()) {
            std::fprintf(stderr, "pulsegrid-scan: %s\n", read.message.c_str());
            return 2;
        }
    }
    if (options.format == RecordFormat::kCsv)
        WriteRecord(options.beats ? CsvBeatHeader() : CsvHeader(!options.tagsOnly));
    if (options.files.empty())  // an empty list of names: nothing to do
        return std::fflush(stdout) == 0 ? 0 : 1;

    // Ctrl+C stops the files in work within a moment; a tag being written is
    // completed first, and what is done is printed. The watcher takes the signals
    // before any handler could, so the copy cleanup above only matters if a signal
    // ever reaches the process some other way.
    BatchRunner runner;
    InterruptWatch interrupts([&](int) { runner.Stop(); });

    // The files to scan, folders expanded with -r, as rows with their tag texts.
    TrackList list;
    const bool showFolders = isatty(fileno(stderr));
    const int skippedFolders = BuildScanList(
        options.files, options.recursive, list,
        [&](const std::string& folder) {
            if (showFolders)
                std::fprintf(stderr, "\r\033[KListing %.68s", EscapeField(folder).c_str());
        },
        [&](const std::string& folder, const std::string& reason) {
            std::fprintf(stderr, "%spulsegrid-scan: %s: %s\n", showFolders ? "\r\033[K" : "",
                         EscapeField(folder).c_str(), reason.c_str());
        });
    if (showFolders && options.recursive)
        std::fputs("\r\033[K", stderr);
    if (interrupts.signal())
        return kSignalExitBase + interrupts.signal();
    std::vector<BatchItem> items;
    items.reserve(list.count());
    for (int i = 0; i < list.count(); ++i)
        items.push_back({list.rowId(i), list.text(i, kPathColumn), std::nullopt});

    // With --sort the lines wait until every file is done.
    const bool sorted = options.sortColumn >= 0;
    std::unordered_map<TrackRowId, FileResult> results;
    bool anyFailed = false;
    std::size_t completed = 0;
    ProgressLine progress(stderr, items.size());
    BatchOptions batch;
    batch.jobs = EffectiveJobs(options);
    batch.order = ResultOrder::kInputOrder;
    batch.scan = !options.tagsOnly;
    batch.time = options.time;
    batch.detector = options.detector;
    batch.beats = options.beats;
    auto output = [&options](const FileResult& result) {
        return options.beats ? FormatBeatRecords(result, options.format, options.zeroTerminated)
                             : FormatRecord(result, options.format, options.zeroTerminated);
    };
    BatchCallbacks callbacks;
    callbacks.onResult = [&](const FileResult& done, std::size_t finished, std::size_t total) {
        FileResult result = done;
        if (options.writeTags)
            StoreScannedTempo(result, options.dotsInTag);
        if (result.status.outcome != ScanOutcome::kStopped)
            ++completed;
        list.setTextById(result.id, kBpmColumn, result.bpmText);
        progress.Clear();
        if (sorted) {
            results.emplace(result.id, result);
        } else {
            WriteRecord(output(result));
            std::fflush(stdout);
        }
        std::fputs(FormatMessageLine(result).c_str(), stderr);
        anyFailed = anyFailed || result.failed() || result.tagWriteFailed;
        if (finished < total)
            progress.Update(finished, items[finished].path);
    };
    runner.Start(items, batch, std::move(callbacks));
    runner.Wait();

    if (sorted) {
        SortByColumn(list, options.sortColumn);
        for (int i = 0; i < list.count(); ++i) {
            const auto found = results.find(list.rowId(i));
            if (found != results.end())
                WriteRecord(output(found->second));
        }
    }
    progress.Clear();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("pulsegrid-scan: cannot write the results\n", stderr);
        return 1;
    }
    if (const int signal = interrupts.signal()) {
        std::fprintf(stderr, "pulsegrid-scan: interrupted after %zu of %zu files\n", completed,
                     items.size());
        return kSignalExitBase + signal;
    }
    if (!options.exportPath.empty()) {
        const ExportResult exported = ExportList(list, options.exportPath);
        if (!exported.ok()) {
            std::fprintf(stderr, "pulsegrid-scan: %s\n", exported.message.c_str());
            return 1;
        }
    }
    return anyFailed || skippedFolders > 0 ? 1 : 0;
}
