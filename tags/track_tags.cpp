#include "tags/track_tags.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>

#include "fileio/regular_file.h"
#include "scan/bpm_text.h"

namespace pulsegrid {

namespace {

std::string Utf8(const TagLib::String& text) {
    return text.to8Bit(true);
}

// The first text of the first frame with this id, or empty. TagLib has already
// renamed ID3v2.2 frames (TT2, TP1, TBP) to their 2.3/2.4 ids and decoded the text
// from whatever encoding the frame declares.
std::string FirstFrameText(const TagLib::ID3v2::Tag& tag, const char* id) {
    const TagLib::ID3v2::FrameListMap& frames = tag.frameListMap();
    const auto it = frames.find(id);
    if (it == frames.end() || it->second.isEmpty())
        return "";
    const TagLib::ID3v2::Frame* frame = it->second.front();
    if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
        const TagLib::StringList values = text->fieldList();
        return values.isEmpty() ? "" : Utf8(values.front());
    }
    return Utf8(frame->toString());
}

// Reads the tags of the open file into `tags`.
TagReadStatus ReadOpenFile(int fd, TrackTags& tags) {
    // TagLib closes the descriptor it is given: it gets a second one.
    const int own = DuplicateFd(fd);
    if (own < 0)
        return Failure(TagReadOutcome::kUnreadable);
    // Read-only: a read never counts as a change for file watchers.
    TagLib::FileStream stream(own, true);
    if (!stream.isOpen()) {
        ::close(own);
        return Failure(TagReadOutcome::kUnreadable);
    }
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isOpen())
        return Failure(TagReadOutcome::kBadTag);
    TagLib::ID3v2::Tag* v2 = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
    TagLib::ID3v1::Tag* v1 = file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr;
    if (!v2 && !v1)
        return Failure(TagReadOutcome::kNoTag);
    if (v2) {
        tags.title = FirstFrameText(*v2, "TIT2");
        tags.artist = FirstFrameText(*v2, "TPE1");
        tags.bpmText = BpmTextFromTag(FirstFrameText(*v2, "TBPM"));
    }
    if (v1) {
        if (tags.title.empty())
            tags.title = Utf8(v1->title());
        if (tags.artist.empty())
            tags.artist = Utf8(v1->artist());
    }
    return {};
}

}  // namespace

std::string FallbackTitle(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find('.');
    return dot == std::string::npos ? "" : name.substr(0, dot);
}

const char* OutcomeText(TagReadOutcome outcome) {
    switch (outcome) {
        case TagReadOutcome::kOk:
            return "";
        case TagReadOutcome::kNotMp3Name:
            return "not an MP3 file (the name does not end in mp3)";
        case TagReadOutcome::kUnreadable:
            return "cannot be read";
        case TagReadOutcome::kNoTag:
            return "no ID3 tag";
        case TagReadOutcome::kBadTag:
            break;
    }
    return "the tags cannot be read";
}

TagReadStatus ReadTrackTags(const std::string& path, TrackTags& tags) {
    return ReadTrackTagsAt(AT_FDCWD, path, path, tags);
}

TagReadStatus ReadTrackTagsAt(int folderFd, const std::string& name, const std::string& path,
                              TrackTags& tags) {
    if (!HasMp3Name(path))
        return Failure(TagReadOutcome::kNotMp3Name);
    UniqueFd fd;
    // Only regular files are read: a FIFO or device with an MP3 name would block or
    // feed us endless bytes.
    const FileStatus opened = OpenRegularFileAt(folderFd, name, fd);
    if (!opened.ok()) {
        tags = TrackTags{};
        tags.title = FallbackTitle(path);
        return Failure(TagReadOutcome::kUnreadable, opened.message);
    }
    return ReadTrackTags(fd.get(), path, tags);
}

TagReadStatus ReadTrackTags(int fd, const std::string& path, TrackTags& tags) {
    if (!HasMp3Name(path))
        return Failure(TagReadOutcome::kNotMp3Name);
    tags = TrackTags{};
    TagReadStatus status;
    try {
        status = ReadOpenFile(fd, tags);
    } catch (const std::exception& e) {
        status =
            Failure(TagReadOutcome::kBadTag, std::string("the tags cannot be read: ") + e.what());
    }
    if (status.outcome == TagReadOutcome::kBadTag || status.outcome == TagReadOutcome::kUnreadable)
        tags = TrackTags{};
    if (tags.title.empty())
        tags.title = FallbackTitle(path);
    return status;
}

}  // namespace pulsegrid
