// Cost of one TBPM write through the checked copy, against the tag library writing
// the file in place (no copy, no check, no flush) and against copying the file with
// a flush (the floor of any copy-and-rename write); also the write into a file with
// a second hard link, whose checked copy is written back into the file.
//   tag_write_bench [SECONDS [WRITES]]   a SECONDS-long 128 kbit/s MP3 (default 300),
//                                        written WRITES times each way (default 20)
// Needs sox and lame.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "tags/tbpm_writer.h"

namespace fs = std::filesystem;

namespace {

double MillisecondsPerRun(int runs, const std::function<void(int)>& run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        run(i);
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / runs;
}

void WriteInPlace(const std::string& path, const char* text) {
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->removeFrames("TBPM");
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
    frame->setText(text);
    tag->addFrame(frame);
    file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3,
              TagLib::File::DoNotDuplicate);
}

void CopyAndFlush(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    const int fd = ::open(to.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    const int writes = argc > 2 ? std::atoi(argv[2]) : 20;
    const fs::path dir =
        fs::temp_directory_path() / ("tag_write_bench." + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string source = (dir / "source.mp3").string();
    const std::string make = "sox -n -r 44100 -c 2 -t wav - synth " + std::to_string(seconds) +
                             " sine 440 vol 0.3 2>/dev/null | lame --quiet -b 128 - '" + source +
                             "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "tag_write_bench: cannot make the test file (sox, lame)\n");
        return 1;
    }
    WriteInPlace(source, "00000");  // a tag with room for the tempo, as after a first write
    const auto bytes = fs::file_size(source);

    const std::string inPlace = (dir / "in_place.mp3").string();
    const std::string atomic = (dir / "atomic.mp3").string();
    const std::string copy = (dir / "copy.mp3").string();
    const std::string linked = (dir / "linked.mp3").string();
    fs::copy_file(source, inPlace);
    fs::copy_file(source, atomic);
    fs::copy_file(source, linked);
    fs::create_hard_link(linked, dir / "second-name.mp3");

    const char* texts[] = {"129.17", "128.00"};
    const double base = MillisecondsPerRun(
        writes, [&](int i) { WriteInPlace(inPlace, i % 2 ? "12917" : "12800"); });
    const double floor = MillisecondsPerRun(writes, [&](int) { CopyAndFlush(source, copy); });
    bool ok = true;
    const double checked = MillisecondsPerRun(writes, [&](int i) {
        ok = ok && pulsegrid::WriteTempoTag(atomic, texts[i % 2], false).outcome ==
                       pulsegrid::TagWriteOutcome::kWritten;
    });
    const double writtenBack = MillisecondsPerRun(writes, [&](int i) {
        ok = ok && pulsegrid::WriteTempoTag(linked, texts[i % 2], false).outcome ==
                       pulsegrid::TagWriteOutcome::kWritten;
    });
    fs::remove_all(dir);
    if (!ok) {
        std::fprintf(stderr, "tag_write_bench: a checked write failed\n");
        return 1;
    }
    std::printf("file: %.1f MB, %d writes each\n", bytes / 1e6, writes);
    std::printf("in place (baseline):   %8.2f ms/write  1.00x\n", base);
    std::printf("copy + flush (floor):  %8.2f ms/write  %.2fx\n", floor, floor / base);
    std::printf("checked copy + rename: %8.2f ms/write  %.2fx (%.2fx the floor)\n", checked,
                checked / base, checked / floor);
    std::printf("hard link, written back: %6.2f ms/write  %.2fx (%.2fx the floor)\n", writtenBack,
                writtenBack / base, writtenBack / floor);
    return 0;
}
