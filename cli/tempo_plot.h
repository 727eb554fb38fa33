// A picture of how a beat tracker followed a file: its tempo and confidence over time
// and the beats it ticked, drawn with QPainter into an SVG file (Qt's SVG generator).
// The tempo that the beat ticks themselves imply (60 / the time since the last tick)
// is drawn as dots, so a steady line with dots on it shows where the tracker locked
// and scattered dots show where it wandered.
#pragma once

#include <string>
#include <vector>

namespace pulsegrid {

struct TempoReading {
    double seconds = 0;     // stream time of the reading
    double bpm = 0;         // 0: no tempo yet
    double confidence = 0;  // 0 to 99
};

struct BeatTick {
    double seconds = 0;
    int indexInBar = 0;  // 1 to 4, 1 the downbeat; 0 when unknown
};

struct TempoPlot {
    std::string title;                   // shown at the top (the file's name)
    double seconds = 0;                  // length of the stream
    std::vector<TempoReading> readings;  // each change, in time order
    std::vector<BeatTick> beats;         // in time order
};

enum class PlotOutcome {
    kOk,
    kCannotWrite,  // the file could not be created or written
};

// Writes `plot` as an SVG picture to `path`, replacing it only once the whole picture
// is written. Needs a QGuiApplication (text is drawn with the application's fonts).
// On failure `error` tells why and an existing file at `path` is left as it was.
PlotOutcome WriteTempoPlot(const std::string& path, const TempoPlot& plot, std::string* error);

}  // namespace pulsegrid
