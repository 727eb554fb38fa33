#include "scan/file_scan.h"

#include <BPMDetect.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <memory>

#include "scan/decoder.h"

namespace pulsegrid {

namespace {

constexpr uint64_t kFramesPerSecond = 44100;
constexpr int kCounterInterval = 100;
// A decoder that asks to be called again this many times in a row without delivering
// anything is taken as stuck.
constexpr int kMaxRetriesInARow = 10000;

// Deletes the decoder on every way out of the scan.
struct DecoderGuard {
    Decoder* decoder = nullptr;
    ~DecoderGuard() {
        if (decoder)
            decoder_delete(decoder);
    }
};

}  // namespace

uint64_t ScanLimitFrames(ScanTime time) {
    switch (time) {
        case ScanTime::k30Seconds:
            return 30 * kFramesPerSecond;
        case ScanTime::k60Seconds:
            return 60 * kFramesPerSecond;
        case ScanTime::kNone:
        case ScanTime::kEntireFile:
            break;
    }
    return 0;
}

std::string SampleCounterText(uint64_t sampleTotal) {
    char text[32];
    std::snprintf(text, sizeof text, " %llu k",
                  static_cast<unsigned long long>(sampleTotal / 1000));
    return text;
}

void ConvertPcmToFloat(const int16_t* pcm, std::size_t frames, int inChannels, int outChannels,
                       std::vector<float>& out) {
    constexpr float kScale = 1.0f / 32768.0f;
    const std::size_t count = frames * static_cast<std::size_t>(outChannels);
    if (out.size() < count)
        out.resize(count);
    float* dest = out.data();
    if (inChannels == outChannels) {
        for (std::size_t i = 0; i < count; ++i)
            dest[i] = pcm[i] * kScale;
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        const int16_t* in = pcm + f * inChannels;
        float value;
        if (inChannels == 1) {
            value = in[0] * kScale;
        } else {
            int sum = 0;
            for (int c = 0; c < inChannels; ++c)
                sum += in[c];
            value = static_cast<float>(sum) * kScale / static_cast<float>(inChannels);
        }
        for (int c = 0; c < outChannels; ++c)
            dest[f * outChannels + c] = value;
    }
}

float ScanFileBpm(const std::string& path, StreamInfo& info, ScanTime time,
                  const SampleCounterCallback& onSampleCounter) {
    DecoderGuard guard;
    if (decoder_new(&guard.decoder) != kDecoderSuccess)
        return 0.0f;
    Decoder* decoder = guard.decoder;
    const bool entireFile = time == ScanTime::kEntireFile;
    const uint64_t limit = ScanLimitFrames(time);

    DecoderModule codec;
    DecoderModule input;
    mpeg_codec_module_register(&codec);
    decoder_codec_module_register(decoder, &codec);
    file_input_module_register(&input);
    decoder_input_module_register(decoder, &input);
    if (decoder_input_new(decoder, path.c_str(), kDecoderAnyInputModule) != kDecoderSuccess ||
        decoder_input_open(decoder) != kDecoderSuccess) {
        return 0.0f;
    }

    if (!ReadStreamInfo(path, info) || info.sampleRate <= 0 || info.channels <= 0)
        return 0.0f;

    std::unique_ptr<soundtouch::BPMDetect> detector;
    try {
        detector = std::make_unique<soundtouch::BPMDetect>(info.channels, info.sampleRate);
    } catch (const std::exception&) {
        return 0.0f;  // e.g. a sample rate the detector does not support
    }

    std::vector<float> samples;
    uint64_t sampleTotal = 0;
    int calls = 0;
    int retries = 0;
    for (;;) {
        const int result = decoder_decode(decoder, nullptr);
        if (result == kDecoderNewFormat || result == kDecoderNeedMore) {
            if (++retries > kMaxRetriesInARow)
                break;
            continue;
        }
        if (result != kDecoderSuccess)
            break;  // end of stream or a decoding error
        retries = 0;
        const DecoderOutputBuffer* buffer = decoder_output_buffer(decoder);
        // The reader and the decoder judge the stream separately; never read the buffer
        // with a channel count it does not have, and stop at a rate the detector was not
        // set up for.
        if (buffer->frames > 0 && buffer->sampleRate != info.sampleRate)
            break;
        if (buffer->frames > static_cast<std::size_t>(INT_MAX))
            break;
        if (buffer->frames > 0) {
            ConvertPcmToFloat(buffer->pcmSamples, buffer->frames, buffer->channels, info.channels,
                              samples);
            detector->inputSamples(samples.data(), static_cast<int>(buffer->frames));
            sampleTotal += buffer->frames;
        }
        if (calls >= kCounterInterval) {
            if (onSampleCounter)
                onSampleCounter(SampleCounterText(sampleTotal));
            calls = 0;
        }
        ++calls;
        if (!entireFile && sampleTotal >= limit)
            break;
    }

    decoder_delete(decoder);
    guard.decoder = nullptr;
    return detector->getBpm();
}

}  // namespace pulsegrid
