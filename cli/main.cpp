// pulsegrid-scan: the tempo of MP3 files from the command line.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/list_export.h"
#include "catalogue/track_list.h"
#include "catalogue/track_sort.h"
#include "cli/scan_list.h"

#include "cli/scan_options.h"
#include "cli/scan_output.h"
#include "cli/scan_runner.h"
#include "tags/atomic_rewrite.h"

using namespace pulsegrid;
using namespace pulsegrid::cli;

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedScanOptions parsed = ParseScanOptions(args);
    if (!parsed.ok) {
        std::fprintf(stderr, "pulsegrid-scan: %s\nTry 'pulsegrid-scan --help'.\n",
                     parsed.error.c_str());
        return 2;
    }
    const ScanOptions& options = parsed.options;
    if (options.writeTags)
        InstallCopyCleanupOnSignals();  // Ctrl-C leaves no copy of a file being written
    if (options.help) {
        std::fputs(ScanUsage().c_str(), stdout);
        return 0;
    }

    // The files to scan, folders expanded with -r, as rows with their tag texts.
    TrackList list;
    const bool showFolders = isatty(fileno(stderr));
    BuildScanList(options.files, options.recursive, list, [&](const std::string& folder) {
        if (showFolders)
            std::fprintf(stderr, "\r\033[KListing %.68s", folder.c_str());
    });
    if (showFolders && options.recursive)
        std::fputs("\r\033[K", stderr);
    std::vector<std::string> files;
    files.reserve(list.count());
    for (int i = 0; i < list.count(); ++i)
        files.push_back(list.text(i, kPathColumn));

    // With --sort the lines wait until every file is done.
    const bool sorted = options.sortColumn >= 0;
    std::vector<FileResult> results(sorted ? files.size() : 0);
    bool anyFailed = false;
    ProgressLine progress(stderr, files.size());
    const FileWork work{!options.tagsOnly, options.writeTags, options.dotsInTag};
    ScanFiles(files, options.time, EffectiveJobs(options), work,
              [&](std::size_t index, const FileResult& result) {
                  list.setText(static_cast<int>(index), kBpmColumn, result.bpmText);
                  progress.Clear();
                  if (sorted) {
                      results[index] = result;
                  } else {
                      std::fputs(FormatResultLine(result).c_str(), stdout);
                      std::fflush(stdout);
                  }
                  std::fputs(FormatMessageLine(result).c_str(), stderr);
                  anyFailed = anyFailed || result.failed || result.tagWriteFailed;
                  if (index + 1 < files.size()) {
                      progress.Update(index + 1, files[index + 1]);
                  }
              });
    if (sorted) {
        std::unordered_map<TrackRowId, std::size_t> resultOf;
        for (int i = 0; i < list.count(); ++i)
            resultOf[list.rowId(i)] = static_cast<std::size_t>(i);
        SortByColumn(list, options.sortColumn);
        for (int i = 0; i < list.count(); ++i)
            std::fputs(FormatResultLine(results[resultOf[list.rowId(i)]]).c_str(), stdout);
    }
    progress.Clear();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("pulsegrid-scan: cannot write the results\n", stderr);
        return 1;
    }
    if (!options.exportPath.empty()) {
        const ExportResult exported = ExportList(list, options.exportPath);
        if (!exported.ok) {
            std::fprintf(stderr, "pulsegrid-scan: %s\n", exported.error.c_str());
            return 1;
        }
    }
    return anyFailed ? 1 : 0;
}
