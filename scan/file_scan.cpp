#include "scan/file_scan.h"

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "fileio/regular_file.h"
#include "scan/decoder.h"
#include "scan/mp3_name.h"

namespace pulsegrid {

namespace {

constexpr uint64_t kFramesPerSecond = 44100;
constexpr int kCounterInterval = 100;
// A decoder that asks to be called again this many times in a row without delivering
// anything is taken as stuck.
constexpr int kMaxRetriesInARow = 10000;
// Buffers decoded ahead of the detector: enough to ride out the detector's uneven
// pace (it works in blocks), small enough to stay in the cache.
constexpr std::size_t kRingSlots = 16;

// Deletes the decoder on every way out of the scan.
struct DecoderGuard {
    Decoder* decoder = nullptr;
    ~DecoderGuard() {
        if (decoder)
            decoder_delete(decoder);
    }
};

ScanStatus OpenDecoder(int fd, DecoderGuard& guard) {
    if (decoder_new(&guard.decoder) != kDecoderSuccess)
        return Failure(ScanOutcome::kDecoderError, "the decoder cannot be created");
    Decoder* decoder = guard.decoder;
    DecoderModule codec;
    DecoderModule input;
    mpeg_codec_module_register(&codec);
    decoder_codec_module_register(decoder, &codec);
    file_input_module_register(&input);
    decoder_input_module_register(decoder, &input);
    if (decoder_input_new_fd(decoder, fd, kDecoderAnyInputModule) != kDecoderSuccess ||
        decoder_input_open(decoder) != kDecoderSuccess) {
        return Failure(ScanOutcome::kDecoderError, "the decoder cannot open the stream");
    }
    return {};
}

// Why the decode calls ended.
enum class DecodeEnd {
    kEndOfStream,
    kLimitReached,
    kStopped,
    kDecodeError,  // the decoder failed, or kept asking to be called again
    kRateChanged,  // the decoder delivers another rate than the stream information said
};

// Runs the decode calls of one scan: the scan-time limit, the sample counter and the
// stop request are applied here, and every non-empty buffer goes to `deliver`, which
// returns false to end the decoding.
template <typename Deliver>
DecodeEnd DecodeBuffers(Decoder* decoder, const StreamInfo& info, const FileScanOptions& options,
                        uint64_t& sampleTotal, Deliver&& deliver) {
    const bool entireFile = options.time == ScanTime::kEntireFile;
    const uint64_t limit = ScanLimitFrames(options.time);
    int calls = 0;
    int retries = 0;
    for (;;) {
        if (options.stop.stop_requested())
            return DecodeEnd::kStopped;
        const int result = decoder_decode(decoder, nullptr);
        if (result == kDecoderNewFormat || result == kDecoderNeedMore) {
            if (++retries > kMaxRetriesInARow)
                return DecodeEnd::kDecodeError;
            continue;
        }
        if (result == kDecoderEndOfStream)
            return DecodeEnd::kEndOfStream;
        if (result != kDecoderSuccess)
            return DecodeEnd::kDecodeError;
        retries = 0;
        const DecoderOutputBuffer& buffer = *decoder_output_buffer(decoder);
        // The reader and the decoder judge the stream separately; never read the buffer
        // with a channel count it does not have, and stop at a rate the detector was not
        // set up for.
        if (buffer.frames > 0 && buffer.sampleRate != info.sampleRate)
            return DecodeEnd::kRateChanged;
        if (buffer.frames > static_cast<std::size_t>(INT_MAX))
            return DecodeEnd::kDecodeError;
        if (buffer.frames > 0) {
            if (!deliver(buffer))
                return DecodeEnd::kDecodeError;
            sampleTotal += buffer.frames;
        }
        if (calls >= kCounterInterval) {
            if (options.onProgress)
                options.onProgress(sampleTotal);
            calls = 0;
        }
        ++calls;
        if (!entireFile && sampleTotal >= limit)
            return DecodeEnd::kLimitReached;
    }
}

// The buffers decoded ahead of the detector: one thread fills slots in order, the
// other empties them in the same order. A side is woken only when it waits: the reader
// as soon as a slot is filled, the writer, which is ahead, only once half the ring is
// free again, so that the two threads hand over batches of buffers and not every
// single one with a sleep and a wake.
class PcmRing {
public:
    struct Slot {
        std::vector<float> samples;
        std::size_t frames = 0;
    };

    PcmRing() : slots_(kRingSlots) {}

    // The slot to fill next, once one is free; nullptr when the reader has quit.
    Slot* Claim() {
        std::unique_lock lock(mutex_);
        if (!quit_ && Filled() == slots_.size()) {
            writerWaits_ = true;
            changed_.wait(lock, [&] { return quit_ || Filled() <= kRefillAt; });
            writerWaits_ = false;
        }
        return quit_ ? nullptr : &slots_[published_ % slots_.size()];
    }
    void Publish() {
        std::lock_guard lock(mutex_);
        ++published_;
        if (readerWaits_)
            changed_.notify_all();
    }
    // No more slots will come.
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // The next filled slot; nullptr once the writer has closed and all are read.
    Slot* Next() {
        std::unique_lock lock(mutex_);
        if (!closed_ && Filled() == 0) {
            readerWaits_ = true;
            changed_.wait(lock, [&] { return closed_ || Filled() > 0; });
            readerWaits_ = false;
        }
        return Filled() > 0 ? &slots_[released_ % slots_.size()] : nullptr;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        ++released_;
        if (writerWaits_ && Filled() <= kRefillAt)
            changed_.notify_all();
    }
    // The reader stops reading; the writer is told at its next Claim.
    void Quit() {
        std::lock_guard lock(mutex_);
        quit_ = true;
        changed_.notify_all();
    }

private:
    // A writer that found the ring full goes on once no more than this many slots
    // are filled.
    static constexpr std::size_t kRefillAt = kRingSlots / 2;

    std::size_t Filled() const { return published_ - released_; }

    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t published_ = 0;
    std::size_t released_ = 0;
    bool closed_ = false;
    bool quit_ = false;
    bool writerWaits_ = false;
    bool readerWaits_ = false;
};

// Decodes on this thread and feeds the detector between decode calls.
DecodeEnd DecodeAndDetect(Decoder* decoder, const StreamInfo& info, const FileScanOptions& options,
                          TempoSink& sink, uint64_t& sampleTotal) {
    std::vector<float> samples;
    return DecodeBuffers(decoder, info, options, sampleTotal,
                         [&](const DecoderOutputBuffer& buffer) {
                             ConvertPcmToFloat(buffer.pcmSamples, buffer.frames, buffer.channels,
                                               sink.channels(), samples);
                             sink.Feed(samples.data(), buffer.frames);
                             return true;
                         });
}

// Decodes on a second thread into the ring while this thread feeds the detector.
DecodeEnd DecodeAheadAndDetect(Decoder* decoder, const StreamInfo& info,
                               const FileScanOptions& options, TempoSink& sink,
                               uint64_t& sampleTotal) {
    PcmRing ring;
    DecodeEnd end = DecodeEnd::kEndOfStream;
    std::exception_ptr decodeFailure;
    const int channels = sink.channels();
    std::thread decoding([&] {
        try {
            end = DecodeBuffers(decoder, info, options, sampleTotal,
                                [&](const DecoderOutputBuffer& buffer) {
                                    PcmRing::Slot* slot = ring.Claim();
                                    if (!slot)
                                        return false;
                                    ConvertPcmToFloat(buffer.pcmSamples, buffer.frames,
                                                      buffer.channels, channels, slot->samples);
                                    slot->frames = buffer.frames;
                                    ring.Publish();
                                    return true;
                                });
        } catch (...) {
            decodeFailure = std::current_exception();  // rethrown below, reason and all
        }
        ring.Close();
    });
    try {
        while (PcmRing::Slot* slot = ring.Next()) {
            sink.Feed(slot->samples.data(), slot->frames);
            ring.Release();
        }
    } catch (...) {
        ring.Quit();
        decoding.join();
        throw;
    }
    decoding.join();
    if (decodeFailure)
        std::rethrow_exception(decodeFailure);
    return end;
}

std::string SecondsText(uint64_t frames, int sampleRate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s",
                  static_cast<double>(frames) / static_cast<double>(sampleRate));
    return text;
}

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

TempoResult ScanFileBpm(int fd, const StreamInfo& info, const FileScanOptions& options) {
    TempoResult result;
    std::unique_ptr<TempoSink> sink;
    result.status = MakeTempoSink(options.detector, info.channels, info.sampleRate, sink);
    if (!result.status.ok())
        return result;
    DecoderGuard guard;
    result.status = OpenDecoder(fd, guard);
    if (!result.status.ok())
        return result;

    const DecodeEnd end =
        options.decodeAhead
            ? DecodeAheadAndDetect(guard.decoder, info, options, *sink, result.framesDecoded)
            : DecodeAndDetect(guard.decoder, info, options, *sink, result.framesDecoded);
    decoder_delete(guard.decoder);
    guard.decoder = nullptr;

    const bool nothingDecoded = result.framesDecoded == 0;
    switch (end) {
        case DecodeEnd::kStopped:
            result.status = Failure(ScanOutcome::kStopped);
            return result;
        case DecodeEnd::kDecodeError:
            if (nothingDecoded) {
                result.status = Failure(ScanOutcome::kDecoderError);
                return result;
            }
            break;
        case DecodeEnd::kRateChanged:
            if (nothingDecoded) {
                result.status = Failure(ScanOutcome::kUnsupportedRate,
                                        "the decoder and the stream information disagree on "
                                        "the sample rate");
                return result;
            }
            break;
        case DecodeEnd::kEndOfStream:
        case DecodeEnd::kLimitReached:
            break;
    }

    // What was decoded gives the tempo, also when the decoding broke off.
    result.bpm = sink->Tempo();
    if (result.bpm > 0.0f) {
        result.status = {};
        if (options.beats)
            result.beats = sink->Beats();
    } else if (end == DecodeEnd::kDecodeError) {
        result.bpm = 0.0f;
        result.status =
            Failure(ScanOutcome::kDecoderError,
                    "decoding failed after " + SecondsText(result.framesDecoded, info.sampleRate) +
                        ", and no tempo was found before");
    } else {
        result.bpm = 0.0f;
        result.status = Failure(ScanOutcome::kNoTempo);
    }
    return result;
}

TempoResult ScanFile(const std::string& path, StreamInfo& info, const FileScanOptions& options) {
    TempoResult result;
    if (!HasMp3Name(path)) {
        result.status =
            Failure(ScanOutcome::kNotMp3, "not an MP3 file (the name does not end in mp3)");
        return result;
    }
    UniqueFd fd;
    const FileStatus opened = OpenRegularFile(path, fd);
    if (!opened.ok()) {
        result.status = Failure(ScanOutcome::kUnreadable, opened.message);
        return result;
    }
    result.status = ReadStreamInfo(fd.get(), info);
    if (!result.status.ok())
        return result;
    return ScanFileBpm(fd.get(), info, options);
}

}  // namespace pulsegrid
