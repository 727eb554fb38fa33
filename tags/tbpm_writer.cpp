#include "tags/tbpm_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <vector>

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>

#include "scan/bpm_text.h"
#include "tags/atomic_rewrite.h"
#include "tags/id3v2_layout.h"

namespace pulsegrid {

namespace {

bool IsTempoFrame(const std::string& id) {
    return id == "TBPM" || id == "TBP";
}

std::string ReadLayout(const std::string& path, Id3v2Layout& layout) {
    if (!ReadId3v2Layout(path, layout))
        return "cannot read " + path;
    if (layout.truncated)
        return "the ID3v2 tag claims more bytes than the file holds";
    return "";
}

// Replaces the TBPM frames of the file at `path` with one holding `tagText`.
std::string EditTempoFrame(const std::string& path, const std::string& tagText,
                           TagLib::ID3v2::Version version) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isOpen() || file.readOnly())
        return "the tag library cannot open the file";
    if (file.firstFrameOffset() < 0)
        return "no MPEG audio in the file";
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    if (!tag)
        return "the tag library cannot make an ID3v2 tag";
    tag->removeFrames("TBPM");
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
    frame->setText(TagLib::String(tagText, TagLib::String::Latin1));
    tag->addFrame(frame);
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                   TagLib::File::DoNotDuplicate)) {
        return "the tag library could not save the tag";
    }
    return "";
}

// Compares the bytes from `fromA` to the end of the original with those from
// `fromB` to the end of the copy. Returns an empty text when they are the same.
std::string CompareTail(const std::string& a, uint64_t fromA, const std::string& b,
                        uint64_t fromB) {
    const std::string changed = "the audio data would have changed";
    std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
    if (!inA || !inB)
        return "cannot read the files back";
    inA.seekg(0, std::ios::end);
    inB.seekg(0, std::ios::end);
    const uint64_t sizeA = static_cast<uint64_t>(inA.tellg());
    const uint64_t sizeB = static_cast<uint64_t>(inB.tellg());
    if (fromA > sizeA || fromB > sizeB || sizeA - fromA > sizeB - fromB)
        return "the rewritten copy is incomplete (disk full?)";
    if (sizeA - fromA != sizeB - fromB)
        return changed;
    inA.seekg(static_cast<std::streamoff>(fromA));
    inB.seekg(static_cast<std::streamoff>(fromB));
    std::vector<char> bufA(1 << 16), bufB(1 << 16);
    for (uint64_t left = sizeA - fromA; left > 0;) {
        const auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, bufA.size()));
        if (!inA.read(bufA.data(), n) || !inB.read(bufB.data(), n))
            return "cannot read the files back";
        if (!std::equal(bufA.begin(), bufA.begin() + n, bufB.begin()))
            return changed;
        left -= static_cast<uint64_t>(n);
    }
    return "";
}

std::string Joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids)
        out += (out.empty() ? "" : ", ") + id;
    return out;
}

// The frames of `before` (tempo frames aside) that `after` no longer holds. For a
// 2.2 tag, whose frames are renamed when it becomes 2.3, only their number counts
// ("1 of 6").
std::vector<std::string> LostFrames(const Id3v2Layout& before, const Id3v2Layout& after) {
    std::map<std::string, int> count;
    int total = 0;
    for (const auto& id : after.frameIds) {
        if (!IsTempoFrame(id))
            ++count[id], ++total;
    }
    std::vector<std::string> lost;
    int expected = 0;
    for (const auto& id : before.frameIds) {
        if (IsTempoFrame(id))
            continue;
        ++expected;
        if (before.majorVersion >= 3 && --count[id] < 0)
            lost.push_back(id);
    }
    if (lost.empty() && total < expected)
        lost.push_back(std::to_string(expected - total) + " of " + std::to_string(expected));
    return lost;
}

std::string CheckCopy(const std::string& original, const Id3v2Layout& before,
                      const std::string& copy, const std::string& tagText, int version) {
    Id3v2Layout after;
    if (std::string error = ReadLayout(copy, after); !error.empty())
        return error;
    if (!after.present || after.majorVersion != version)
        return "the rewritten tag does not have version 2." + std::to_string(version);
    if (std::string error = CompareTail(original, before.tagEnd, copy, after.tagEnd);
        !error.empty()) {
        return error;
    }
    const std::vector<std::string> lost = LostFrames(before, after);
    if (!lost.empty())
        return "the tag library would drop frames of the tag (" + Joined(lost) + ")";

    TagLib::FileStream stream(copy.c_str(), true);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    const TagLib::ID3v2::Tag* tag = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
    const auto tempo =
        tag ? tag->frameListMap().find("TBPM") : TagLib::ID3v2::FrameListMap::ConstIterator();
    if (!tag || tempo == tag->frameListMap().end() || tempo->second.size() != 1 ||
        tempo->second.front()->toString().to8Bit(true) != tagText) {
        return "the rewritten tag does not hold the new tempo";
    }
    return "";
}

}  // namespace

bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

TagWriteResult WriteTempoTag(const std::string& path, std::string_view bpmText, bool dotsInTag) {
    TagWriteResult result;
    if (!IsPositiveBpmText(bpmText)) {
        result.status = TagWriteStatus::kNotATempo;
        return result;
    }
    result.tagText = TagBpmText(bpmText, dotsInTag);
    if (IsReadOnlyFile(path)) {
        result.status = TagWriteStatus::kReadOnly;
        return result;
    }

    Id3v2Layout before;
    int version = 3;
    const CopyEdit edit = [&](const std::string& copy) -> std::string {
        if (std::string error = ReadLayout(copy, before); !error.empty())
            return error;
        version = before.present && before.majorVersion == 4 ? 4 : 3;
        try {
            return EditTempoFrame(copy, result.tagText,
                                  version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
        } catch (const std::exception& e) {
            return std::string("the tag library failed: ") + e.what();
        }
    };
    const CopyCheck check = [&](const std::string& original, const std::string& copy) {
        try {
            return CheckCopy(original, before, copy, result.tagText, version);
        } catch (const std::exception& e) {
            return std::string("cannot check the rewritten file: ") + e.what();
        }
    };
    result.reason = RewriteFileAtomically(path, edit, check);
    result.status = result.reason.empty() ? TagWriteStatus::kWritten : TagWriteStatus::kTagError;
    return result;
}

}  // namespace pulsegrid
