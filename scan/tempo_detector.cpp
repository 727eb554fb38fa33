/*
 * Builds the tempo detector chosen for one file's stream and maps detector values to and from
 * their short names. MakeTempoSink checks the rate and channel count, then wraps SoundTouch's
 * BPMDetect in a local sink or hands off to the metrovox and tempogram factories. Each rejection
 * comes back as kUnsupportedRate. ParseTempoDetector walks kTempoDetectors through
 * TempoDetectorName, so a detector named there is also parsed.
 */
#include "scan/tempo_detector.h"

#include <BPMDetect.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <stdexcept>
#include <string>

#include "scan/metrovox_sink.h"
#include "scan/tempogram_sink.h"
#include "tempo/tempo_estimator.h"

namespace pulsegrid {

namespace {

class SoundTouchSink : public TempoSink {
public:
    SoundTouchSink(int channels, int sampleRate)
        : detector_(channels, sampleRate), channels_(channels) {}

    int channels() const override { return channels_; }

    void Feed(const float* samples, std::size_t frames) override {
        // inputSamples counts in int.
        while (frames > 0) {
            // Feeds at most INT_MAX frames per call; the pointer moves by part times channels
            // floats because the samples are interleaved.
            const std::size_t part = frames < INT_MAX ? frames : INT_MAX;
            detector_.inputSamples(samples, static_cast<int>(part));
            samples += part * static_cast<std::size_t>(channels_);
            frames -= part;
        }
    }

    float Tempo() override { return detector_.getBpm(); }

private:
    soundtouch::BPMDetect detector_;
    int channels_;
};

}  // namespace

ScanStatus MakeTempoSink(TempoDetector detector, int channels, int sampleRate,
                         std::unique_ptr<TempoSink>& sink) {
    // Emptied first, so a failure before any sink is made leaves none behind.
    sink.reset();
    const std::string stream =
        std::to_string(sampleRate) + " Hz, " + std::to_string(channels) + " channel(s)";
    // Checked before any detector is built, for every detector.
    if (sampleRate <= 0 || channels <= 0)
        return Failure(ScanOutcome::kUnsupportedRate, "no sample rate or channel count");
    switch (detector) {
        case TempoDetector::kSoundTouch:
            try {
                sink = std::make_unique<SoundTouchSink>(channels, sampleRate);
            } catch (const std::exception& e) {
                // SoundTouch refuses rates it cannot decimate, by throwing.
                return Failure(ScanOutcome::kUnsupportedRate,
                               "the detector cannot work on " + stream + ": " + e.what());
            }
            return {};
        case TempoDetector::kMetrovox:
            return MakeMetrovoxSink(channels, sampleRate, sink);
        case TempoDetector::kTempogram:
            sink = MakeTempogramSink(channels, sampleRate);
            return {};
    }
    // Reached only for a value outside the enum, since each case returns.
    return Failure(ScanOutcome::kUnsupportedRate, "no such detector");
}

const char* TempoDetectorName(TempoDetector detector) {
    switch (detector) {
        case TempoDetector::kSoundTouch:
            return "soundtouch";
        case TempoDetector::kMetrovox:
            return "metrovox";
        case TempoDetector::kTempogram:
            return kTempogramDetectorName;
    }
    return "unknown";
}

std::optional<TempoDetector> ParseTempoDetector(std::string_view name) {
    for (TempoDetector detector : kTempoDetectors) {
        const std::string_view known = TempoDetectorName(detector);
        if (name.size() == known.size() &&
            std::equal(name.begin(), name.end(), known.begin(), [](char a, char b) {
                // Only the given name is folded to lower case, so a match needs the known name
                // spelled in lower case, as "soundtouch" and "metrovox" are.
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return detector;
        }
    }
    return std::nullopt;
}

}  // namespace pulsegrid
