#include "tags/id3v2_layout.h"

#include <cstdio>
#include <fstream>
#include <memory>

namespace pulsegrid {

namespace {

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

// Reverses the whole-tag unsynchronisation of ID3v2.2/2.3: every 0xFF 0x00 pair
// stands for 0xFF.
std::string Resynchronise(const std::string& body) {
    std::string out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        out += body[i];
        if (static_cast<unsigned char>(body[i]) == 0xff && i + 1 < body.size() && body[i + 1] == 0)
            ++i;
    }
    return out;
}

void ListFrames(const std::string& body, int major, std::vector<std::string>& ids) {
    const size_t idSize = major == 2 ? 3 : 4;
    const size_t headerSize = major == 2 ? 6 : 10;
    size_t pos = 0;
    while (pos + headerSize <= body.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(body.data() + pos);
        bool validId = true;
        for (size_t i = 0; i < idSize; ++i)
            validId = validId && IsFrameIdChar(p[i]);
        if (!validId)
            break;  // padding, or bytes that are not a frame
        uint64_t size;
        if (major == 2) {
            size = BigEndian(p + 3, 3);
        } else if (major == 3) {
            size = BigEndian(p + 4, 4);
        } else {
            // ID3v2.4 sizes are sync-safe; some writers store plain ones instead.
            const bool plain = (p[4] | p[5] | p[6] | p[7]) & 0x80;
            size = plain ? BigEndian(p + 4, 4) : SyncSafe(p + 4);
        }
        if (pos + headerSize + size > body.size())
            break;
        // The tag alter preservation flag: 0x80 of the first flag byte in 2.3, 0x40 in 2.4.
        const bool discardable = major == 3 ? (p[8] & 0x80) : major == 4 ? (p[8] & 0x40) : false;
        if (size > 0 && !discardable)
            ids.emplace_back(body.data() + pos, idSize);
        pos += headerSize + size;
    }
}

}  // namespace

bool ReadId3v2Layout(const std::string& path, Id3v2Layout& layout) {
    layout = Id3v2Layout{};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<uint64_t>(in.tellg());
    in.seekg(0);

    unsigned char header[10];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return !in.bad();
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3' || header[3] < 2 ||
        header[3] > 4 || header[3] == 0xff || header[4] == 0xff ||
        ((header[6] | header[7] | header[8] | header[9]) & 0x80)) {
        return true;
    }
    layout.present = true;
    layout.majorVersion = header[3];
    const uint8_t flags = header[5];
    const uint32_t size = SyncSafe(header + 6);
    const bool footer = layout.majorVersion == 4 && (flags & 0x10);
    layout.tagEnd = 10 + uint64_t(size) + (footer ? 10 : 0);
    if (layout.tagEnd > fileSize) {
        layout.truncated = true;
        return true;
    }

    std::string body(size, '\0');
    if (!in.read(body.data(), size))
        return false;
    if (layout.majorVersion < 4 && (flags & 0x80))
        body = Resynchronise(body);
    size_t start = 0;
    if (layout.majorVersion == 3 && (flags & 0x40) && body.size() >= 4) {
        start = 4 + BigEndian(reinterpret_cast<const unsigned char*>(body.data()), 4);
    } else if (layout.majorVersion == 4 && (flags & 0x40) && body.size() >= 4) {
        start = SyncSafe(reinterpret_cast<const unsigned char*>(body.data()));
    }
    if (start < body.size())
        ListFrames(body.substr(start), layout.majorVersion, layout.frameIds);
    return true;
}

}  // namespace pulsegrid
