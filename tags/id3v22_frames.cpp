#include "tags/id3v22_frames.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace pulsegrid {

namespace {

// 2.2 frames and their 2.3 twins of the same layout. TOA and TOT are the original
// artist and the original album, TXT the lyricist, TRD the recording dates: the
// readers that move them elsewhere (TOAL, TOLY, TDRC) change what they say. The last
// group is iTunes' own 2.2 frames, which other readers name the same way.
constexpr std::pair<std::string_view, std::string_view> kTwins[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"EQU", "EQUA"},
    {"ETC", "ETCO"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
    {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"},
    {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCR", "TCOP"},
    {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"},
    {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"},
    {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"},
    {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"},
    {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"}, {"TSS", "TSSE"},
    {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"},
    {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"},
    {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
    {"TCP", "TCMP"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"}, {"TSP", "TSOP"},
    {"TST", "TSOT"}, {"GP1", "GRP1"}, {"MVN", "MVNM"}, {"MVI", "MVIN"},
};

// The PIC data: text encoding, three-letter image format, then picture type,
// description and picture as in APIC.
constexpr size_t kFormatAt = 1;
constexpr size_t kFormatSize = 3;
constexpr size_t kPictureTypeAt = kFormatAt + kFormatSize;

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The MIME type that names a 2.2 image format.
std::string MimeOfFormat(std::string_view format) {
    const std::string lower = Lower(format);
    if (lower == "-->")
        return lower;  // the picture data is a link to it
    return "image/" + (lower == "jpg" ? std::string("jpeg") : lower);
}

}  // namespace

std::string_view Id3v23Twin(std::string_view id22) {
    for (const auto& [from, to] : kTwins) {
        if (from == id22)
            return to;
    }
    return {};
}

bool SamePicture(std::string_view pic, std::string_view apic) {
    if (pic.size() <= kPictureTypeAt || apic.empty() || pic[0] != apic[0])
        return false;
    const size_t mimeEnd = apic.find('\0', 1);
    if (mimeEnd == std::string_view::npos)
        return false;
    return Lower(apic.substr(1, mimeEnd - 1)) == MimeOfFormat(pic.substr(kFormatAt, kFormatSize)) &&
           apic.substr(mimeEnd + 1) == pic.substr(kPictureTypeAt);
}

}  // namespace pulsegrid
