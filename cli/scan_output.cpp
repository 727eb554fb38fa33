#include "cli/scan_output.h"

#include <unistd.h>

namespace pulsegrid::cli {

namespace {

constexpr std::size_t kProgressWidth = 78;

// A tag text as one field of a line.
std::string Field(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

}  // namespace

std::string FormatResultLine(const FileResult& result) {
    std::string line = result.scanned ? result.bpmText + "\t" : "";
    line += result.tags.bpmText + "\t" + Field(result.tags.title) + "\t" +
            Field(result.tags.artist) + "\t";
    return line + result.path + "\n";
}

std::string FormatMessageLine(const FileResult& result) {
    std::string lines;
    for (const std::string* message : {&result.status.message, &result.tagMessage}) {
        if (!message->empty())
            lines += "pulsegrid-scan: " + result.path + ": " + *message + "\n";
    }
    return lines;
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
