/*
 * Reads an MP3 file's stream facts without decoding: the header helpers turn a 32-bit frame header
 * into fields, bitrate, sample rate and byte length, and Mp3StreamReader uses them to walk frames
 * through its own stdio stream over a duplicate descriptor. ReadOpenFile measures the file, takes
 * an ID3v1 tag off the payload size, moves past an ID3v2 tag, reads any Xing, Lame or VBRI header,
 * then steps frame by frame with Step's three-state walk until end of file or the frame limit.
 * Finish turns the counted frames, variation flags and VBR figures into Mp3StreamInfo, which
 * ReadStreamInfo maps to the scan's StreamInfo and ScanStatus with a ten-frame limit.
 */
#include "scan/mp3_stream_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "fileio/regular_file.h"
#include "scan/mp3_name.h"

namespace pulsegrid {

namespace {

// kbit/s by [MPEG-2 row = 0, MPEG-1 row = 1][Layer I, II, III][index].
constexpr int kBitrates[2][3][16] = {
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
};

// Hz by [version field: MPEG-2, MPEG-1, MPEG-2.5][sampling index].
constexpr int kSampleRates[3][4] = {
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
    {11025, 12000, 8000, 0},
};

using header_code::kLayerI;
using header_code::kLayerII;
using header_code::kLayerIII;
using header_code::kMono;
using header_code::kMpeg1;
using header_code::kMpeg25;

// Samples per frame and channel.
constexpr int kLayerISamples = 384;
constexpr int kLayerIISamples = 1152;
constexpr int kLayerIIIMpeg1Samples = 1152;
constexpr int kLayerIIIMpeg2Samples = 576;  // MPEG-2 and MPEG-2.5

constexpr int kId3v1Size = 128;
constexpr int kId3v2HeaderSize = 10;
constexpr int kHeaderBytes = 4;
// The first frame's bytes searched for a VBR header.
constexpr size_t kVbrProbeSize = 128;
// The frame limit the scan uses: ten headers are enough to tell the stream.
constexpr int kScanFrameLimit = 10;

// The first byte becomes the most significant, as frame headers and VBR fields are stored: bytes
// 01 02 03 04 give 0x01020304.
uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

Mp3FrameHeader DecodeFrameHeader(uint32_t h) {
    Mp3FrameHeader f;
    // Bits 20 and 19 map onto the header_code numbers: 11 gives 1 + 0 = 1 (MPEG-1), 10 gives 0
    // (MPEG-2), 00 gives 0 + 2 = 2 (MPEG-2.5) and 01 gives 1 + 2 = 3, the reserved value.
    f.version = static_cast<int>((h >> 19) & 1) + (((h >> 20) & 1) ? 0 : 2);
    f.layer = static_cast<int>((h >> 17) & 3);
    f.protection = static_cast<int>((h >> 16) & 1);
    f.bitrateIndex = static_cast<int>((h >> 12) & 15);
    f.samplingIndex = static_cast<int>((h >> 10) & 3);
    f.padding = static_cast<int>((h >> 9) & 1);
    f.privateBit = static_cast<int>((h >> 8) & 1);
    f.channelMode = static_cast<int>((h >> 6) & 3);
    f.modeExtension = static_cast<int>((h >> 4) & 3);
    f.copyright = static_cast<int>((h >> 3) & 1);
    f.original = static_cast<int>((h >> 2) & 1);
    f.emphasis = static_cast<int>(h & 3);
    return f;
}

bool IsValidFrameHeader(const Mp3FrameHeader& f) {
    if (f.bitrateIndex == 0 || f.bitrateIndex == 15)
        return false;
    if (f.layer == 0)
        return false;
    if (f.padding && f.samplingIndex != 0)
        return false;
    if (f.samplingIndex == 3)
        return false;
    // In MPEG-1 Layer II, indexes 1, 2, 3 and 5 are accepted only in mono, and 11 to 14 only when
    // not mono.
    if (f.version == kMpeg1 && f.layer == kLayerII) {
        const int b = f.bitrateIndex;
        const bool lowRate = b == 1 || b == 2 || b == 3 || b == 5;
        if (lowRate && f.channelMode != kMono)
            return false;
        if (b >= 11 && b <= 14 && f.channelMode == kMono)
            return false;
    }
    if (f.version == header_code::kReservedVersion)
        return false;
    if (f.version == kMpeg25 && f.layer != kLayerIII)
        return false;
    return true;
}

int FrameBitrateKbps(const Mp3FrameHeader& f) {
    // The range check keeps the reserved version 3 and layer 0 out of the table; kLayerI - layer
    // turns layer fields 3, 2 and 1 into columns 0, 1 and 2.
    if (f.version < 0 || f.version > kMpeg25 || f.layer < kLayerIII || f.layer > kLayerI)
        return 0;
    const int row = f.version == kMpeg1 ? 1 : 0;
    return kBitrates[row][kLayerI - f.layer][f.bitrateIndex & 15];
}

int FrameSampleRate(const Mp3FrameHeader& f) {
    if (f.version < 0 || f.version > kMpeg25)
        return 0;
    // Sampling index 3 reads a 0 entry; FrameLength checks for it before dividing.
    return kSampleRates[f.version][f.samplingIndex & 3];
}

int FrameSamples(const Mp3FrameHeader& f) {
    if (f.layer == kLayerI)
        return kLayerISamples;
    if (f.layer == kLayerII)
        return kLayerIISamples;
    return f.version == kMpeg1 ? kLayerIIIMpeg1Samples : kLayerIIIMpeg2Samples;
}

int FrameLength(const Mp3FrameHeader& f) {
    const int bitrate = FrameBitrateKbps(f);
    const int rate = FrameSampleRate(f);
    // Guards the divisions below: a reserved sampling index or version gives a length of 0.
    if (rate == 0)
        return 0;
    const int padding = f.samplingIndex == 0 ? f.padding : 0;
    if (f.layer == kLayerI)
        return (12000 * bitrate / rate + padding) * 4;
    if (f.layer == kLayerII)
        return 144000 * bitrate / rate + padding;
    // Integer division truncates: MPEG-1 Layer III at 128 kbps and 44,100 Hz gives 144000 * 128 /
    // 44100 = 417 bytes, 418 padded; MPEG-2 and 2.5 halve the quotient, so 64 kbps at 22,050 Hz
    // gives 417 / 2 = 208.
    int length = 144000 * bitrate / rate;
    if (f.version != kMpeg1)
        length /= 2;
    return length + padding;
}

std::unique_ptr<Mp3StreamReader> Mp3StreamReader::Create(int* result) {
    // The nothrow new yields null instead of throwing, which Create reports through the optional
    // result.
    std::unique_ptr<Mp3StreamReader> reader(new (std::nothrow) Mp3StreamReader);
    if (result)
        *result = reader ? kStreamOk : kStreamOutOfMemory;
    return reader;
}

Mp3StreamReader::~Mp3StreamReader() {
    Close();
}

// fclose also closes the duplicated descriptor the stream was opened on; clearing file_ makes a
// second Close, as from the destructor after Read, do nothing.
void Mp3StreamReader::Close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

// Every field returns to its initial value so one reader can serve several Reads; the open stream
// is closed first.
void Mp3StreamReader::Reset() {
    Close();
    state_ = WalkState::kSeekHeader;
    confirmed_ = false;
    pending_ = false;
    pendingHeader_ = {};
    current_ = {};
    payloadSize_ = 0;
    reference_ = {};
    referenceSet_ = false;
    frameCount_ = 0;
    totalSeconds_ = 0.0;
    flags_ = 0;
    vbrBitrate_ = 0;
    vbrDurationMs_ = 0;
}

// kStreamOk when all `count` bytes were read, else kStreamEndOfFile or kStreamReadError.
int Mp3StreamReader::ReadBytes(void* buffer, size_t count) {
    if (std::fread(buffer, 1, count, file_) == count)
        return kStreamOk;
    // A short read is an error only when the stream's error indicator is set; otherwise it counts
    // as the end of the file.
    return std::ferror(file_) ? kStreamReadError : kStreamEndOfFile;
}

int Mp3StreamReader::Read(const std::string& path, int frameLimit, Mp3StreamInfo& info) {
    // Resetting and clearing info before opening leaves no figures from an earlier read when the
    // open fails.
    Reset();
    info = Mp3StreamInfo{};
    UniqueFd fd;
    const FileStatus opened = OpenRegularFile(path, fd);
    if (!opened.ok())
        return opened.outcome == FileOutcome::kNotFound ? kStreamNotFound : kStreamOpenFailed;
    return Read(fd.get(), frameLimit, info);
}

int Mp3StreamReader::Read(int fd, int frameLimit, Mp3StreamInfo& info) {
    Reset();
    info = Mp3StreamInfo{};
    // A stream of our own over a second descriptor: buffered reading, and closing it
    // leaves the caller's descriptor open.
    const int own = DuplicateFd(fd);
    if (own < 0)
        return kStreamOpenFailed;
    file_ = ::fdopen(own, "rb");
    // If fdopen fails, no stream owns the duplicate, so it is closed by hand.
    if (!file_) {
        ::close(own);
        return kStreamOpenFailed;
    }
    const int result = ReadOpenFile(frameLimit, info);
    Close();
    return result;
}

int Mp3StreamReader::ReadOpenFile(int frameLimit, Mp3StreamInfo& info) {
    // If the end cannot be reached, payloadSize_ stays 0 and no constant-bitrate duration can be
    // derived later.
    if (fseeko(file_, 0, SEEK_END) == 0) {
        const off_t end = ftello(file_);
        payloadSize_ = end > 0 ? static_cast<int64_t>(end) : 0;
    }
    fseeko(file_, 0, SEEK_SET);

    // Order matters: SkipId3v1 rewinds to the start, SkipId3v2 then leaves the position after its
    // tag, and ReadVbrHeader reads the first frame there and uses the payload size with both tags
    // taken off.
    SkipId3v1();
    SkipId3v2();
    ReadVbrHeader();

    for (;;) {
        const int result = NextFrame();
        // End of file is the normal end of the walk; any other failure discards the frames counted
        // so far and is returned.
        if (result == kStreamEndOfFile)
            break;
        if (result != kStreamOk)
            return result;
        CountFrame();
        // With a limit of 10, the walk stops right after the tenth counted frame.
        if (frameLimit > 0 && frameCount_ >= frameLimit)
            break;
    }

    Finish(frameLimit, info);
    return kStreamOk;
}

// An ID3v1 tag is no audio: it only shortens the payload that the duration of a
// constant-bitrate stream is computed from.
void Mp3StreamReader::SkipId3v1() {
    // A file shorter than a tag, or one where the seek fails, keeps its full payload.
    if (payloadSize_ < kId3v1Size || fseeko(file_, -kId3v1Size, SEEK_END) != 0)
        return;
    char marker[3];
    const size_t got = std::fread(marker, 1, sizeof marker, file_);
    // clearerr drops any end-of-file or error indicator a short read set, so later reads and the
    // ferror test in ReadBytes start clean.
    std::clearerr(file_);
    fseeko(file_, 0, SEEK_SET);
    if (got != sizeof marker || std::memcmp(marker, "TAG", sizeof marker) != 0)
        return;
    flags_ |= kHasId3v1;
    payloadSize_ -= kId3v1Size;
}

void Mp3StreamReader::SkipId3v2() {
    unsigned char head[kId3v2HeaderSize];
    const size_t got = std::fread(head, 1, sizeof head, file_);
    std::clearerr(file_);
    fseeko(file_, 0, SEEK_SET);
    if (got != sizeof head || std::memcmp(head, "ID3", 3) != 0)
        return;

    // The size is syncsafe: the low seven bits of bytes 6 to 9, most significant first. Bytes 00
    // 00 02 01 give 2 << 7 | 1 = 257, so audio starts at 257 + 10 = 267.
    const int64_t size = ((int64_t{head[6]} & 0x7F) << 21) | ((int64_t{head[7]} & 0x7F) << 14) |
                         ((int64_t{head[8]} & 0x7F) << 7) | (int64_t{head[9]} & 0x7F);
    const int64_t end = size + kId3v2HeaderSize;
    // If the seek fails, the payload is not shortened and no flag is set.
    if (fseeko(file_, static_cast<off_t>(end), SEEK_SET) != 0)
        return;
    // A tag that claims more than the file holds leaves no payload, never a negative one.
    payloadSize_ = std::max<int64_t>(payloadSize_ - end, 0);
    flags_ |= kHasId3v2;
}

void Mp3StreamReader::ReadVbrHeader() {
    const off_t start = ftello(file_);
    if (start < 0)
        return;
    unsigned char frame[kVbrProbeSize];
    const size_t got = std::fread(frame, 1, sizeof frame, file_);
    std::clearerr(file_);
    fseeko(file_, start, SEEK_SET);
    // Fewer than 128 bytes after the tags: no VBR header is looked for.
    if (got != sizeof frame)
        return;

    const uint32_t word = BigEndian32(frame);
    if (!IsFrameSync(word))
        return;
    const Mp3FrameHeader h = DecodeFrameHeader(word);
    if (!IsValidFrameHeader(h))
        return;

    const bool mpeg1 = h.version == kMpeg1;
    const bool mono = h.channelMode == kMono;
    // The VBR header follows the Layer III side information, whose size depends on the
    // version and on mono or not.
    const size_t at = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    const int64_t samples = mpeg1 ? kLayerIIIMpeg1Samples : kLayerIIIMpeg2Samples;
    const int64_t rate = FrameSampleRate(h);
    const unsigned char* tag = frame + at;

    if (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Lame", 4) == 0) {
        // Bit 0 of the Xing or Lame flags word says the frame count at offset 8 is present;
        // without it no duration is taken.
        if ((BigEndian32(tag + 4) & 1) == 0)
            return;
        const int64_t frames = BigEndian32(tag + 8);
        // The per-frame milliseconds are truncated first: 1152 * 1000 / 44100 = 26, so 10,000
        // frames give 260,000 ms.
        vbrDurationMs_ = frames * (samples * 1000 / rate);
    } else if (std::memcmp(tag, "VBRI", 4) == 0) {
        // The VBRI frame count sits at offset 14 from its tag, and the product is formed in
        // floating point, so nothing is truncated per frame.
        const double frames = BigEndian32(tag + 14);
        vbrDurationMs_ = static_cast<int64_t>(static_cast<double>(samples) * 1000.0 * frames /
                                              static_cast<double>(rate));
    } else {
        return;
    }
    const int64_t seconds = vbrDurationMs_ / 1000;
    // Example: 4,000,000 payload bytes over 250 s give 4000000 / 250 * 8 = 128,000 bit/s. Under
    // one second the bitrate stays 0, and Finish then falls back to the constant-bitrate estimate.
    vbrBitrate_ = seconds >= 1 ? payloadSize_ / seconds * 8 : 0;
}

int Mp3StreamReader::NextFrame() {
    int result;
    do {
        // kStreamNoHeader means the checked successor was not a frame, so Step is run again and
        // searches from the bytes after it.
        result = Step();
    } while (result == kStreamNoHeader);
    return result;
}

int Mp3StreamReader::Step() {
    if (state_ == WalkState::kSeekHeader) {
        // The successor header checked in kVerifyNext has already been read, so it is used without
        // a search; the position sits right after its four bytes, where the body skip expects it.
        if (pending_) {
            current_ = pendingHeader_;
            pending_ = false;
        } else {
            uint32_t word = 0;
            int result = SearchSync(&word);
            if (result != kStreamOk)
                return result;
            current_ = DecodeFrameHeader(word);
            // Each rejected header clears confirmed_, so the next accepted frame must have its
            // successor checked again.
            while (!IsValidFrameHeader(current_)) {
                confirmed_ = false;
                result = SearchSync(&word);
                if (result != kStreamOk)
                    return result;
                current_ = DecodeFrameHeader(word);
            }
        }
        state_ = WalkState::kSkipBody;
    }
    if (state_ == WalkState::kSkipBody) {
        // The position is just past the four header bytes, hence the frame length minus four.
        if (fseeko(file_, FrameLength(current_) - kHeaderBytes, SEEK_CUR) != 0)
            return kStreamReadError;
        // After one successor has been checked, later frames are accepted on their header alone
        // until a search has to skip bytes.
        state_ = confirmed_ ? WalkState::kSeekHeader : WalkState::kVerifyNext;
    }
    if (state_ == WalkState::kVerifyNext) {
        unsigned char next[kHeaderBytes];
        const int result = ReadBytes(next, sizeof next);
        // When fewer than four bytes follow the frame, it still counts; the next Step then meets
        // end of file in its search.
        if (result == kStreamEndOfFile) {
            pending_ = false;
            state_ = WalkState::kSeekHeader;
            return kStreamOk;
        }
        if (result != kStreamOk)
            return result;
        state_ = WalkState::kSeekHeader;
        const uint32_t word = BigEndian32(next);
        // An unconfirmed frame whose successor is no valid header is not counted, and the search
        // resumes after the four bytes just read.
        if (!IsFrameSync(word))
            return kStreamNoHeader;
        const Mp3FrameHeader successor = DecodeFrameHeader(word);
        if (!IsValidFrameHeader(successor))
            return kStreamNoHeader;
        pendingHeader_ = successor;
        pending_ = true;
        confirmed_ = true;
    }
    return kStreamOk;
}

int Mp3StreamReader::SearchSync(uint32_t* word) {
    unsigned char bytes[kHeaderBytes];
    int result = ReadBytes(bytes, sizeof bytes);
    if (result != kStreamOk) {
        confirmed_ = false;
        return result;
    }
    uint32_t w = BigEndian32(bytes);
    while (!IsFrameSync(w)) {
        confirmed_ = false;
        unsigned char byte;
        result = ReadBytes(&byte, 1);
        if (result != kStreamOk)
            return result;
        // Shifting drops the oldest byte, so the four-byte window slides through the file one byte
        // at a time.
        w = (w << 8) | byte;
    }
    *word = w;
    return kStreamOk;
}

void Mp3StreamReader::CountFrame() {
    // The first counted frame is the reference; each later frame sets a flag for every field that
    // differs from it.
    if (!referenceSet_) {
        reference_ = current_;
        referenceSet_ = true;
    } else {
        if (current_.version != reference_.version)
            flags_ |= kVariesVersion;
        if (current_.layer != reference_.layer)
            flags_ |= kVariesLayer;
        if (current_.bitrateIndex != reference_.bitrateIndex)
            flags_ |= kVariesBitrate;
        if (current_.samplingIndex != reference_.samplingIndex)
            flags_ |= kVariesSampling;
        if (current_.channelMode != reference_.channelMode)
            flags_ |= kVariesChannelMode;
    }
    ++frameCount_;
    // One MPEG-1 Layer III frame at 44,100 Hz adds 1152 / 44100, about 0.0261 s.
    totalSeconds_ += static_cast<double>(FrameSamples(current_)) / FrameSampleRate(current_);
}

void Mp3StreamReader::Finish(int frameLimit, Mp3StreamInfo& info) {
    info.frameCount = frameCount_;
    info.durationMs = static_cast<int64_t>(totalSeconds_ * 1000.0);
    info.flags = flags_;
    if (frameCount_ == 0)
        return;

    const Mp3FrameHeader& ref = reference_;
    if (!(flags_ & kVariesVersion))
        info.version = InfoVersionCode(ref.version);
    if (!(flags_ & kVariesLayer))
        info.layer = InfoLayerCode(ref.layer);
    if (!(flags_ & kVariesChannelMode))
        info.channelMode = ref.channelMode;
    if (!(flags_ & kVariesSampling))
        info.sampleRate = FrameSampleRate(ref);
    info.channels = ref.channelMode == kMono ? 1 : 2;
    // A bitrate is given only when version, layer and bitrate index all match the first frame;
    // otherwise it stays -1.
    if (!(flags_ & (kVariesVersion | kVariesLayer | kVariesBitrate))) {
        info.bitrate = int64_t{FrameBitrateKbps(ref)} * 1000;
    }

    if (frameLimit <= 0)
        return;  // every frame was walked: the summed duration stands
    // A VBR header with a bitrate wins over the frames seen. Otherwise a constant bitrate divides
    // the payload by bytes per second: 4,800,000 bytes at 128,000 bit/s, that is 16,000 bytes/s,
    // give 300,000 ms.
    if (vbrBitrate_ != 0) {
        info.bitrate = vbrBitrate_;
        info.durationMs = vbrDurationMs_;
    } else if (!(flags_ & kVariesBitrate) && payloadSize_ != 0 && info.bitrate > 0) {
        // Frames that mix versions or layers have no one bitrate: no duration then.
        info.durationMs =
            static_cast<int64_t>(static_cast<double>(payloadSize_) /
                                 (static_cast<double>(info.bitrate) * 0.125) * 1000.0);
    } else {
        // A duration of 0 is what ReadStreamInfo reports as kNoLength.
        info.durationMs = 0;
    }
}

const char* OutcomeText(ScanOutcome outcome) {
    switch (outcome) {
        case ScanOutcome::kOk:
            return "";
        case ScanOutcome::kNotMp3:
            return "not an MP3 file";
        case ScanOutcome::kUnreadable:
            return "cannot be read";
        case ScanOutcome::kNoLength:
            return "its length cannot be told (variable bitrate without a Xing, Lame or VBRI "
                   "header)";
        case ScanOutcome::kUnsupportedRate:
            return "the sample rate is not supported";
        case ScanOutcome::kDecoderError:
            return "the audio cannot be decoded";
        case ScanOutcome::kStopped:
            return "stopped";
        case ScanOutcome::kNoTempo:
            // kNoTempo shares the fallback text with any value outside the enumeration.
            break;
    }
    return "no tempo found";
}

ScanStatus ReadStreamInfo(const std::string& path, StreamInfo& result) {
    // The name test comes before the file is opened.
    if (!HasMp3Name(path))
        return Failure(ScanOutcome::kNotMp3, "not an MP3 file (the name does not end in mp3)");
    UniqueFd fd;
    const FileStatus opened = OpenRegularFile(path, fd);
    if (!opened.ok())
        return Failure(ScanOutcome::kUnreadable, opened.message);
    return ReadStreamInfo(fd.get(), result);
}

ScanStatus ReadStreamInfo(int fd, StreamInfo& result) {
    int created = kStreamOk;
    auto reader = Mp3StreamReader::Create(&created);
    if (!reader)
        return Failure(ScanOutcome::kUnreadable, "out of memory");
    Mp3StreamInfo info;
    // With the ten-frame limit, the duration comes from the VBR header or the constant-bitrate
    // estimate, never from summing every frame.
    const int read = reader->Read(fd, kScanFrameLimit, info);
    if (read == kStreamReadError)
        return Failure(ScanOutcome::kUnreadable, "read error");
    // Other result codes reach the caller as kUnreadable without a message.
    if (read != kStreamOk)
        return Failure(ScanOutcome::kUnreadable);
    if (info.frameCount == 0)
        return Failure(ScanOutcome::kNotMp3, "not an MP3 file (no MPEG audio stream found)");
    if (info.durationMs == 0)
        return Failure(ScanOutcome::kNoLength);

    // Integer division turns -1, an unknown bitrate, into 0 kbps; 128,000 bit/s gives 128.
    result.bitrateKbps = static_cast<int>(info.bitrate / 1000);
    result.sampleRate = info.sampleRate;
    result.channels = info.channels;
    // Seconds are truncated: 300,999 ms give 300.
    result.durationSeconds = info.durationMs / 1000;
    return {};
}

}  // namespace pulsegrid
