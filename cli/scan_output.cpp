/*
 * Turns each file's result into one record for standard output, turns its messages into lines for
 * standard error, and keeps a progress line on a terminal. EscapeField is the one escaping rule:
 * record fields, message paths and the progress path all go through it, except where
 * `zeroTerminated` asks for raw fields. ProgressLine is meant to be cleared before any other text
 * goes to its stream, so that the text does not end up mixed into the progress line.
 */
#include "cli/scan_output.h"

#include <unistd.h>

#include <cstdio>

namespace pulsegrid::cli {

namespace {

// A longer line is cut to its first 75 characters plus "...", so a 120-character line is shown as
// 78.
constexpr std::size_t kProgressWidth = 78;

}  // namespace

// Each character is handled on its own, so "a\b" becomes "a\\b" and a tab becomes "\t". Because
// the backslash itself is doubled, an escaped tab and a name that really holds "\t" still come out
// different.
std::string EscapeField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string FormatResultLine(const FileResult& result, bool zeroTerminated) {
    const auto field = [zeroTerminated](const std::string& text) {
        return zeroTerminated ? text : EscapeField(text);
    };
    // Only a scanned result gets the leading detector field. The stored-tempo field is always
    // present, even when it is empty.
    std::string line = result.scanned ? result.bpmText + "\t" : "";
    line += result.tags.bpmText + "\t" + field(result.tags.title) + "\t" +
            field(result.tags.artist) + "\t" + field(result.path);
    line += zeroTerminated ? '\0' : '\n';
    return line;
}

std::string FormatBeatLines(const FileResult& result, bool zeroTerminated) {
    // The path is escaped once, before the loop, and then appended to every beat record.
    const std::string path = zeroTerminated ? result.path : EscapeField(result.path);
    const char end = zeroTerminated ? '\0' : '\n';
    std::string lines;
    char place[64];
    for (const BeatMark& beat : result.beats) {
        std::snprintf(place, sizeof place, "%.3f\t%d\t%d\t", beat.seconds, beat.bar, beat.beat);
        lines += place + path;
        lines += end;
    }
    return lines;
}

std::string FormatMessageLine(const FileResult& result) {
    std::string lines;
    // The result's message comes first and the tag message second. Only the path is escaped; the
    // message text is written as it is.
    for (const std::string* message : {&result.status.message, &result.tagMessage}) {
        if (!message->empty())
            lines += "pulsegrid-scan: " + EscapeField(result.path) + ": " + *message + "\n";
    }
    return lines;
}

// Whether the line is shown is decided once, here: it needs at least two files and a terminal on
// the stream.
ProgressLine::ProgressLine(std::FILE* stream, std::size_t total)
    : stream_(stream), total_(total), enabled_(total > 1 && isatty(fileno(stream))) {}

ProgressLine::~ProgressLine() {
    // Clearing here stops the next output, such as the shell prompt, from landing after leftover
    // progress text.
    Clear();
}

void ProgressLine::Update(std::size_t done, const std::string& path) {
    if (!enabled_)
        return;
    std::string line =
        "[" + std::to_string(done) + "/" + std::to_string(total_) + "] " + EscapeField(path);
    if (line.size() > kProgressWidth) {
        line = line.substr(0, kProgressWidth - 3) + "...";
    }
    // "\r" goes back to the start of the line and "\033[K" erases to its end, so a shorter path
    // leaves nothing of the longer one before it. No newline is written, so the next Update
    // overwrites this one.
    std::fprintf(stream_, "\r\033[K%s", line.c_str());
    std::fflush(stream_);
    shown_ = true;
}

void ProgressLine::Clear() {
    // Clear does nothing when nothing is shown, so it can be called before every message without
    // sending escape codes to a stream that is not a terminal.
    if (!shown_)
        return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    shown_ = false;
}

}  // namespace pulsegrid::cli
