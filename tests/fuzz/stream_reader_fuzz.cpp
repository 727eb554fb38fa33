// The stream information reader over arbitrary bytes, from a file as it reads files:
// the quick read of the file scan (ten frames) and the walk over every frame, by name
// and through an open descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "fuzz_support.h"
#include "scan/mp3_stream_reader.h"

namespace {

using namespace pulsegrid;

// The rates a reported sample rate may take; a value of -1 is checked for separately.
const std::set<int> kSampleRates = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// True only for the five known codes, so any other value from Read fails the check that follows.
bool IsResultCode(int result) {
    return result == kStreamOk || result == kStreamReadError || result == kStreamOutOfMemory ||
           result == kStreamNotFound || result == kStreamOpenFailed;
}

// A field that frames may disagree on is -1; otherwise it holds a value of the table.
void CheckWalk(const Mp3StreamInfo& info) {
    FUZZ_CHECK(info.frameCount >= 0, "negative frame count");
    FUZZ_CHECK(info.durationMs >= 0, "negative duration");
    // With no frame there is nothing to take rate or bitrate from: duration must be 0, both fields
    // -1, and the early return leaves version, layer and channels unchecked.
    if (info.frameCount == 0) {
        FUZZ_CHECK(info.durationMs == 0 && info.sampleRate == -1 && info.bitrate == -1,
                   "stream facts without a frame");
        return;
    }
    FUZZ_CHECK(info.version == -1 || (info.version >= 0 && info.version <= 2), "bad version");
    FUZZ_CHECK(info.layer == -1 || (info.layer >= 1 && info.layer <= 3), "bad layer");
    FUZZ_CHECK(info.sampleRate == -1 || kSampleRates.count(info.sampleRate), "bad sample rate");
    // Unlike the other fields, channels has no -1 case, so every walk with a frame must settle on
    // 1 or 2.
    FUZZ_CHECK(info.channels == 1 || info.channels == 2, "bad channel count");
    FUZZ_CHECK(info.channelMode >= -1 && info.channelMode <= 3, "bad channel mode");
    FUZZ_CHECK(info.bitrate == -1 || info.bitrate > 0, "bad bitrate");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input goes to a scratch file so the reader meets it by path, as it meets real files.
    const std::string path = fuzz::ScratchDir::Get().Write(
        "stream.mp3", std::string_view(reinterpret_cast<const char*>(data), size));

    auto reader = Mp3StreamReader::Create();
    FUZZ_CHECK(reader != nullptr, "no reader");
    Mp3StreamInfo all, first;
    // A limit of 0 is the whole walk, and a limit of 10 must stop at ten frames: 37 frames here
    // means 10 in the second read, and 4 frames means 4.
    const int allResult = reader->Read(path, 0, all);
    FUZZ_CHECK(IsResultCode(allResult), "unknown result code " + std::to_string(allResult));
    // Any regular file must come back kStreamOk whatever its bytes; junk shows up only in the
    // fields.
    FUZZ_CHECK(allResult == kStreamOk, "a regular file was not read");
    CheckWalk(all);
    // The same reader again: nothing of the first read may leak into the second.
    const int firstResult = reader->Read(path, 10, first);
    FUZZ_CHECK(firstResult == kStreamOk, "a regular file was not read the second time");
    CheckWalk(first);
    FUZZ_CHECK(first.frameCount == std::min(all.frameCount, 10),
               "a walk of ten frames counted " + std::to_string(first.frameCount) +
                   ", the whole walk " + std::to_string(all.frameCount));
    // The tag flags must not depend on how many frames are walked.
    FUZZ_CHECK((first.flags & (kHasId3v1 | kHasId3v2)) == (all.flags & (kHasId3v1 | kHasId3v2)),
               "the tags found differ between two reads of one file");

    // The descriptor form reads the same.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "cannot open the scratch file");
    Mp3StreamInfo byFd;
    // The descriptor read uses the same limit of 10 as the read by name, so the four compared
    // fields must match exactly.
    FUZZ_CHECK(reader->Read(fd, 10, byFd) == kStreamOk, "the open file was not read");
    FUZZ_CHECK(byFd.frameCount == first.frameCount && byFd.durationMs == first.durationMs &&
                   byFd.flags == first.flags && byFd.bitrate == first.bitrate,
               "a read through the descriptor differs from one by name");

    StreamInfo stream, streamByFd;
    const ScanStatus status = ReadStreamInfo(path, stream);
    const ScanStatus statusByFd = ReadStreamInfo(fd, streamByFd);
    ::close(fd);
    // The descriptor stays open through both ReadStreamInfo calls and is closed only after the
    // second.
    FUZZ_CHECK(status.outcome == statusByFd.outcome, "name and descriptor reads disagree");
    FUZZ_CHECK(status.ok() == status.message.empty(),
               "a failure without a message, or the reverse");
    // For a readable file, only "not MP3" and "no length" are allowed as failures.
    FUZZ_CHECK(status.ok() || status.outcome == ScanOutcome::kNotMp3 ||
                   status.outcome == ScanOutcome::kNoLength,
               "a readable file reported as: " + status.message);
    if (status.ok()) {
        FUZZ_CHECK(first.frameCount > 0, "stream information without a frame");
        FUZZ_CHECK(stream.durationSeconds >= 0, "negative duration");
        FUZZ_CHECK(stream.channels == 1 || stream.channels == 2, "bad channel count");
        FUZZ_CHECK(stream.sampleRate == -1 || kSampleRates.count(stream.sampleRate),
                   "bad sample rate");
        // Here a bitrate of 0 passes, while the walk above needs -1 or a positive value.
        FUZZ_CHECK(stream.bitrateKbps >= 0, "negative bitrate");
        FUZZ_CHECK(stream.durationSeconds == streamByFd.durationSeconds &&
                       stream.sampleRate == streamByFd.sampleRate,
                   "name and descriptor reads disagree");
    }
    return 0;
}
