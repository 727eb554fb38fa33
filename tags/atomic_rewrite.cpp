#include "tags/atomic_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pulsegrid {

namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the result (a delayed write error may surface here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Removes the copy unless it was put in the original's place.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    void Release() { path_.clear(); }

private:
    std::string path_;
};

std::string CopyBytes(int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SystemError("cannot read the file");
        }
        if (got == 0)
            return "";
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return SystemError("cannot write the temporary copy");
            }
            done += put;
        }
    }
}

bool SameFileState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::string RewriteFileAtomically(const std::string& path, const CopyEdit& edit,
                                  const CopyCheck& check) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return SystemError("cannot find the file");
    const std::string target = resolved;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == 0 ? "/" : target.substr(0, slash);

    Fd original(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (original.get() < 0)
        return SystemError("cannot open the file");
    struct stat before {};
    if (::fstat(original.get(), &before) != 0)
        return SystemError("cannot read the file's status");
    if (!S_ISREG(before.st_mode))
        return "not a regular file";

    std::string pattern = folder + (folder == "/" ? "" : "/") + ".pulsegrid-tag-XXXXXX";
    Fd copy(::mkostemp(pattern.data(), O_CLOEXEC));
    if (copy.get() < 0)
        return SystemError("cannot create a temporary copy in " + folder);
    TempFile temp(pattern);

    if (std::string error = CopyBytes(original.get(), copy.get()); !error.empty())
        return error;
    // The edit writes through its own handle and has closed it when it returns; the
    // check reads what it wrote. One flush below, before the rename, puts both the
    // copied and the edited bytes on the disk and reports a delayed write error.
    if (std::string error = edit(temp.path()); !error.empty())
        return error;
    if (std::string error = check(target, temp.path()); !error.empty())
        return error;

    if ((before.st_uid != ::geteuid() || before.st_gid != ::getegid()) &&
        ::fchown(copy.get(), before.st_uid, before.st_gid) != 0) {
        return SystemError("cannot give the new file the original's owner");
    }
    if (::fchmod(copy.get(), before.st_mode & 07777) != 0)
        return SystemError("cannot give the new file the original's permissions");
    if (::fsync(copy.get()) != 0)
        return SystemError("cannot flush the temporary copy");
    if (!copy.Close())
        return SystemError("cannot close the temporary copy");

    struct stat now {};
    if (::stat(target.c_str(), &now) != 0)
        return SystemError("the file went away while writing");
    if (!SameFileState(before, now))
        return "the file was changed by someone else while writing";

    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        return SystemError("cannot put the new file in place");
    temp.Release();

    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return "";
}

}  // namespace pulsegrid
