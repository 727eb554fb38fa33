#include "cli/scan_output.h"

#include <unistd.h>

namespace pulsegrid::cli {

namespace {

constexpr std::size_t kProgressWidth = 78;

}  // namespace

std::string FormatResultLine(const FileResult& result) {
    return result.bpmText + "\t" + result.path + "\n";
}

std::string FormatMessageLine(const FileResult& result) {
    if (result.message.empty())
        return "";
    return "pulsegrid-scan: " + result.path + ": " + result.message + "\n";
}

ProgressLine::ProgressLine(std::FILE* stream, std::size_t total)
    : stream_(stream), total_(total), enabled_(total > 1 && isatty(fileno(stream))) {}

ProgressLine::~ProgressLine() {
    Clear();
}

void ProgressLine::Update(std::size_t done, const std::string& path) {
    if (!enabled_)
        return;
    std::string line = "[" + std::to_string(done) + "/" + std::to_string(total_) + "] " + path;
    if (line.size() > kProgressWidth) {
        line = line.substr(0, kProgressWidth - 3) + "...";
    }
    std::fprintf(stream_, "\r\033[K%s", line.c_str());
    std::fflush(stream_);
    shown_ = true;
}

void ProgressLine::Clear() {
    if (!shown_)
        return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    shown_ = false;
}

}  // namespace pulsegrid::cli
