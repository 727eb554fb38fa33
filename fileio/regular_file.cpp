/*
 * Implements the file layer on POSIX calls. OpenRegularFileAt opens the name with openat without
 * blocking, checks the open descriptor with fstat, and clears O_NONBLOCK before it hands the
 * descriptor over; OpenRegularFile does the same relative to the current folder. Errno values
 * become FileOutcome results through SystemFailure, whose message is strerror's text, while folder
 * and non-regular outcomes use OutcomeText's text. UniqueFd owns at most one descriptor and closes
 * the old one on Reset and on move assignment.
 */
#include "fileio/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pulsegrid {

namespace {

// Maps an errno to an outcome and keeps the system's own wording as the message, so even a kFailed
// result says why it failed.
FileStatus SystemFailure(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:  // a part of the path is a file
            return Failure(FileOutcome::kNotFound, std::strerror(error));
        case EACCES:
        case EPERM:
            return Failure(FileOutcome::kNoAccess, std::strerror(error));
        default:
            return Failure(FileOutcome::kFailed, std::strerror(error));
    }
}

}  // namespace

const char* OutcomeText(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::kOk:
            return "";
        case FileOutcome::kNotFound:
            return "No such file or directory";
        case FileOutcome::kFolder:
            return "is a folder, not a file";
        case FileOutcome::kNotRegular:
            return "not a regular file";
        case FileOutcome::kNoAccess:
            return "Permission denied";
        case FileOutcome::kFailed:
            break;
    }
    // kFailed, and any value outside the enum, falls through to the generic text.
    return "cannot be opened";
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

FileStatus OpenRegularFile(const std::string& path, UniqueFd& fd) {
    return OpenRegularFileAt(AT_FDCWD, path, fd);
}

FileStatus OpenRegularFileAt(int folderFd, const std::string& name, UniqueFd& fd) {
    // Closed first so that every failure below leaves `fd` closed.
    fd.Reset();
    // An empty name is reported as not found without making a system call.
    if (name.empty())
        return SystemFailure(ENOENT);
    UniqueFd opened(::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.valid())
        return SystemFailure(errno);
    // From here on, each early return closes `opened` through its destructor.
    struct stat st {};
    if (::fstat(opened.get(), &st) != 0)
        return SystemFailure(errno);
    if (S_ISDIR(st.st_mode))
        return Failure(FileOutcome::kFolder);
    if (!S_ISREG(st.st_mode))
        return Failure(FileOutcome::kNotRegular);
    // Blocking reads from here on, as any reader of a regular file expects.
    const int flags = ::fcntl(opened.get(), F_GETFL);
    if (flags < 0 || ::fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return SystemFailure(errno);
    fd = std::move(opened);
    return {};
}

int DuplicateFd(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Either test is enough. For example, mode 0444 counts as read-only even for root, because the
    // mode test catches it although access(W_OK) succeeds for root.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace pulsegrid
