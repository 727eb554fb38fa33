// Tag reading over arbitrary files: a new row's texts come out as valid UTF-8, the
// stored tempo in its list form or empty, a title always (the file name's when the tags
// hold none), and the file is never changed by reading it.
#include "fuzz_support.h"
#include "tags/track_tags.h"

namespace {

// Lead and continuation bytes in order (what a UTF-8 decoder needs to not lose text).
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t extra = c < 0x80             ? 0
                             : (c & 0xE0) == 0xC0 ? 1
                             : (c & 0xF0) == 0xE0 ? 2
                             : (c & 0xF8) == 0xF0 ? 3
                                                  : 4;
        if (extra == 4)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::ScratchDir::Get().Write("Track.Name.mp3", bytes);

    pulsegrid::TrackTags tags;
    const pulsegrid::TagReadStatus status = pulsegrid::ReadTrackTags(path, tags);
    FUZZ_CHECK(status.outcome != pulsegrid::TagReadOutcome::kNotMp3Name &&
                   status.outcome != pulsegrid::TagReadOutcome::kUnreadable,
               "a readable MP3 was reported as: " + status.message);
    FUZZ_CHECK(status.ok() == status.message.empty(),
               "a failure without a message, or the reverse");
    FUZZ_CHECK(!tags.title.empty(), "no title, not even the file name's");
    FUZZ_CHECK(IsUtf8(tags.title) && IsUtf8(tags.artist), "a text that is not UTF-8");
    FUZZ_CHECK(tags.bpmText.empty() || fuzz::IsListText(tags.bpmText),
               "stored tempo '" + tags.bpmText + "' is not a list text");
    FUZZ_CHECK(fuzz::ReadWholeFile(path) == bytes, "reading the tags changed the file");

    // Through a descriptor the caller holds open: the same row.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "cannot open the scratch file");
    pulsegrid::TrackTags byFd;
    const pulsegrid::TagReadStatus statusByFd = pulsegrid::ReadTrackTags(fd, path, byFd);
    ::close(fd);
    FUZZ_CHECK(statusByFd.outcome == status.outcome && byFd.title == tags.title &&
                   byFd.artist == tags.artist && byFd.bpmText == tags.bpmText,
               "a read through the descriptor differs from one by name");
    return 0;
}
