// A small frame lister for the leading ID3v2 tag of a file's bytes, written apart from
// tags/ so that it can judge what the tag writer did: the tag's end, its frames with
// their stored bytes, and whether anything but zero padding follows the last frame it
// could read, and the 2.3 names of 2.2 frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct Id3Frame {
    std::string id;
    // The two flag bytes, first byte high (0 in 2.2), without the 2.4 bits that only
    // say how the data is stored (unsynchronisation, data length indicator).
    uint16_t flags = 0;
    // As stored, with the 2.4 storage forms undone: no unsynchronisation, no data
    // length indicator.
    std::string data;
    bool discardable = false;  // its writer asked for it to go when the tag is altered
};

struct Id3Listing {
    bool present = false;
    int major = 0;
    size_t end = 0;        // first byte after the tag (footer included); 0 without a tag
    bool damaged = false;  // runs past the file, or holds bytes after its last frame that
                           // are neither a frame nor zero padding
    // A compressed ID3v2.2 tag: no scheme for it was ever defined, so nothing in it can
    // be read (frames stays empty) and a rewrite could only lose it.
    bool unreadable = false;
    std::vector<Id3Frame> frames;
};

namespace id3detail {

inline uint32_t BigEndian(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline bool SyncSafe(const unsigned char* p, uint32_t* value) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80)
        return false;
    *value = (uint32_t(p[0]) << 21) | (uint32_t(p[1]) << 14) | (uint32_t(p[2]) << 7) | p[3];
    return true;
}

// Every 0xFF 0x00 pair stands for 0xFF.
inline std::string Resynchronised(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && i + 1 < bytes.size() &&
            bytes[i + 1] == 0)
            ++i;
    }
    return out;
}

inline bool AllZero(std::string_view bytes) {
    return bytes.find_first_not_of('\0') == std::string_view::npos;
}

}  // namespace id3detail

inline Id3Listing ListId3Frames(std::string_view file) {
    using namespace id3detail;
    Id3Listing tag;
    const auto* h = reinterpret_cast<const unsigned char*>(file.data());
    if (file.size() < 10 || file.substr(0, 3) != "ID3" || h[3] < 2 || h[3] > 4 || h[4] == 0xFF)
        return tag;
    uint32_t size = 0;
    if (!SyncSafe(h + 6, &size))
        return tag;
    tag.present = true;
    tag.major = h[3];
    const uint8_t flags = h[5];
    const bool footer = tag.major == 4 && (flags & 0x10);
    tag.end = 10 + size_t{size} + (footer ? 10 : 0);
    if (tag.end > file.size()) {
        tag.damaged = true;
        return tag;
    }
    if (tag.major == 2 && (flags & 0x40)) {
        tag.unreadable = true;
        return tag;
    }

    const bool unsynchronised = flags & 0x80;
    std::string body(file.substr(10, size));
    if (tag.major < 4 && unsynchronised)
        body = Resynchronised(body);
    size_t pos = 0;
    if (tag.major >= 3 && (flags & 0x40)) {
        // The extended header: its size leaves itself out in 2.3, counts itself in 2.4.
        uint32_t extended = 0;
        if (body.size() < 4) {
            tag.damaged = true;
            return tag;
        }
        const auto* e = reinterpret_cast<const unsigned char*>(body.data());
        if (tag.major == 3) {
            extended = BigEndian(e, 4) + 4;
        } else if (!SyncSafe(e, &extended)) {
            tag.damaged = true;
            return tag;
        }
        if (extended > body.size()) {
            tag.damaged = true;
            return tag;
        }
        pos = extended;
    }

    const size_t idSize = tag.major == 2 ? 3 : 4;
    const size_t headerSize = tag.major == 2 ? 6 : 10;
    while (pos + headerSize <= body.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(body.data() + pos);
        if (AllZero(std::string_view(body).substr(pos)))
            return tag;  // padding to the end
        bool validId = true;
        for (size_t i = 0; i < idSize; ++i)
            validId = validId && ((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= '0' && p[i] <= '9'));
        if (!validId) {
            tag.damaged = true;
            return tag;
        }
        uint32_t frameSize = 0;
        if (tag.major == 2) {
            frameSize = BigEndian(p + 3, 3);
        } else if (tag.major == 3 || !SyncSafe(p + 4, &frameSize)) {
            // 2.4 sizes are sync-safe; some writers store plain ones, which readers accept.
            frameSize = BigEndian(p + 4, 4);
        }
        if (frameSize > body.size() - pos - headerSize) {
            tag.damaged = true;
            return tag;
        }
        Id3Frame frame;
        frame.id.assign(body, pos, idSize);
        frame.data.assign(body, pos + headerSize, frameSize);
        if (tag.major >= 3)
            frame.flags = static_cast<uint16_t>((p[8] << 8) | p[9]);
        if (tag.major == 4) {
            constexpr uint16_t kUnsynchronised = 0x02, kDataLength = 0x01;
            if (unsynchronised || (frame.flags & kUnsynchronised))
                frame.data = Resynchronised(frame.data);
            if ((frame.flags & kDataLength) && frame.data.size() >= 4)
                frame.data.erase(0, 4);
            frame.flags &= ~(kUnsynchronised | kDataLength);
        }
        frame.discardable = tag.major == 3 ? (p[8] & 0x80) : tag.major == 4 ? (p[8] & 0x40) : false;
        tag.frames.push_back(std::move(frame));
        pos += headerSize + frameSize;
    }
    tag.damaged = !AllZero(std::string_view(body).substr(pos));
    return tag;
}

// The 2.3 id of an ID3v2.2 frame whose data is laid out the same in 2.3, "" for one
// without such a twin (PIC, whose image format becomes a MIME type, is compared apart).
// The last nine are iTunes' own.
inline std::string Id3v23Twin(std::string_view id22) {
    static constexpr std::string_view kTwins =
        "BUFRBUF CNTPCNT COMCOMM CRAAENC EQUEQUA ETCETCO GEOGEOB IPLIPLS MCIMCDI MLLMLLT "
        "POPPOPM REVRVRB RVARVAD SLTSYLT STCSYTC TALTALB TBPTBPM TCMTCOM TCOTCON TCRTCOP "
        "TDATDAT TDYTDLY TENTENC TFTTFLT TIMTIME TKETKEY TLATLAN TLETLEN TMTTMED TOATOPE "
        "TOFTOFN TOLTOLY TORTORY TOTTOAL TP1TPE1 TP2TPE2 TP3TPE3 TP4TPE4 TPATPOS TPBTPUB "
        "TRCTSRC TRDTRDA TRKTRCK TSITSIZ TSSTSSE TT1TIT1 TT2TIT2 TT3TIT3 TXTTEXT TXXTXXX "
        "TYETYER UFIUFID ULTUSLT WAFWOAF WARWOAR WASWOAS WCMWCOM WCPWCOP WPBWPUB WXXWXXX "
        "TCPTCMP TS2TSO2 TSATSOA TSCTSOC TSPTSOP TSTTSOT GP1GRP1 MVNMVNM MVIMVIN ";
    constexpr size_t kEntry = 8;  // "TT2TIT2 "
    for (size_t at = 0; id22.size() == 3 && at + kEntry <= kTwins.size(); at += kEntry) {
        if (kTwins.substr(at, 3) == id22)
            return std::string(kTwins.substr(at + 3, 4));
    }
    return "";
}

}  // namespace fuzz
