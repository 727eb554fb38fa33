// The MPEG audio stream information of a file, read from the file itself without a
// decoder: the ID3v2 tag is skipped, an ID3v1 tag at the end taken off the payload, a
// Xing, "Lame" or VBRI header in the first frame used for the duration, and the first
// frame headers walked. Only a few kilobytes are touched whatever the file's size.
// The tags' texts are not read here: tag reading has them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "scan/scan_outcome.h"

namespace pulsegrid {

// Result codes of Mp3StreamReader::Read.
inline constexpr int kStreamOk = 0;
inline constexpr int kStreamReadError = -1;    // a read failed before the end of file
inline constexpr int kStreamOutOfMemory = -3;  // the reader could not be created
inline constexpr int kStreamNotFound = -4;     // the file does not exist
inline constexpr int kStreamOpenFailed = -5;   // the file cannot be opened otherwise
inline constexpr int kStreamNoHeader = -6;     // no valid header here; the walk searches on
inline constexpr int kStreamEndOfFile = -7;    // end of file; ends the walk normally

// Variation flags: what differs from the first frame, and which tags were found.
inline constexpr unsigned kVariesVersion = 0x01;
inline constexpr unsigned kVariesLayer = 0x02;
inline constexpr unsigned kVariesBitrate = 0x04;
inline constexpr unsigned kVariesSampling = 0x08;
inline constexpr unsigned kVariesChannelMode = 0x10;
// Two bits, 0x40 and 0x80, as the flag word has always reported an ID3v1 tag.
inline constexpr unsigned kHasId3v1 = 0xC0;
inline constexpr unsigned kHasId3v2 = 0x100;

// MPEG version and layer have two encodings. A frame header carries the fields as
// they sit in its bits (Mp3FrameHeader); the stream information reports the usual
// numbers (Mp3StreamInfo): version 1 and 2 for MPEG-1 and MPEG-2, 0 for MPEG-2.5,
// layer 1 to 3.
namespace header_code {
inline constexpr int kMpeg2 = 0;
inline constexpr int kMpeg1 = 1;
inline constexpr int kMpeg25 = 2;
inline constexpr int kReservedVersion = 3;
inline constexpr int kReservedLayer = 0;
inline constexpr int kLayerIII = 1;
inline constexpr int kLayerII = 2;
inline constexpr int kLayerI = 3;
inline constexpr int kMono = 3;  // channel mode
}  // namespace header_code

namespace info_code {
inline constexpr int kMpeg25 = 0;
inline constexpr int kMpeg1 = 1;
inline constexpr int kMpeg2 = 2;
inline constexpr int kLayerI = 1;
inline constexpr int kLayerII = 2;
inline constexpr int kLayerIII = 3;
}  // namespace info_code

// The stream information's codes for the header's version and layer fields.
inline int InfoVersionCode(int headerVersion) {
    return 2 - headerVersion;
}
inline int InfoLayerCode(int headerLayer) {
    return 4 - headerLayer;
}

// The 32-bit frame header, split into its fields.
struct Mp3FrameHeader {
    int version = header_code::kReservedVersion;
    int layer = header_code::kReservedLayer;
    int protection = 0;
    int bitrateIndex = 0;   // 0 = free format, 15 = invalid
    int samplingIndex = 3;  // 3 = reserved
    int padding = 0;
    int privateBit = 0;
    int channelMode = 0;  // header_code::kMono for mono
    int modeExtension = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
};

// True when the eleven highest bits of the big-endian word are all set.
inline bool IsFrameSync(uint32_t word) {
    return (word & 0xFFE00000u) == 0xFFE00000u;
}

Mp3FrameHeader DecodeFrameHeader(uint32_t word);

// False for a header this reader does not accept: free-format or invalid bitrate,
// reserved layer, version or sampling index, the padding bit with a sampling index other
// than 0, the MPEG-1 Layer II bitrate and mode combinations the standard forbids, and
// MPEG-2.5 other than Layer III.
bool IsValidFrameHeader(const Mp3FrameHeader& header);

int FrameBitrateKbps(const Mp3FrameHeader& header);  // 0 for index 0 and 15
int FrameSampleRate(const Mp3FrameHeader& header);   // 0 for a reserved index
int FrameSamples(const Mp3FrameHeader& header);      // samples per frame and channel
int FrameLength(const Mp3FrameHeader& header);       // bytes, header included

// The result of one Read. Numbers that cannot be given (frames differ) are -1.
struct Mp3StreamInfo {
    int version = -1;      // 1 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
    int layer = -1;        // 1, 2 or 3
    int64_t bitrate = -1;  // bit/s
    int sampleRate = -1;   // Hz
    int channelMode = -1;  // 0-3, 3 = mono
    int channels = -1;     // 1 for a mono first frame, else 2
    int frameCount = 0;
    int64_t durationMs = 0;
    unsigned flags = 0;
};

// The state of one read of one file.
class Mp3StreamReader {
public:
    // nullptr, with *result = kStreamOutOfMemory, when memory is exhausted.
    static std::unique_ptr<Mp3StreamReader> Create(int* result = nullptr);

    Mp3StreamReader() = default;
    ~Mp3StreamReader();
    Mp3StreamReader(const Mp3StreamReader&) = delete;
    Mp3StreamReader& operator=(const Mp3StreamReader&) = delete;

    // Reads the stream information of `path`, walking at most `frameLimit` frames (0 or
    // less: every frame of the file). Returns kStreamOk or a negative result code;
    // anything but a regular file is kStreamOpenFailed.
    int Read(const std::string& path, int frameLimit, Mp3StreamInfo& info);
    // The same for a file open for reading at `fd`, from its start. The descriptor
    // stays open; its file position is left anywhere.
    int Read(int fd, int frameLimit, Mp3StreamInfo& info);

private:
    // Where the frame walk stands.
    enum class WalkState {
        kSeekHeader,  // looking for the next frame header
        kSkipBody,    // a header was accepted; its frame body is still to be skipped
        kVerifyNext,  // the header after that frame is to be checked before the first
                      // counts
    };

    void Reset();
    void Close();
    int ReadOpenFile(int frameLimit, Mp3StreamInfo& info);
    int ReadBytes(void* buffer, size_t count);
    void SkipId3v1();
    void SkipId3v2();
    void ReadVbrHeader();
    int NextFrame();
    int Step();
    int SearchSync(uint32_t* word);
    void CountFrame();
    void Finish(int frameLimit, Mp3StreamInfo& info);

    std::FILE* file_ = nullptr;
    WalkState state_ = WalkState::kSeekHeader;
    bool confirmed_ = false;
    bool pending_ = false;
    Mp3FrameHeader pendingHeader_;
    Mp3FrameHeader current_;
    int64_t payloadSize_ = 0;
    Mp3FrameHeader reference_;
    bool referenceSet_ = false;
    int frameCount_ = 0;
    double totalSeconds_ = 0.0;
    unsigned flags_ = 0;
    int64_t vbrBitrate_ = 0;  // bit/s
    int64_t vbrDurationMs_ = 0;
};

// The stream information the file scan needs.
struct StreamInfo {
    int bitrateKbps = 0;
    int sampleRate = 0;
    int channels = 0;
    int64_t durationSeconds = 0;
};

// Fills `result` when `path` names a usable MPEG audio file: the name ends in "mp3"
// (any case), a valid frame was found and the duration is known and not 0. Otherwise
// kNotMp3 (the name, or no MPEG audio), kUnreadable or kNoLength.
ScanStatus ReadStreamInfo(const std::string& path, StreamInfo& result);
// The same for a file open at `fd`, without the name test.
ScanStatus ReadStreamInfo(int fd, StreamInfo& result);

}  // namespace pulsegrid
