/*
 * Reads the audio of a RIFF/WAVE file as 16-bit samples. Open checks the RIFF and WAVE marks and
 * walks the chunks. It takes channels, rate, sample size and encoding from the format chunk, and
 * stops at the start of the data chunk with its size kept in `remaining_`. Read then returns
 * blocks of whole frames, converted by ToShort, until the data size or the file runs out. Open
 * must have succeeded before Read is called.
 */
#include "cli/wav_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pulsegrid {

namespace {

uint32_t Le32(const unsigned char* p) {
    // The top byte is widened to uint32_t before the shift by 24, so it never shifts into the sign
    // bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// One read buffer is at most 1 MiB.
constexpr uint64_t kMaxReadBytes = 1 << 20;

// One sample on the 16-bit scale.
int16_t ToShort(const unsigned char* p, int bytes, bool isFloat) {
    if (isFloat) {
        float f;
        const uint32_t bits = Le32(p);
        std::memcpy(&f, &bits, sizeof f);
        const float v = f * 32767.0f;
        // NaN fails the comparison and is not below 0, so it becomes 0. Values at or below -32768,
        // including -infinity, give -32768. Example: 0.5 gives 16383.5, which is truncated to
        // 16383.
        if (!(v > -32768.0f))
            return v < 0 ? -32768 : 0;  // NaN to silence
        return v >= 32767.0f ? 32767 : static_cast<int16_t>(v);
    }
    // The two most significant bytes of a little-endian integer sample.
    return static_cast<int16_t>(Le16(p + bytes - 2));
}

}  // namespace

WavReader::~WavReader() {
    if (file_)
        std::fclose(file_);
}

bool WavReader::Open(const std::string& path, std::string* error) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char riff[12];
    // The RIFF size field at bytes 4 to 7 is not used.
    if (std::fread(riff, 1, 12, file_) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        *error = path + " is not a WAV file";
        return false;
    }
    bool haveFormat = false;
    for (;;) {
        unsigned char head[8];
        if (std::fread(head, 1, 8, file_) != 8) {
            *error = path + ": no audio data in the WAV file";
            return false;
        }
        const uint32_t size = Le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            // The bounds keep the buffer small and make sure the fields read from offsets up to 15
            // exist.
            if (size < 16 || size > 1024) {
                *error = path + ": damaged WAV format chunk";
                return false;
            }
            // Chunks are padded to an even length. The pad byte is read with the chunk so the next
            // header lines up; for example, size 17 reads 18 bytes.
            std::vector<unsigned char> fmt(size + (size & 1));
            if (std::fread(fmt.data(), 1, fmt.size(), file_) != fmt.size()) {
                *error = path + ": truncated WAV header";
                return false;
            }
            uint16_t format = Le16(fmt.data());
            // In the extensible form, the real format code is the first two bytes of the
            // sub-format GUID, at offset 24.
            if (format == kFormatExtensible && size >= 26)
                format = Le16(fmt.data() + 24);
            // Channels are at offset 2, the sample rate at offset 4 and the bits per sample at
            // offset 14. 8-bit PCM is not accepted.
            channels_ = Le16(fmt.data() + 2);
            sampleRate_ = static_cast<int>(Le32(fmt.data() + 4));
            const int bits = Le16(fmt.data() + 14);
            const bool pcm = format == kFormatPcm && (bits == 16 || bits == 24 || bits == 32);
            const bool flt = format == kFormatFloat && bits == 32;
            if (!pcm && !flt) {
                *error = path + ": unsupported WAV encoding (16, 24 or 32-bit PCM or 32-bit float)";
                return false;
            }
            bytesPerSample_ = bits / 8;
            float_ = flt;
            if (channels_ < 1 || sampleRate_ < 1000 || sampleRate_ > 768000) {
                *error = path + ": implausible WAV format (" + std::to_string(channels_) +
                         " channels, " + std::to_string(sampleRate_) + " Hz)";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) {
                *error = path + ": WAV data before its format";
                return false;
            }
            // Streamed files may leave the size at its maximum: reading stops at the end.
            remaining_ = size;
            return true;
        } else if (std::fseek(file_, static_cast<long>(size) + (size & 1), SEEK_CUR) != 0) {
            *error = path + ": truncated WAV file";
            return false;
        }
    }
}

bool WavReader::Read(std::size_t maxFrames, std::vector<int16_t>* samples, std::string* error) {
    error->clear();
    samples->clear();
    // Example: 2 channels of 24-bit audio make a frame of 6 bytes.
    const std::size_t frameBytes = static_cast<std::size_t>(channels_) * bytesPerSample_;
    uint64_t want = static_cast<uint64_t>(maxFrames) * frameBytes;
    // A header may claim thousands of channels and gigabytes of data for a file of a
    // few bytes: the buffer is limited to whole frames within kMaxReadBytes.
    if (want > kMaxReadBytes)
        want = std::max<uint64_t>(frameBytes, kMaxReadBytes - kMaxReadBytes % frameBytes);
    if (want > remaining_)
        want = remaining_ - remaining_ % frameBytes;
    if (want == 0)
        return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(want));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
    // A short read without an error flag is simply the end of the file.
    if (got < bytes.size() && std::ferror(file_)) {
        *error = std::string("read error: ") + std::strerror(errno);
        return false;
    }
    // A partial frame at the end is dropped.
    const std::size_t whole = got - got % frameBytes;
    // After a short read, `remaining_` is set to 0, so the next call returns false without
    // reading.
    remaining_ = got < bytes.size() ? 0 : remaining_ - got;
    samples->resize(whole / bytesPerSample_);
    for (std::size_t i = 0; i < samples->size(); ++i) {
        (*samples)[i] = ToShort(bytes.data() + bytesPerSample_ * i, bytesPerSample_, float_);
    }
    return !samples->empty();
}

}  // namespace pulsegrid
