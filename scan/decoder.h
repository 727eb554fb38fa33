// An MPEG audio decoder with a small module mechanism: a codec module and a file input
// module are registered with a decoder, a file is attached and opened, and each
// decoder_decode call leaves the next piece of the stream in the decoder's output
// buffer as interleaved signed 16-bit PCM at the stream's own sample rate and channel
// count. Every operation returns an integer, 0 meaning success.
//
// One decoder per thread; different decoders may be used on different threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pulsegrid {

// Result codes.
inline constexpr int kDecoderSuccess = 0;
inline constexpr int kDecoderFailure = -1;  // generic failure, decoding error
inline constexpr int kDecoderOutOfMemory = -2;
inline constexpr int kDecoderInvalidParameter = -3;  // null handle, wrong module kind
inline constexpr int kDecoderNoModule = -4;          // no codec or input module registered
inline constexpr int kDecoderNoInput = -5;           // no input attached
inline constexpr int kDecoderInputOpenFailed = -6;   // the input cannot be opened or read
inline constexpr int kDecoderNotOpen = -7;           // decoding before decoder_input_open
inline constexpr int kDecoderEndOfStream = -8;       // the stream has ended
inline constexpr int kDecoderNewFormat = -104;       // the output format was (re)set: call again
inline constexpr int kDecoderNeedMore = -700;        // more input needed: call again

// The input module selector that picks any registered input module.
inline constexpr int kDecoderAnyInputModule = -1;

// A module description, filled by the *_module_register functions.
struct DecoderModule {
    enum Kind { kNone = 0, kCodec = 1, kInput = 2 };
    int kind = kNone;
    const char* name = "";
};

// The decoder's current output: valid after decoder_decode returned 0, until the next
// decoder_decode or decoder_delete.
struct DecoderOutputBuffer {
    const int16_t* pcmSamples = nullptr;  // interleaved, `frames` × `channels` values
    std::size_t frames = 0;               // sample frames (one sample per channel)
    int sampleRate = 0;
    int channels = 0;
};

struct Decoder;

int decoder_new(Decoder** decoder);
int mpeg_codec_module_register(DecoderModule* module);
int decoder_codec_module_register(Decoder* decoder, const DecoderModule* module);
int file_input_module_register(DecoderModule* module);
int decoder_input_module_register(Decoder* decoder, const DecoderModule* module);
// Attaches the file at `path`; `inputModule` is kDecoderAnyInputModule or the index of
// a registered input module (0 = the first).
int decoder_input_new(Decoder* decoder, const char* path, int inputModule);
// Attaches a file the caller has open for reading at `fd`; it is decoded from its
// start. The decoder never closes the descriptor, which must stay open until
// decoder_delete or the next decoder_input_new.
int decoder_input_new_fd(Decoder* decoder, int fd, int inputModule);
// Opens the attached input and learns the stream's sample rate and channel count,
// which stay fixed until the decoder is deleted. Anything but a regular file (a named
// pipe, a device) is refused with kDecoderInputOpenFailed.
int decoder_input_open(Decoder* decoder);
// Decodes the next frame. 0: new PCM in the output buffer; kDecoderNewFormat or
// kDecoderNeedMore: call again; kDecoderEndOfStream at the end (also when the stream
// changes its sample rate or channel count); another negative code on error.
// `control` is reserved and must be null.
int decoder_decode(Decoder* decoder, void* control);
int decoder_delete(Decoder* decoder);

// The current output buffer; all zero before the first successful decode.
const DecoderOutputBuffer* decoder_output_buffer(const Decoder* decoder);

}  // namespace pulsegrid
