#include "tags/tbpm_writer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include <taglib/id3v1genres.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>

#include "fileio/regular_file.h"
#include "scan/bpm_text.h"
#include "tags/atomic_rewrite.h"
#include "tags/id3v22_frames.h"
#include "tags/id3v2_layout.h"

namespace pulsegrid {

namespace {

bool IsTempoFrame(const std::string& id) {
    return id == "TBPM" || id == "TBP";
}

bool ReadLayout(const std::string& path, Id3v2Layout& layout, std::string& why) {
    if (!ReadId3v2Layout(path, layout)) {
        why = "cannot read " + path;
        return false;
    }
    if (layout.truncated) {
        why = "the ID3v2 tag claims more bytes than the file holds";
        return false;
    }
    return true;
}

// "frame 3 (TPE1)": frames counted from 1 in tag order.
std::string FrameName(const Id3v2Layout& layout, size_t index) {
    return "frame " + std::to_string(index + 1) + " (" + layout.frames[index].id + ")";
}

// Refuses a tag whose frames cannot all be read: a compressed 2.2 tag, or one with
// anything but zero padding behind its last readable frame. The reason for damage
// counts the good frames ("after frame 2" when the third is broken; "after frame 0"
// when the first is) and names the last of them.
bool CheckReadable(const Id3v2Layout& layout, std::string& why) {
    if (layout.compressed) {
        why = "the ID3v2.2 tag is marked compressed, a form no program can read; not rewritten";
        return false;
    }
    if (!layout.damaged)
        return true;
    const size_t good = layout.frames.size();
    why = "the tag is damaged after frame " + std::to_string(good) +
          (good ? " (" + layout.frames.back().id + ")" : std::string(" (before the first frame)")) +
          "; not rewritten";
    return false;
}

// Replaces the TBPM frames of the file at `path` with one holding `tagText`.
bool EditTempoFrame(const std::string& path, const std::string& tagText,
                    TagLib::ID3v2::Version version, std::string& why) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isOpen() || file.readOnly()) {
        why = "the tag library cannot open the file";
        return false;
    }
    if (file.firstFrameOffset() < 0) {
        why = "no MPEG audio in the file";
        return false;
    }
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    if (!tag) {
        why = "the tag library cannot make an ID3v2 tag";
        return false;
    }
    tag->removeFrames("TBPM");
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
    frame->setText(TagLib::String(tagText, TagLib::String::Latin1));
    tag->addFrame(frame);
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                   TagLib::File::DoNotDuplicate)) {
        why = "the tag library could not save the tag";
        return false;
    }
    return true;
}

// Compares the bytes from `fromA` to the end of the original with those from
// `fromB` to the end of the copy.
bool SameTail(const std::string& a, uint64_t fromA, const std::string& b, uint64_t fromB,
              std::string& why) {
    std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
    if (!inA || !inB) {
        why = "cannot read the files back";
        return false;
    }
    inA.seekg(0, std::ios::end);
    inB.seekg(0, std::ios::end);
    const uint64_t sizeA = static_cast<uint64_t>(inA.tellg());
    const uint64_t sizeB = static_cast<uint64_t>(inB.tellg());
    if (fromA > sizeA || fromB > sizeB || sizeA - fromA > sizeB - fromB) {
        why = "the rewritten copy is incomplete (disk full?)";
        return false;
    }
    why = "the audio data would have changed";
    if (sizeA - fromA != sizeB - fromB)
        return false;
    inA.seekg(static_cast<std::streamoff>(fromA));
    inB.seekg(static_cast<std::streamoff>(fromB));
    std::vector<char> bufA(1 << 16), bufB(1 << 16);
    for (uint64_t left = sizeA - fromA; left > 0;) {
        const auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, bufA.size()));
        if (!inA.read(bufA.data(), n) || !inB.read(bufB.data(), n)) {
            why = "cannot read the files back";
            return false;
        }
        if (!std::equal(bufA.begin(), bufA.begin() + n, bufB.begin()))
            return false;
        left -= static_cast<uint64_t>(n);
    }
    why.clear();
    return true;
}

// Frames (by their 2.3/2.4 id) whose data ends in a text: the tag library drops the
// terminating zeros a writer may have put after it, which loses nothing.
bool EndsInText(std::string_view id) {
    return id[0] == 'T' || id[0] == 'W' || id == "COMM" || id == "USLT";
}

// The data of a frame with the 2.3/2.4 id `id` as it must survive a rewrite: byte for
// byte, but for the terminating zeros of a closing text (two bytes at a time in
// UTF-16, whose characters may end in a zero byte).
std::string_view Essential(std::string_view id, std::string_view data) {
    if (!EndsInText(id) || data.empty())
        return data;
    const bool hasEncoding = id[0] != 'W' || id == "WXXX";
    const size_t unit = hasEncoding && (data[0] == 1 || data[0] == 2) ? 2 : 1;
    const size_t keep = hasEncoding ? 1 : 0;
    while (data.size() >= keep + unit &&
           data.substr(data.size() - unit).find_first_not_of('\0') == std::string_view::npos) {
        data.remove_suffix(unit);
    }
    return data;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// The genres a TCON text names: "(17)" references by number (and "(RX)" remix,
// "(CR)" cover), then an optional name, "((" standing for a literal "(". A name that
// repeats a referenced genre adds nothing. A bare number is a reference too.
void AddGenres(std::string_view text, std::vector<std::string>& genres) {
    if (AllDigits(text)) {
        const int number = text.size() <= 3 ? std::stoi(std::string(text)) : -1;
        const TagLib::String name = TagLib::ID3v1::genre(number);
        genres.push_back(name.isEmpty() ? "Unknown" : name.to8Bit(true));
        return;
    }
    std::vector<std::string> found;
    while (text.size() > 2 && text[0] == '(' && text[1] != '(') {
        const size_t close = text.find(')');
        const std::string ref(text.substr(1, close == std::string_view::npos ? 0 : close - 1));
        const bool number = AllDigits(ref) && ref.size() <= 3;
        if (!number && ref != "RX" && ref != "CR")
            break;  // "(live)" and the like are part of the name
        const TagLib::String name = number ? TagLib::ID3v1::genre(std::stoi(ref)) : "";
        found.push_back(ref == "RX"      ? "Remix"
                        : ref == "CR"    ? "Cover"
                        : name.isEmpty() ? "Unknown"
                                         : name.to8Bit(true));
        text.remove_prefix(close + 1);
    }
    if (text.substr(0, 2) == "((")
        text.remove_prefix(1);
    if (!text.empty() && std::find(found.begin(), found.end(), text) == found.end())
        found.emplace_back(text);
    genres.insert(genres.end(), found.begin(), found.end());
}

// True when two TCON texts in ISO-8859-1 or UTF-8 name the same genres: the tag
// library rewrites the references of the 2.3 form ("(17)Rock" becomes "Rock",
// "(17)Hard Rock" "(17)(79)"), which loses nothing.
bool SameGenres(std::string_view a, std::string_view b) {
    std::vector<std::string> genres[2];
    for (int i = 0; i < 2; ++i) {
        std::string_view data = Essential("TCON", i ? b : a);
        if (data.empty() || (data[0] != 0 && data[0] != 3))
            return false;
        data.remove_prefix(1);
        while (!data.empty()) {
            const size_t end = std::min(data.find('\0'), data.size());
            AddGenres(data.substr(0, end), genres[i]);
            data.remove_prefix(std::min(end + 1, data.size()));
        }
    }
    return genres[0] == genres[1];
}

// True when `other`, a frame of the rewritten tag, holds what `frame` of the original
// held, `id` being the original's id in the rewritten version (a 2.2 frame is renamed).
bool Holds(const Id3v2Frame& other, uint16_t otherStorageOnly, const Id3v2Frame& frame,
           uint16_t storageOnly, std::string_view id) {
    if (other.id != id || (other.flags & ~otherStorageOnly) != (frame.flags & ~storageOnly))
        return false;
    if (frame.id == kPicture22)
        return SamePicture(frame.data, other.data);
    return Essential(id, other.data) == Essential(id, frame.data) ||
           (id == "TCON" && SameGenres(frame.data, other.data));
}

// The first frame of `before` (tempo frames, empty ones and those marked for
// discarding aside) that `after` does not hold with the same id (the 2.3 twin of a
// 2.2 frame), flags and data. A 2.2 frame without a twin cannot be kept. Returns its
// index, or before.frames.size() when every frame survived.
size_t FirstFrameNotKept(const Id3v2Layout& before, const Id3v2Layout& after) {
    const uint16_t storageOnlyBefore = StorageOnlyFlags(before.majorVersion);
    const uint16_t storageOnlyAfter = StorageOnlyFlags(after.majorVersion);
    std::vector<bool> used(after.frames.size(), false);
    for (size_t i = 0; i < before.frames.size(); ++i) {
        const Id3v2Frame& frame = before.frames[i];
        if (IsTempoFrame(frame.id) || frame.discardable || frame.data.empty())
            continue;
        const std::string_view id = before.majorVersion != 2 ? std::string_view(frame.id)
                                    : frame.id == kPicture22 ? std::string_view("APIC")
                                                             : Id3v23Twin(frame.id);
        bool kept = false;
        for (size_t j = 0; j < after.frames.size() && !kept && !id.empty(); ++j) {
            kept =
                !used[j] && Holds(after.frames[j], storageOnlyAfter, frame, storageOnlyBefore, id);
            if (kept)
                used[j] = true;
        }
        if (!kept)
            return i;
    }
    return before.frames.size();
}

bool CheckCopy(const std::string& original, const Id3v2Layout& before, const std::string& copy,
               const std::string& tagText, int version, std::string& why) {
    Id3v2Layout after;
    if (!ReadLayout(copy, after, why))
        return false;
    if (!after.present || after.majorVersion != version || after.damaged) {
        why = "the rewritten tag is not a sound version 2." + std::to_string(version) + " tag";
        return false;
    }
    if (!SameTail(original, before.tagEnd, copy, after.tagEnd, why))
        return false;
    if (const size_t lost = FirstFrameNotKept(before, after); lost < before.frames.size()) {
        why = "the tag library would not keep " + FrameName(before, lost) +
              " as it was; not rewritten";
        return false;
    }

    const auto tempoFrames = std::count_if(after.frames.begin(), after.frames.end(),
                                           [](const Id3v2Frame& f) { return f.id == "TBPM"; });
    TagLib::FileStream stream(copy.c_str(), true);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    const TagLib::ID3v2::Tag* tag = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
    const auto tempo =
        tag ? tag->frameListMap().find("TBPM") : TagLib::ID3v2::FrameListMap::ConstIterator();
    if (tempoFrames != 1 || !tag || tempo == tag->frameListMap().end() ||
        tempo->second.size() != 1 || tempo->second.front()->toString().to8Bit(true) != tagText) {
        why = "the rewritten tag does not hold the new tempo";
        return false;
    }
    return true;
}

}  // namespace

namespace {

// Gives `result` a failed outcome with `message`, or the outcome's own text.
void Fail(TagWriteResult& result, TagWriteOutcome outcome, std::string message = {}) {
    static_cast<TagWriteStatus&>(result) = Failure(outcome, std::move(message));
}

}  // namespace

const char* OutcomeText(TagWriteOutcome outcome) {
    switch (outcome) {
        case TagWriteOutcome::kWritten:
            return "the tempo was written";
        case TagWriteOutcome::kReadOnly:
            return "the file is read-only";
        case TagWriteOutcome::kNotATempo:
            return "no tempo to write";
        case TagWriteOutcome::kTagError:
            return "the tag could not be written";
    }
    return "unknown outcome";
}

TagWriteResult WriteTempoTag(const std::string& path, std::string_view bpmText, bool dotsInTag) {
    TagWriteResult result;
    if (!IsPositiveBpmText(bpmText)) {
        Fail(result, TagWriteOutcome::kNotATempo);
        return result;
    }
    result.tagText = TagBpmText(bpmText, dotsInTag);
    if (IsReadOnlyFile(path)) {
        Fail(result, TagWriteOutcome::kReadOnly);
        return result;
    }

    Id3v2Layout before;
    int version = 3;
    const CopyEdit edit = [&](const std::string& copy, std::string& why) {
        if (!ReadLayout(copy, before, why) || !CheckReadable(before, why))
            return false;
        version = before.present && before.majorVersion == 4 ? 4 : 3;
        try {
            return EditTempoFrame(copy, result.tagText,
                                  version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3, why);
        } catch (const std::exception& e) {
            why = std::string("the tag library failed: ") + e.what();
            return false;
        }
    };
    const CopyCheck check = [&](const std::string& original, const std::string& copy,
                                std::string& why) {
        try {
            return CheckCopy(original, before, copy, result.tagText, version, why);
        } catch (const std::exception& e) {
            why = std::string("cannot check the rewritten file: ") + e.what();
            return false;
        }
    };
    const RewriteResult rewrite = RewriteFileAtomically(path, edit, check);
    if (!rewrite.ok())
        Fail(result, TagWriteOutcome::kTagError, rewrite.message);
    return result;
}

}  // namespace pulsegrid
