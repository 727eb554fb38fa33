#include "cli/pcm_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/wav_reader.h"
#include "scan/decoder.h"

namespace pulsegrid {

namespace {

class WavSource : public PcmSource {
public:
    bool Open(const std::string& path, std::string* error) { return wav_.Open(path, error); }
    int sampleRate() const override { return wav_.sampleRate(); }
    int channels() const override { return wav_.channels(); }
    bool Next(std::vector<int16_t>* samples, std::string* error) override {
        return wav_.Read(4096, samples, error);
    }

private:
    WavReader wav_;
};

class Mp3Source : public PcmSource {
public:
    ~Mp3Source() override {
        if (decoder_)
            decoder_delete(decoder_);
    }

    bool Open(const std::string& path, std::string* error) {
        DecoderModule codec, input;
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
            *error = path + " is neither a WAV file nor a readable MP3 file";
            return false;
        }
        // The first piece tells the format.
        if (!Decode(error)) {
            if (error->empty())
                *error = path + ": no audio in the MP3 file";
            return false;
        }
        pending_ = true;
        return true;
    }

    int sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }

    bool Next(std::vector<int16_t>* samples, std::string* error) override {
        error->clear();
        if (!pending_ && !Decode(error))
            return false;
        pending_ = false;
        const DecoderOutputBuffer* out = decoder_output_buffer(decoder_);
        samples->assign(out->pcmSamples, out->pcmSamples + out->frames * out->channels);
        return true;
    }

private:
    // Decodes the next piece with samples. False at the end (error empty) or on error.
    bool Decode(std::string* error) {
        for (;;) {
            const int rc = decoder_decode(decoder_, nullptr);
            if (rc == kDecoderNewFormat || rc == kDecoderNeedMore)
                continue;
            if (rc == kDecoderEndOfStream)
                return false;
            if (rc != kDecoderSuccess) {
                *error = "MP3 decoding failed (code " + std::to_string(rc) + ")";
                return false;
            }
            const DecoderOutputBuffer* out = decoder_output_buffer(decoder_);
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

bool LooksLikeWav(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char head[4] = {};
    const bool riff = std::fread(head, 1, 4, f) == 4 && std::memcmp(head, "RIFF", 4) == 0;
    std::fclose(f);
    return riff;
}

}  // namespace

std::unique_ptr<PcmSource> OpenPcmSource(const std::string& path, std::string* error) {
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (LooksLikeWav(path)) {
        auto wav = std::make_unique<WavSource>();
        if (!wav->Open(path, error))
            return nullptr;
        return wav;
    }
    auto mp3 = std::make_unique<Mp3Source>();
    if (!mp3->Open(path, error))
        return nullptr;
    return mp3;
}

}  // namespace pulsegrid
