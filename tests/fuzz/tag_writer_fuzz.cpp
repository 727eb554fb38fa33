// The tag writer over mutated tagged MP3 files. Whatever the file holds, afterwards it
// is either byte for byte as it was, or it holds exactly one TBPM frame with the text
// asked for, every other frame of the original tag with its bytes (a 2.2 frame under
// its 2.3 id), and the same bytes after the tag; and no working copy is left beside it. The frame
// lister that judges this is the harness's own (id3_frames.h), not the one the writer checks itself
// with.
#include <dirent.h>

#include <algorithm>
#include <cctype>

#include "fuzz_support.h"
#include "id3_frames.h"
#include "scan/bpm_text.h"
#include "tags/tbpm_writer.h"

namespace {

bool IsTempoFrame(const std::string& id) {
    return id == "TBPM" || id == "TBP";
}

std::string Lowercase(std::string_view text) {
    std::string out;
    for (const char c : text)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A 2.2 picture (encoding, three-letter image format, then as in 2.3) and its 2.3 form,
// whose MIME type names the format: "JPG" image/jpeg, "PNG" image/png, "GIF" image/gif;
// the format "-->" (the data links to the picture) stays "-->".
bool SamePicture(std::string_view pic, std::string_view apic) {
    const size_t mimeEnd = apic.find('\0', 1);
    if (pic.size() < 5 || apic.empty() || pic[0] != apic[0] || mimeEnd == std::string_view::npos)
        return false;
    const std::string format = Lowercase(pic.substr(1, 3));
    const std::string mime = format == "-->"   ? format
                             : format == "jpg" ? "image/jpeg"
                                               : "image/" + format;
    return Lowercase(apic.substr(1, mimeEnd - 1)) == mime &&
           apic.substr(mimeEnd + 1) == pic.substr(4);
}

// A genre list as its genres, one per line: each bare number and each leading
// reference "(N)", "(RX)" or "(CR)" of a text on its own, then the rest of the text
// ("((" standing for "("), empty texts left out. The tag library writes a 2.2 list
// "1", "", "Pop" in the 2.3 form "(1)Pop", and a bare "1" as "(1)", which name the
// same genres (mutagen and other readers take a bare number for a reference too).
std::string GenreList(std::string_view data) {
    const auto allDigits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        });
    };
    std::string out;
    size_t start = 0;
    while (start <= data.size()) {
        const size_t end = std::min(data.find('\0', start), data.size());
        std::string_view text = data.substr(start, end - start);
        start = end + 1;
        if (allDigits(text)) {
            out += "(" + std::string(text) + ")\n";
            continue;
        }
        while (text.size() > 2 && text[0] == '(' && text[1] != '(') {
            const size_t close = text.find(')');
            const std::string_view ref =
                text.substr(1, close == std::string_view::npos ? 0 : close - 1);
            if (close == std::string_view::npos || (!allDigits(ref) && ref != "RX" && ref != "CR"))
                break;
            out += "(" + std::string(ref) + ")\n";
            text.remove_prefix(close + 1);
        }
        if (text.substr(0, 2) == "((")
            text.remove_prefix(1);
        if (!text.empty())
            out += std::string(text) + "\n";
    }
    return out;
}

// `now` holds what `old` held, `id` being the id `old` has in the new tag: the same
// flags and bytes. A frame that ends in a text (text frames, comments, lyrics, terms of
// use) may lose the zeros after that text: the tag library writes a text without its
// terminator (and without empty texts behind it), and what the text says stays the
// same.
bool SameFrame(const fuzz::Id3Frame& now, const fuzz::Id3Frame& old, const std::string& id) {
    if (now.id != id || now.flags != old.flags)
        return false;
    if (old.id == "PIC")
        return SamePicture(old.data, now.data);
    if (now.data == old.data)
        return true;
    const auto withoutTrailingZeros = [](const std::string& data) {
        const size_t last = data.find_last_not_of('\0');
        return last == std::string::npos ? std::string() : data.substr(0, last + 1);
    };
    // A URL frame ends in its URL, and the tag library drops the zero after it too
    // (WFED, the podcast feed, even carries an encoding byte).
    const bool endsInText =
        id[0] == 'T' || id[0] == 'W' || id == "COMM" || id == "USLT" || id == "USER";
    if (!endsInText)
        return false;
    if (withoutTrailingZeros(now.data) == withoutTrailingZeros(old.data))
        return true;
    // The genre texts may change form only, and their encoding may change between
    // ISO-8859-1 and UTF-8 only where the texts are plain ASCII, the same bytes in both.
    const auto ascii = [](const std::string& data) {
        return std::all_of(data.begin() + 1, data.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    const auto sameEncoding = [&] {
        const bool latinOrUtf8 =
            (old.data[0] == 0 || old.data[0] == 3) && (now.data[0] == 0 || now.data[0] == 3);
        return now.data[0] == old.data[0] || (latinOrUtf8 && ascii(old.data) && ascii(now.data));
    };
    return id == "TCON" && !old.data.empty() && !now.data.empty() && sameEncoding() &&
           GenreList(withoutTrailingZeros(now.data.substr(1))) ==
               GenreList(withoutTrailingZeros(old.data.substr(1)));
}

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

// The frame's id, size and first bytes in hex, for the report of a broken invariant.
std::string Describe(const fuzz::Id3Frame& frame) {
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < frame.data.size() && i < 40; ++i) {
        const auto c = static_cast<unsigned char>(frame.data[i]);
        hex += {' ', kHex[c >> 4], kHex[c & 15]};
    }
    const char flags[] = {kHex[frame.flags >> 12], kHex[(frame.flags >> 8) & 15],
                          kHex[(frame.flags >> 4) & 15], kHex[frame.flags & 15], 0};
    return frame.id + " (flags " + flags + ", " + std::to_string(frame.data.size()) +
           " bytes:" + hex + (frame.data.size() > 40 ? " ...)" : ")");
}

std::string SameIds(const fuzz::Id3Listing& tag, const std::string& id) {
    std::string out;
    for (const fuzz::Id3Frame& frame : tag.frames) {
        if (frame.id == id)
            out += "\n   now " + Describe(frame);
    }
    return out.empty() ? "\n   none with that id now" : out;
}

void CheckWritten(const std::string& before, const std::string& after, const std::string& tagText) {
    const fuzz::Id3Listing old = fuzz::ListId3Frames(before);
    const fuzz::Id3Listing now = fuzz::ListId3Frames(after);
    FUZZ_CHECK(!old.damaged, "a damaged tag was rewritten instead of left alone");
    FUZZ_CHECK(!old.unreadable, "a compressed ID3v2.2 tag was rewritten instead of left alone");
    FUZZ_CHECK(now.present && !now.damaged, "the written tag does not read back");
    const int expectedMajor = old.present && old.major == 4 ? 4 : 3;
    FUZZ_CHECK(now.major == expectedMajor, "tag version 2." + std::to_string(old.major) +
                                               " became 2." + std::to_string(now.major));
    FUZZ_CHECK(std::string_view(before).substr(old.end) == std::string_view(after).substr(now.end),
               "the bytes after the tag changed");

    int tempoFrames = 0;
    for (const fuzz::Id3Frame& frame : now.frames) {
        if (frame.id != "TBPM")
            continue;
        ++tempoFrames;
        FUZZ_CHECK(frame.data == std::string(1, '\0') + tagText ||
                       frame.data == std::string(1, '\0') + tagText + std::string(1, '\0'),
                   "the TBPM frame holds something else than ISO-8859-1 '" + tagText + "'");
    }
    FUZZ_CHECK(tempoFrames == 1, std::to_string(tempoFrames) + " TBPM frames written");

    std::vector<const fuzz::Id3Frame*> left;
    for (const fuzz::Id3Frame& frame : now.frames)
        left.push_back(&frame);
    for (const fuzz::Id3Frame& frame : old.frames) {
        // A text frame with an empty text says nothing; the tag library leaves it out.
        const bool emptyText = frame.id[0] == 'T' && frame.id != "TXXX" && frame.id != "TXX" &&
                               frame.data.find_first_not_of('\0', 1) == std::string::npos;
        if (IsTempoFrame(frame.id) || frame.data.empty() || frame.discardable || emptyText)
            continue;
        const std::string id = old.major != 2      ? frame.id
                               : frame.id == "PIC" ? std::string("APIC")
                                                   : fuzz::Id3v23Twin(frame.id);
        FUZZ_CHECK(!id.empty(), "ID3v2.2 frame " + Describe(frame) +
                                    " has no 2.3 form, yet the tag was rewritten");
        const auto same = std::find_if(left.begin(), left.end(), [&](const fuzz::Id3Frame* f) {
            return f && SameFrame(*f, frame, id);
        });
        FUZZ_CHECK(same != left.end(),
                   "frame " + Describe(frame) + " lost or changed" + SameIds(now, id));
        *same = nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kTempos[] = {"129.17", "085.50", "1200.00"};
    const std::string bpmText = kTempos[size % 3];
    const bool dots = (size / 3) % 2;

    const fuzz::ScratchDir& scratch = fuzz::ScratchDir::Get();
    const std::string before(reinterpret_cast<const char*>(data), size);
    const std::string path = scratch.Write("song.mp3", before);

    const pulsegrid::TagWriteResult result = pulsegrid::WriteTempoTag(path, bpmText, dots);
    const std::string after = fuzz::ReadWholeFile(path);
    const std::vector<std::string> entries = FolderEntries(scratch.path());
    FUZZ_CHECK(entries == std::vector<std::string>{"song.mp3"}, "a working copy was left behind");

    FUZZ_CHECK(result.tagText == pulsegrid::TagBpmText(bpmText, dots), "wrong tag text");
    if (result.outcome == pulsegrid::TagWriteOutcome::kWritten) {
        CheckWritten(before, after, result.tagText);
    } else {
        FUZZ_CHECK(
            result.outcome == pulsegrid::TagWriteOutcome::kTagError && !result.message.empty(),
            "a refused write without a reason");
        FUZZ_CHECK(after == before, "a refused write changed the file (" + result.message + ")");
    }
    return 0;
}
