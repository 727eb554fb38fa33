#include "tags/id3v2_layout.h"

#include <algorithm>
#include <fstream>

namespace pulsegrid {

namespace {

constexpr size_t kTagHeaderSize = 10;

// Flag bits, first flag byte high. 2.3: tag alter preservation; 2.4: tag alter
// preservation, unsynchronisation, data length indicator.
constexpr uint16_t kDiscardable23 = 0x8000;
constexpr uint16_t kDiscardable24 = 0x4000;
constexpr uint16_t kUnsynchronised24 = 0x0002;
constexpr uint16_t kDataLength24 = 0x0001;
constexpr size_t kDataLengthSize = 4;

// Header flags of the tag itself.
constexpr uint8_t kTagUnsynchronised = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40;
constexpr uint8_t kTagFooter = 0x10;
constexpr uint8_t kTagCompressed22 = 0x40;  // 2.2 only; the extended header bit in 2.3/2.4

// Sizes above this need more than one byte of a sync-safe number; below it a
// sync-safe and a plain size read the same.
constexpr uint32_t kOneSyncSafeByte = 127;

uint32_t SyncSafe(const unsigned char* p) {
    return (uint32_t(p[0] & 0x7f) << 21) | (uint32_t(p[1] & 0x7f) << 14) |
           (uint32_t(p[2] & 0x7f) << 7) | uint32_t(p[3] & 0x7f);
}

uint32_t BigEndian(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool IsFrameIdChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsFrameIdAt(const std::string& body, uint64_t pos, size_t idSize) {
    if (pos + idSize > body.size())
        return false;
    for (size_t i = 0; i < idSize; ++i) {
        if (!IsFrameIdChar(static_cast<unsigned char>(body[pos + i])))
            return false;
    }
    return true;
}

// Reverses unsynchronisation: every 0xFF 0x00 pair stands for 0xFF.
std::string Resynchronise(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        if (static_cast<unsigned char>(bytes[i]) == 0xff && i + 1 < bytes.size() &&
            bytes[i + 1] == 0)
            ++i;
    }
    return out;
}

// The size of the 2.4 frame whose header starts at `p` (offset `pos` of `body`).
// Sizes are sync-safe, but some writers store plain ones: a size with a high bit set
// can only be plain, and a sync-safe size that does not land on the next frame while
// the plain one does is taken as plain too (the tag library reads them alike).
uint64_t FrameSize24(const std::string& body, uint64_t pos, const unsigned char* p) {
    const uint32_t plain = BigEndian(p + 4, 4);
    if ((p[4] | p[5] | p[6] | p[7]) & 0x80)
        return plain;
    const uint32_t syncSafe = SyncSafe(p + 4);
    if (syncSafe > kOneSyncSafeByte && !IsFrameIdAt(body, pos + 10 + syncSafe, 4) &&
        IsFrameIdAt(body, pos + 10 + plain, 4)) {
        return plain;
    }
    return syncSafe;
}

bool AllZero(const std::string& bytes, size_t from) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())),
                       bytes.end(), [](char c) { return c == 0; });
}

// Walks the frames of a tag body (extended header skipped); sets `damaged` when the
// walk stops short of the end at anything but zero padding.
void ReadFrames(const std::string& body, int major, bool tagUnsynchronised, Id3v2Layout& layout) {
    const size_t idSize = major == 2 ? 3 : 4;
    const size_t headerSize = major == 2 ? 6 : 10;
    uint64_t pos = 0;
    while (pos + headerSize <= body.size()) {
        if (body[pos] == 0)
            break;  // padding starts here
        if (!IsFrameIdAt(body, pos, idSize)) {
            layout.damaged = true;
            return;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(body.data() + pos);
        const uint64_t size = major == 2   ? BigEndian(p + 3, 3)
                              : major == 3 ? BigEndian(p + 4, 4)
                                           : FrameSize24(body, pos, p);
        if (pos + headerSize + size > body.size()) {
            layout.damaged = true;
            return;
        }
        Id3v2Frame frame;
        frame.id.assign(body, pos, idSize);
        frame.flags = major == 2 ? 0 : static_cast<uint16_t>(BigEndian(p + 8, 2));
        frame.data.assign(body, pos + headerSize, size);
        if (major == 3) {
            frame.discardable = frame.flags & kDiscardable23;
        } else if (major == 4) {
            frame.discardable = frame.flags & kDiscardable24;
            if (frame.flags & kDataLength24)
                frame.data.erase(0, std::min(kDataLengthSize, frame.data.size()));
            if ((frame.flags & kUnsynchronised24) || tagUnsynchronised)
                frame.data = Resynchronise(frame.data);
        }
        layout.frames.push_back(std::move(frame));
        pos += headerSize + size;
    }
    layout.damaged = !AllZero(body, pos);
}

}  // namespace

uint16_t StorageOnlyFlags(int majorVersion) {
    return majorVersion == 4 ? (kUnsynchronised24 | kDataLength24) : 0;
}

bool ReadId3v2Layout(const std::string& path, Id3v2Layout& layout) {
    layout = Id3v2Layout{};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<uint64_t>(in.tellg());
    in.seekg(0);

    unsigned char header[kTagHeaderSize];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return !in.bad();
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3' || header[3] < 2 ||
        header[3] > 4 || header[4] == 0xff ||
        ((header[6] | header[7] | header[8] | header[9]) & 0x80)) {
        return true;
    }
    layout.present = true;
    layout.majorVersion = header[3];
    const uint8_t flags = header[5];
    const uint32_t size = SyncSafe(header + 6);
    const bool footer = layout.majorVersion == 4 && (flags & kTagFooter);
    layout.tagEnd = kTagHeaderSize + uint64_t(size) + (footer ? kTagHeaderSize : 0);
    if (layout.tagEnd > fileSize) {
        layout.truncated = true;
        return true;
    }
    if (layout.majorVersion == 2 && (flags & kTagCompressed22)) {
        layout.compressed = true;
        return true;
    }

    std::string body(size, '\0');
    if (!in.read(body.data(), size))
        return false;
    const bool unsynchronised = flags & kTagUnsynchronised;
    if (layout.majorVersion < 4 && unsynchronised)
        body = Resynchronise(body);
    uint64_t start = 0;
    if ((flags & kTagExtendedHeader) && layout.majorVersion >= 3) {
        if (body.size() < 4) {
            layout.damaged = true;
            return true;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(body.data());
        // The 2.3 size leaves out its own four bytes; the 2.4 one counts them.
        start = layout.majorVersion == 3 ? 4 + uint64_t(BigEndian(p, 4)) : SyncSafe(p);
        if (start > body.size()) {
            layout.damaged = true;
            return true;
        }
    }
    ReadFrames(body.substr(start), layout.majorVersion, layout.majorVersion == 4 && unsynchronised,
               layout);
    return true;
}

}  // namespace pulsegrid
