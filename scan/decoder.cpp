/*
 * Wraps an mpg123 handle behind a small C-style API that reads MPEG audio from regular files as
 * signed 16-bit PCM. decoder_new creates and configures the handle, and codec and input modules
 * are registered next. An input is attached by path or by descriptor; decoder_input_open opens it
 * and locks the stream's first format. decoder_decode then yields one frame per call through the
 * output buffer, each call returns a kDecoder code, and decoder_delete frees everything.
 */
#include "scan/decoder.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "fileio/regular_file.h"

namespace pulsegrid {

// All state of one decoder: the mpg123 handle, which modules were registered, the attached input,
// and the rate and channel count locked when the input was opened.
struct Decoder {
    mpg123_handle* handle = nullptr;
    // Set by the codec registration; opening fails without it.
    bool hasCodec = false;
    std::vector<DecoderModule> inputModules;
    bool hasInput = false;
    std::string path;
    int fd = -1;     // the caller's descriptor, when one was attached instead of a path
    UniqueFd ownFd;  // the file opened for a path
    // True from a successful decoder_input_open until the next attach or delete.
    bool open = false;
    long rate = 0;
    int channels = 0;
    DecoderOutputBuffer output;
};

namespace {

constexpr const char* kMpegCodecName = "mpeg";
constexpr const char* kFileInputName = "file";

// Lets the handle deliver signed 16-bit mono or stereo at every MPEG rate.
bool AcceptAllRates(mpg123_handle* handle) {
    // Every allowed format is cleared first, so the loop below defines the complete set.
    if (mpg123_format_none(handle) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) {
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) !=
            MPG123_OK) {
            return false;
        }
    }
    return true;
}

}  // namespace

int decoder_new(Decoder** decoder) {
    if (!decoder)
        return kDecoderInvalidParameter;
    *decoder = nullptr;
    auto* d = new (std::nothrow) Decoder;
    if (!d)
        return kDecoderOutOfMemory;
    int error = MPG123_OK;
    d->handle = mpg123_new(nullptr, &error);
    if (!d->handle) {
        delete d;
        return error == MPG123_OUT_OF_MEM ? kDecoderOutOfMemory : kDecoderFailure;
    }
    // Quiet; no give-up on long stretches of garbage; the stream must keep one format
    // (no resampling, no mid-stream switch).
    const bool configured = mpg123_param(d->handle, MPG123_ADD_FLAGS,
                                         MPG123_QUIET | MPG123_NO_FRANKENSTEIN, 0) == MPG123_OK &&
                            mpg123_param(d->handle, MPG123_RESYNC_LIMIT, -1, 0) == MPG123_OK &&
                            AcceptAllRates(d->handle);
    if (!configured) {
        mpg123_delete(d->handle);
        delete d;
        return kDecoderFailure;
    }
    *decoder = d;
    return kDecoderSuccess;
}

int mpeg_codec_module_register(DecoderModule* module) {
    if (!module)
        return kDecoderInvalidParameter;
    module->kind = DecoderModule::kCodec;
    module->name = kMpegCodecName;
    return kDecoderSuccess;
}

int decoder_codec_module_register(Decoder* decoder, const DecoderModule* module) {
    if (!decoder || !module || module->kind != DecoderModule::kCodec) {
        return kDecoderInvalidParameter;
    }
    decoder->hasCodec = true;
    // Only the presence of a codec is recorded; the module's name is not kept.
    return kDecoderSuccess;
}

int file_input_module_register(DecoderModule* module) {
    if (!module)
        return kDecoderInvalidParameter;
    module->kind = DecoderModule::kInput;
    module->name = kFileInputName;
    return kDecoderSuccess;
}

int decoder_input_module_register(Decoder* decoder, const DecoderModule* module) {
    if (!decoder || !module || module->kind != DecoderModule::kInput) {
        return kDecoderInvalidParameter;
    }
    // A copy is kept, and its position in the list is the index that inputModule may give.
    decoder->inputModules.push_back(*module);
    return kDecoderSuccess;
}

namespace {

int AttachInput(Decoder* decoder, const char* path, int fd, int inputModule) {
    if (decoder->inputModules.empty())
        return kDecoderNoModule;
    // The index is only checked against the list size; any valid index behaves the same.
    if (inputModule != kDecoderAnyInputModule &&
        (inputModule < 0 || static_cast<size_t>(inputModule) >= decoder->inputModules.size())) {
        return kDecoderInvalidParameter;
    }
    // Attaching replaces any current input: the stream is closed, a file opened for a path is
    // released and the output is emptied, but nothing is opened until decoder_input_open.
    if (decoder->open) {
        mpg123_close(decoder->handle);
        decoder->open = false;
    }
    decoder->ownFd.Reset();
    decoder->path = path ? path : "";
    // A caller's descriptor is only stored; no code here closes it.
    decoder->fd = fd;
    decoder->hasInput = true;
    decoder->output = {};
    return kDecoderSuccess;
}

}  // namespace

int decoder_input_new(Decoder* decoder, const char* path, int inputModule) {
    if (!decoder || !path)
        return kDecoderInvalidParameter;
    return AttachInput(decoder, path, -1, inputModule);
}

int decoder_input_new_fd(Decoder* decoder, int fd, int inputModule) {
    if (!decoder || fd < 0)
        return kDecoderInvalidParameter;
    return AttachInput(decoder, nullptr, fd, inputModule);
}

int decoder_input_open(Decoder* decoder) {
    if (!decoder)
        return kDecoderInvalidParameter;
    if (!decoder->hasInput)
        return kDecoderNoInput;
    if (!decoder->hasCodec)
        return kDecoderNoModule;
    // An input that is already open is neither reopened nor rewound.
    if (decoder->open)
        return kDecoderSuccess;
    mpg123_handle* h = decoder->handle;
    // Widens the formats again, since a previous open narrowed them to one.
    if (!AcceptAllRates(h))
        return kDecoderFailure;
    if (decoder->fd >= 0) {
        // A named pipe or device would block or never end: only files are read.
        struct stat st {};
        // The descriptor is rewound so that decoding starts at the file's beginning; on failure it
        // stays open.
        if (::fstat(decoder->fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            ::lseek(decoder->fd, 0, SEEK_SET) != 0 || mpg123_open_fd(h, decoder->fd) != MPG123_OK) {
            return kDecoderInputOpenFailed;
        }
    } else {
        // Opened and checked as a regular file in one step; mpg123 does not close a
        // descriptor it was given, the decoder does.
        if (!OpenRegularFile(decoder->path, decoder->ownFd).ok() ||
            mpg123_open_fd(h, decoder->ownFd.get()) != MPG123_OK) {
            decoder->ownFd.Reset();
            return kDecoderInputOpenFailed;
        }
    }

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // Lock the format found at the start: a later change ends the stream.
    if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK ||
        encoding != MPG123_ENC_SIGNED_16 || mpg123_format_none(h) != MPG123_OK ||
        mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) {
        mpg123_close(h);
        return kDecoderInputOpenFailed;
    }
    // Later frames are checked against these values in decoder_decode.
    decoder->rate = rate;
    decoder->channels = channels;
    decoder->open = true;
    return kDecoderSuccess;
}

int decoder_decode(Decoder* decoder, void* control) {
    // Only a null control is accepted.
    if (!decoder || control)
        return kDecoderInvalidParameter;
    if (!decoder->open)
        return kDecoderNotOpen;
    // Each call starts from an empty output, so any result without audio leaves zero frames.
    decoder->output = {};
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    switch (mpg123_decode_frame(decoder->handle, &frameNumber, &audio, &bytes)) {
        case MPG123_OK: {
            // A frame holds one sample per channel: 4608 bytes of stereo audio are 1152 frames.
            // The samples point into the handle's buffer.
            const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(decoder->channels);
            decoder->output.pcmSamples = reinterpret_cast<const int16_t*>(audio);
            decoder->output.frames = audio ? bytes / frameBytes : 0;
            decoder->output.sampleRate = static_cast<int>(decoder->rate);
            decoder->output.channels = decoder->channels;
            return kDecoderSuccess;
        }
        case MPG123_NEW_FORMAT: {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            // A format notice that repeats the locked format is passed on; any change ends the
            // stream.
            if (mpg123_getformat(decoder->handle, &rate, &channels, &encoding) != MPG123_OK ||
                rate != decoder->rate || channels != decoder->channels ||
                encoding != MPG123_ENC_SIGNED_16) {
                return kDecoderEndOfStream;
            }
            return kDecoderNewFormat;
        }
        case MPG123_NEED_MORE:
            return kDecoderNeedMore;
        case MPG123_DONE:
            return kDecoderEndOfStream;
        // Any other mpg123 result, including errors, counts as a failure.
        default:
            return kDecoderFailure;
    }
}

int decoder_delete(Decoder* decoder) {
    if (!decoder)
        return kDecoderInvalidParameter;
    if (decoder->open)
        mpg123_close(decoder->handle);
    mpg123_delete(decoder->handle);
    delete decoder;
    return kDecoderSuccess;
}

const DecoderOutputBuffer* decoder_output_buffer(const Decoder* decoder) {
    // A null decoder gets a static empty buffer, so the result can always be read.
    static const DecoderOutputBuffer kEmpty;
    return decoder ? &decoder->output : &kEmpty;
}

}  // namespace pulsegrid
