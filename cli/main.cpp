// pulsegrid-scan: the tempo of MP3 files from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/scan_options.h"
#include "cli/scan_output.h"
#include "cli/scan_runner.h"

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
    if (options.help) {
        std::fputs(ScanUsage().c_str(), stdout);
        return 0;
    }

    bool anyFailed = false;
    ProgressLine progress(stderr, options.files.size());
    ScanFiles(options.files, options.time, EffectiveJobs(options),
              [&](std::size_t index, const FileResult& result) {
                  progress.Clear();
                  std::fputs(FormatResultLine(result).c_str(), stdout);
                  std::fflush(stdout);
                  std::fputs(FormatMessageLine(result).c_str(), stderr);
                  anyFailed = anyFailed || result.failed;
                  if (index + 1 < options.files.size()) {
                      progress.Update(index + 1, options.files[index + 1]);
                  }
              });
    progress.Clear();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("pulsegrid-scan: cannot write the results\n", stderr);
        return 1;
    }
    return anyFailed ? 1 : 0;
}
