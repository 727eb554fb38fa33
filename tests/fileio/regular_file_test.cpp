#include "fileio/regular_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "support/fixtures.h"

namespace pulsegrid {
namespace {

namespace fs = std::filesystem;

// What OpenRegularFile makes of every kind of path a user may name, each checked on
// the descriptor it opened: a file (also through a link) is open at its start, all
// else is refused with the system's words.
TEST(OpenRegularFileTest, AcceptsFilesAndSaysWhyItRefusesTheRest) {
    fixtures::TempDir dir;
    const std::string file = dir / "song.mp3";
    fixtures::WriteFileBytes(file, "ID3 and more");
    const std::string link = dir / "link.mp3";
    fs::create_symlink(file, link);
    const std::string dangling = dir / "dangling.mp3";
    fs::create_symlink(dir / "gone.mp3", dangling);
    const std::string fifo = dir / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& path : {file, link}) {
        UniqueFd fd;
        const FileStatus status = OpenRegularFile(path, fd);
        ASSERT_TRUE(status.ok()) << path << ": " << status.message;
        ASSERT_TRUE(fd.valid());
        char head[3];
        EXPECT_EQ(::read(fd.get(), head, sizeof head), 3);
        EXPECT_EQ(std::string(head, 3), "ID3");
        EXPECT_TRUE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);
    }

    const struct {
        std::string path;
        FileOutcome outcome;
        std::string message;
    } refused[] = {
        {dir / "missing.mp3", FileOutcome::kNotFound, "No such file or directory"},
        {dangling, FileOutcome::kNotFound, "No such file or directory"},
        {file + "/inside.mp3", FileOutcome::kNotFound, "Not a directory"},
        {"", FileOutcome::kNotFound, "No such file or directory"},
        {dir.path().string(), FileOutcome::kFolder, "is a folder, not a file"},
        {fifo, FileOutcome::kNotRegular, "not a regular file"},
        {"/dev/null", FileOutcome::kNotRegular, "not a regular file"},
    };
    for (const auto& r : refused) {
        UniqueFd fd(::dup(0));
        // A named pipe with no writer must not block the open.
        auto opened = std::async(std::launch::async, [&] { return OpenRegularFile(r.path, fd); });
        ASSERT_EQ(opened.wait_for(std::chrono::seconds(20)), std::future_status::ready) << r.path;
        const FileStatus status = opened.get();
        EXPECT_EQ(status.outcome, r.outcome) << r.path;
        EXPECT_EQ(status.message, r.message) << r.path;
        EXPECT_FALSE(fd.valid()) << r.path;
    }

    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
        UniqueFd fd;
        const FileStatus status = OpenRegularFile(file, fd);
        EXPECT_EQ(status.outcome, FileOutcome::kNoAccess);
        EXPECT_EQ(status.message, "Permission denied");
    }
}

}  // namespace
}  // namespace pulsegrid
