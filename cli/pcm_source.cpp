/*
 * Turns a sound file into pieces of interleaved float samples on the 16-bit scale, behind one
 * PcmSource interface. OpenPcmSource first checks that the file opens at all, then tries
 * libsndfile. A file libsndfile opens as anything but MPEG becomes a SndfileSource. MPEG files,
 * and files libsndfile rejects, go to an Mp3Source built on the decoder binding. Both sources
 * report rate and channels, then hand out pieces through Next until it returns false; an Mp3Source
 * decodes its first piece while opening to learn the format, and hands that piece out on the first
 * Next call.
 */
#include "cli/pcm_source.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "scan/decoder.h"

namespace pulsegrid {

namespace {

// libsndfile delivers integer samples scaled to +-1.0; this brings them back to the
// 16-bit scale exactly (-32768 stays -32768).
constexpr float kSixteenBitScale = 32768.0f;
// Upper bound on frames per piece; with few channels this, not the byte limit, decides the piece
// size.
constexpr std::size_t kPieceFrames = 4096;
// A header may claim hundreds of channels: pieces stay below this many bytes.
constexpr std::size_t kMaxPieceBytes = 1 << 20;

// Owns the SNDFILE handle and closes it in its destructor, so each handle must go to exactly one
// source.
class SndfileSource : public PcmSource {
public:
    SndfileSource(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
    ~SndfileSource() override { sf_close(file_); }

    int sampleRate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }

    bool Next(std::vector<float>* samples, std::string* error) override {
        error->clear();
        const std::size_t channels = static_cast<std::size_t>(info_.channels);
        // Example: 2 channels give 1048576 / 4 / 2 = 131072 frames, clamped to 4096; 300 channels
        // give 873 frames, 1,047,600 bytes.
        const std::size_t frames =
            std::clamp<std::size_t>(kMaxPieceBytes / sizeof(float) / channels, 1, kPieceFrames);
        samples->resize(frames * channels);
        const sf_count_t got = sf_readf_float(file_, samples->data(), frames);
        // A negative or zero count leaves the vector empty rather than sized for a piece that was
        // not read.
        samples->resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * channels);
        // Zero frames means either the end or a failure; sf_error separates the two, so the end
        // leaves error empty.
        if (got <= 0) {
            if (sf_error(file_) != SF_ERR_NO_ERROR)
                *error = sf_strerror(file_);
            return false;
        }
        // Example: -1.0 becomes -32768 and 0.5 becomes 16384.
        for (float& s : *samples)
            s *= kSixteenBitScale;
        return true;
    }

private:
    SNDFILE* file_;
    SF_INFO info_;
};

constexpr const char* kNotMp3 = "not a readable MP3 file";

// Owns a Decoder set up in Open; Next may be called only after Open returned true.
class Mp3Source : public PcmSource {
public:
    ~Mp3Source() override {
        if (decoder_)
            decoder_delete(decoder_);
    }

    bool Open(const std::string& path, std::string* error) {
        DecoderModule codec, input;
        // Each step needs the one before: codec and input modules are registered on the decoder
        // before an input is created, and the first failure stops the chain.
        if (decoder_new(&decoder_) != kDecoderSuccess ||
            mpeg_codec_module_register(&codec) != kDecoderSuccess ||
            decoder_codec_module_register(decoder_, &codec) != kDecoderSuccess ||
            file_input_module_register(&input) != kDecoderSuccess ||
            decoder_input_module_register(decoder_, &input) != kDecoderSuccess) {
            *error = "cannot set up the MP3 decoder";
            return false;
        }
        if (decoder_input_new(decoder_, path.c_str(), kDecoderAnyInputModule) != kDecoderSuccess ||
            decoder_input_open(decoder_) != kDecoderSuccess) {
            *error = kNotMp3;
            return false;
        }
        // The first piece tells the format.
        if (!Decode(error)) {
            if (error->empty())
                *error = "no audio in the MP3 file";
            return false;
        }
        // Marks that the decoder's output buffer still holds the piece just decoded, so the next
        // Next returns it instead of decoding past it.
        pending_ = true;
        return true;
    }

    int sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }

    bool Next(std::vector<float>* samples, std::string* error) override {
        error->clear();
        if (!pending_ && !Decode(error))
            return false;
        pending_ = false;
        const DecoderOutputBuffer* out = decoder_output_buffer(decoder_);
        // Copies frames × channels samples out of the decoder's buffer, which the next decode
        // overwrites.
        samples->assign(out->pcmSamples, out->pcmSamples + out->frames * out->channels);
        return true;
    }

private:
    // Decodes the next piece with samples. False at the end (error empty) or on error.
    bool Decode(std::string* error) {
        for (;;) {
            const int rc = decoder_decode(decoder_, nullptr);
            // A format change or a request for more input yields no samples, so decoding simply
            // goes on.
            if (rc == kDecoderNewFormat || rc == kDecoderNeedMore)
                continue;
            if (rc == kDecoderEndOfStream)
                return false;
            if (rc != kDecoderSuccess) {
                *error = "MP3 decoding failed (code " + std::to_string(rc) + ")";
                return false;
            }
            const DecoderOutputBuffer* out = decoder_output_buffer(decoder_);
            // A successful call without frames has nothing to hand out; only a piece with frames
            // ends the loop and updates rate and channels.
            if (out->frames == 0)
                continue;
            rate_ = out->sampleRate;
            channels_ = out->channels;
            return true;
        }
    }

    Decoder* decoder_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    bool pending_ = false;
};

}  // namespace

std::unique_ptr<PcmSource> OpenPcmSource(const std::string& path, std::string* error) {
    // The plain fopen tells a missing or unreadable file apart from one neither reader
    // understands, and supplies errno's reason.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    SF_INFO info{};
    std::string sndfileError;
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
        // libsndfile may read MPEG too; such a file is closed again so that MP3 always goes
        // through Mp3Source.
        if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG)
            return std::make_unique<SndfileSource>(file, info);
        sf_close(file);
    } else {
        // With a null handle sf_strerror reports why the last sf_open failed; it is kept so both
        // readers' failures can be named.
        sndfileError = sf_strerror(nullptr);
    }
    auto mp3 = std::make_unique<Mp3Source>();
    std::string mp3Error;
    if (mp3->Open(path, &mp3Error))
        return mp3;
    // The combined message appears only when libsndfile failed and the decoder could not even open
    // the file; an error from later decoding is reported alone.
    if (!sndfileError.empty() && mp3Error == kNotMp3) {
        *error = path + " is neither a sound file that libsndfile reads (" + sndfileError +
                 ") nor a readable MP3 file";
    } else {
        *error = path + ": " + mp3Error;
    }
    return nullptr;
}

}  // namespace pulsegrid
