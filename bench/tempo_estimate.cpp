// tempo_estimate: the whole-file tempo estimator over MP3 files, decoded by the same
// decoder binding and stream checks as the file scan. For the accuracy script until
// pulsegrid-scan can choose a detector.
//
//   tempo_estimate [--periodicity FILE] MP3...
//
// Prints one line per file: tempo (0 when none), confidence, outcome, path, tab
// separated. --periodicity appends each file's periodicity function (frame rate, then
// one value per lag) as a line to FILE, for studying the metrical-level choice.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scan/decoder.h"
#include "scan/mp3_stream_reader.h"
#include "tempo/tempo_estimator.h"

namespace {

using namespace pulsegrid;

struct DecoderHandle {
    Decoder* decoder = nullptr;
    ~DecoderHandle() {
        if (decoder)
            decoder_delete(decoder);
    }
};

// Decodes the whole file into `estimator`'s result; false when the file cannot be
// opened or is not an MP3 stream the scan accepts.
bool Estimate(const std::string& path, TempoEstimate* estimate, std::vector<double>* periodicity,
              double* frameRate) {
    DecoderHandle handle;
    if (decoder_new(&handle.decoder) != kDecoderSuccess)
        return false;
    DecoderModule codec;
    DecoderModule input;
    mpeg_codec_module_register(&codec);
    decoder_codec_module_register(handle.decoder, &codec);
    file_input_module_register(&input);
    decoder_input_module_register(handle.decoder, &input);
    if (decoder_input_new(handle.decoder, path.c_str(), kDecoderAnyInputModule) !=
            kDecoderSuccess ||
        decoder_input_open(handle.decoder) != kDecoderSuccess) {
        return false;
    }
    StreamInfo info;
    if (!ReadStreamInfo(path, info).ok() || info.sampleRate <= 0 || info.channels <= 0)
        return false;
    TempoEstimator estimator(info.sampleRate, info.channels);
    for (int retries = 0; retries < 10000;) {
        const int result = decoder_decode(handle.decoder, nullptr);
        if (result == kDecoderNewFormat || result == kDecoderNeedMore) {
            ++retries;
            continue;
        }
        if (result != kDecoderSuccess)
            break;
        retries = 0;
        const DecoderOutputBuffer* buffer = decoder_output_buffer(handle.decoder);
        if (buffer->frames == 0)
            continue;
        if (buffer->sampleRate != info.sampleRate || buffer->channels != info.channels)
            break;
        estimator.Feed(buffer->pcmSamples, buffer->frames);
    }
    *estimate = estimator.Finish();
    *periodicity = estimator.periodicity();
    *frameRate = estimator.frameRate();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::FILE* dump = nullptr;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--periodicity") == 0 && i + 1 < argc) {
            dump = std::fopen(argv[++i], "a");
            if (!dump) {
                std::perror(argv[i]);
                return 2;
            }
            continue;
        }
        TempoEstimate estimate;
        std::vector<double> periodicity;
        double frameRate = 0;
        if (!Estimate(argv[i], &estimate, &periodicity, &frameRate)) {
            std::fprintf(stderr, "tempo_estimate: %s: not a readable MP3 file\n", argv[i]);
            std::printf("0\t0\terror\t%s\n", argv[i]);
            status = 1;
            continue;
        }
        std::printf("%.2f\t%.3f\t%s\t%s\n", estimate.bpm, estimate.confidence,
                    TempoOutcomeText(estimate.outcome), argv[i]);
        std::fflush(stdout);
        if (dump) {
            std::fprintf(dump, "%s\t%.6f", argv[i], frameRate);
            for (double v : periodicity)
                std::fprintf(dump, "\t%.5f", v);
            std::fputc('\n', dump);
        }
    }
    if (dump)
        std::fclose(dump);
    return status;
}
