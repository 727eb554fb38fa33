#include "tags/track_tags.h"

#include <sys/stat.h>

#include <cctype>
#include <memory>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>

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

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string FallbackTitle(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find('.');
    return dot == std::string::npos ? "" : name.substr(0, dot);
}

bool ReadTrackTags(const std::string& path, TrackTags& tags) {
    if (!HasMp3Name(path))
        return false;
    tags = TrackTags{};

    // Only regular files are opened: a FIFO or device with an MP3 name would block or
    // feed us endless bytes.
    if (IsRegularFile(path)) {
        try {
            // Opened for reading only: a read never counts as a change for file watchers.
            TagLib::FileStream stream(path.c_str(), true);
            TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            if (file.isOpen()) {
                TagLib::ID3v2::Tag* v2 = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
                TagLib::ID3v1::Tag* v1 = file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr;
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
            }
        } catch (...) {
            tags = TrackTags{};
        }
    }
    if (tags.title.empty())
        tags.title = FallbackTitle(path);
    return true;
}

}  // namespace pulsegrid
