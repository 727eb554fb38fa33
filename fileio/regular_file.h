// The lowest layer of the engine: the one place where a path that should name a
// regular file is opened and checked. The path is opened first, without blocking (a
// named pipe with no writer or a device called *.mp3 cannot hang the caller), and the
// open descriptor is then examined, so nothing can swap the file between the check and
// the use. Everything that reads a music file, its tags or its audio, works on the
// descriptor this gives.
#pragma once

#include <cstdint>
#include <string>

#include "fileio/outcome.h"

namespace pulsegrid {

enum class FileOutcome {
    kOk = 0,
    kNotFound,    // no such file, or a symbolic link to nothing
    kFolder,      // a folder, not a file
    kNotRegular,  // a named pipe, device or socket
    kNoAccess,    // the caller may not read it
    kFailed,      // any other failure of the system; the message has its reason
};

const char* OutcomeText(FileOutcome outcome);

using FileStatus = Result<FileOutcome>;

// An open file descriptor, closed when the object goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens `path` for reading (close-on-exec, never as a controlling terminal) and
// accepts it only when the open descriptor is a regular file; `fd` is then set and
// the file positioned at its start. On any other outcome `fd` is left closed and the
// message says why, in the system's words where it has them ("No such file or
// directory", "is a folder, not a file", "not a regular file").
FileStatus OpenRegularFile(const std::string& path, UniqueFd& fd);

// The same for the entry `name` of the folder open at `folderFd` (AT_FDCWD: the
// current folder), so that a file whose full path exceeds PATH_MAX is still opened.
FileStatus OpenRegularFileAt(int folderFd, const std::string& name, UniqueFd& fd);

// A second descriptor for the same open file, close-on-exec; it shares the file
// position with `fd`. -1 on failure.
int DuplicateFd(int fd);

// True when the file exists and has no write permission bit at all, or the caller
// cannot write it. Root is no exception: a read-only file is a user's choice. A
// missing file is not read-only.
bool IsReadOnlyFile(const std::string& path);

}  // namespace pulsegrid
