#include "tags/atomic_rewrite.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pulsegrid {

namespace {

constexpr const char* kCopyPrefix = ".pulsegrid-tag-";
constexpr size_t kCopyBufferSize = 1 << 20;
constexpr size_t kWriteBackBlock = 1 << 16;
constexpr int kNameAttempts = 100;

RewriteResult SystemFailure(RewriteOutcome outcome, const std::string& what) {
    return Failure(outcome, what + ": " + std::strerror(errno));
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
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now, reporting the result (a delayed write error may surface here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// ---- Named copies a signal may have to remove --------------------------------------
//
// A fixed table, so that the handler reads it without locks or allocation: a slot is
// claimed (kFilling), given its path and armed; the handler unlinks armed paths only.
// More writes at once than slots leave the extra named copies unguarded.

constexpr int kCleanupSlots = 64;
enum SlotState : int { kFree, kFilling, kArmed };

struct CleanupSlot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

CleanupSlot g_cleanup[kCleanupSlots];
struct sigaction g_previousInt, g_previousTerm;

void RemoveNamedCopies(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    for (CleanupSlot& slot : g_cleanup) {
        if (slot.state.load() == kArmed)
            ::unlink(slot.path);
    }
    errno = savedErrno;
    const struct sigaction& previous = signal == SIGINT ? g_previousInt : g_previousTerm;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
        // Blocked while this handler runs: the default action follows its return.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
    } else if (previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
}

// Keeps a named copy in the table for as long as it exists under that name.
class SignalGuard {
public:
    SignalGuard() = default;
    ~SignalGuard() { Disarm(); }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    void Arm(const std::string& path) {
        Disarm();
        if (path.size() >= PATH_MAX)
            return;
        for (CleanupSlot& slot : g_cleanup) {
            int expected = kFree;
            if (slot.state.compare_exchange_strong(expected, kFilling)) {
                std::memcpy(slot.path, path.c_str(), path.size() + 1);
                slot.state.store(kArmed);
                slot_ = &slot;
                return;
            }
        }
    }
    void Disarm() {
        if (slot_)
            slot_->state.store(kFree);
        slot_ = nullptr;
    }

private:
    CleanupSlot* slot_ = nullptr;
};

// ---- The working copy --------------------------------------------------------------

std::string CopyNamePrefix(const std::string& folder) {
    return folder + (folder == "/" ? "" : "/") + kCopyPrefix + std::to_string(::getpid()) + "-";
}

std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const unsigned seed = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(clock());
        for (size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string suffix;
    for (unsigned char b : bytes)
        suffix += kLetters[b % (sizeof kLetters - 1)];
    return suffix;
}

// The copy of the file being edited: unnamed where the file system allows it, else
// named (and then guarded against SIGINT and SIGTERM). Removed when dropped, unless
// Release() says it has been put in the original's place or must be kept.
class WorkingCopy {
public:
    ~WorkingCopy() {
        if (!name_.empty())
            ::unlink(name_.c_str());
    }

    // Creates the copy in `folder`.
    RewriteResult Create(const std::string& folder) {
        fd_.Reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd_.get() >= 0) {
            // The copy is opened and later linked by this name; without /proc it
            // cannot be, and a named copy does instead.
            openPath_ = "/proc/self/fd/" + std::to_string(fd_.get());
            if (::access(openPath_.c_str(), F_OK) == 0)
                return {};
            fd_.Reset();
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return SystemFailure(RewriteOutcome::kCannotCopy,
                                 "cannot create a temporary copy in " + folder);
        }
        // Guarded before it exists, so that no signal finds it unguarded.
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string name = CopyNamePrefix(folder) + RandomSuffix();
            guard_.Arm(name);
            fd_.Reset(::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
            if (fd_.get() >= 0) {
                name_ = openPath_ = name;
                return {};
            }
            guard_.Disarm();
            if (errno != EEXIST)
                break;
        }
        return SystemFailure(RewriteOutcome::kCannotCopy,
                             "cannot create a temporary copy in " + folder);
    }

    // Gives an unnamed copy a name in `folder` (a named one keeps its own), guarded
    // against SIGINT and SIGTERM unless `keepOnSignal`.
    RewriteResult Name(const std::string& folder, bool keepOnSignal) {
        if (name_.empty()) {
            for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
                const std::string name = CopyNamePrefix(folder) + RandomSuffix();
                if (!keepOnSignal)
                    guard_.Arm(name);
                if (::linkat(AT_FDCWD, openPath_.c_str(), AT_FDCWD, name.c_str(),
                             AT_SYMLINK_FOLLOW) == 0) {
                    name_ = name;
                    break;
                }
                guard_.Disarm();
                if (errno != EEXIST)
                    return SystemFailure(RewriteOutcome::kCannotReplace,
                                         "cannot give the new file a name in " + folder);
            }
            if (name_.empty())
                return Failure(RewriteOutcome::kCannotReplace,
                               "cannot give the new file a name in " + folder);
        }
        if (keepOnSignal)
            guard_.Disarm();
        return {};
    }

    int fd() const { return fd_.get(); }
    Fd& handle() { return fd_; }
    const std::string& openPath() const { return openPath_; }
    const std::string& name() const { return name_; }
    void Release() {
        guard_.Disarm();
        name_.clear();
    }

private:
    Fd fd_;
    std::string openPath_;  // the name the edit and the check open it by
    std::string name_;      // its name in the folder, when it has one
    SignalGuard guard_;
};

RewriteResult CopyBytes(int from, int to, off_t size) {
    // The `size` bytes the file had in the kernel where it can (no trip through this
    // process's memory; a file system may even share the blocks), then whatever is
    // left through a buffer. Asking for no more than is there keeps a file of exactly
    // the size limit from failing at its end.
    for (off_t left = size; left > 0;) {
        const ssize_t put =
            ::copy_file_range(from, nullptr, to, nullptr,
                              static_cast<size_t>(std::min<off_t>(left, kCopyBufferSize)), 0);
        if (put > 0) {
            left -= put;
            continue;
        }
        if (put == 0)
            break;
        if (errno == EINTR)
            continue;
        if (left != size || (errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
                             errno != EOPNOTSUPP && errno != EBADF)) {
            return SystemFailure(RewriteOutcome::kCannotCopy, "cannot write the temporary copy");
        }
        break;
    }
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SystemFailure(RewriteOutcome::kCannotOpen, "cannot read the file");
        }
        if (got == 0)
            return {};
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return SystemFailure(RewriteOutcome::kCannotCopy,
                                     "cannot write the temporary copy");
            }
            done += put;
        }
    }
}

// Reads a list or a value of extended attributes, growing the buffer as needed.
// Returns the size, or -1 with errno set.
template <typename Get>
ssize_t ReadAttribute(std::vector<char>& buffer, Get get) {
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return -1;
        buffer.resize(static_cast<size_t>(size));
        const ssize_t got = get(buffer.data(), buffer.size());
        if (got >= 0 || errno != ERANGE)
            return got;
    }
}

// Gives the copy every extended attribute of the original this process can read:
// user attributes (file-manager tags), ACLs (system.posix_acl_*), security labels.
RewriteResult CopyExtendedAttributes(int from, int to) {
    std::vector<char> names, value, present;
    const ssize_t listSize =
        ReadAttribute(names, [&](char* b, size_t n) { return ::flistxattr(from, b, n); });
    if (listSize < 0) {
        if (errno == ENOTSUP)
            return {};  // the file system has none
        return SystemFailure(RewriteOutcome::kCannotReplace,
                             "cannot read the file's extended attributes");
    }
    for (ssize_t at = 0; at < listSize;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        const ssize_t size =
            ReadAttribute(value, [&](void* b, size_t n) { return ::fgetxattr(from, name, b, n); });
        if (size < 0) {
            if (errno == ENODATA)
                continue;  // removed meanwhile
            return SystemFailure(RewriteOutcome::kCannotReplace,
                                 std::string("cannot read the extended attribute ") + name);
        }
        // A label the new file already carries (a security label given by the folder)
        // needs no privilege to keep.
        const ssize_t has =
            ReadAttribute(present, [&](void* b, size_t n) { return ::fgetxattr(to, name, b, n); });
        if (has == size && std::equal(value.begin(), value.begin() + size, present.begin()))
            continue;
        if (::fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0) != 0) {
            return SystemFailure(
                RewriteOutcome::kCannotReplace,
                std::string("cannot give the new file the extended attribute ") + name);
        }
    }
    return {};
}

bool SameFileState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool ReadFully(int fd, char* buffer, size_t size, off_t offset) {
    for (size_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, buffer + done, size - done, offset + off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool WriteFully(int fd, const char* buffer, size_t size, off_t offset) {
    for (size_t done = 0; done < size;) {
        const ssize_t put = ::pwrite(fd, buffer + done, size - done, offset + off_t(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Writes the checked copy into the original inode, block by block where they
// differ (a tag rewritten within its padding touches one block), then sets its
// length and flushes it.
//
// This is the one step that is not atomic. Until it returns, the copy stays on the
// disk under its name, flushed, and SIGINT/SIGTERM leave it there. A crash, a kill or
// a write error in the middle leaves the original partly old and partly new, and
// that copy as the complete new version, from which the file can be restored (by
// copying it into the file, which keeps the links, or by renaming it over the file).
bool WriteBack(int from, int to, std::string& why) {
    struct stat st {};
    if (::fstat(from, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    const off_t size = st.st_size;
    std::vector<char> wanted(kWriteBackBlock), current(kWriteBackBlock);
    for (off_t at = 0; at < size; at += off_t(kWriteBackBlock)) {
        const size_t n = static_cast<size_t>(std::min<off_t>(size - at, off_t(kWriteBackBlock)));
        if (!ReadFully(from, wanted.data(), n, at)) {
            why = std::string("cannot read the new version: ") + std::strerror(errno);
            return false;
        }
        if (ReadFully(to, current.data(), n, at) &&
            std::equal(wanted.begin(), wanted.begin() + off_t(n), current.begin())) {
            continue;
        }
        if (!WriteFully(to, wanted.data(), n, at)) {
            why = std::string("cannot write into the file: ") + std::strerror(errno);
            return false;
        }
    }
    if (::ftruncate(to, size) != 0 || ::fsync(to) != 0) {
        why = std::string("cannot flush the file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void FlushFolder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

}  // namespace

const char* OutcomeText(RewriteOutcome outcome) {
    switch (outcome) {
        case RewriteOutcome::kReplaced:
            return "the file was replaced";
        case RewriteOutcome::kCannotOpen:
            return "the file cannot be opened";
        case RewriteOutcome::kNotRegularFile:
            return "not a regular file";
        case RewriteOutcome::kCannotCopy:
            return "no copy of the file could be made";
        case RewriteOutcome::kEditFailed:
            return "the edit failed";
        case RewriteOutcome::kCheckFailed:
            return "the edited copy did not pass its check";
        case RewriteOutcome::kChangedMeanwhile:
            return "the file was changed by someone else meanwhile";
        case RewriteOutcome::kCannotReplace:
            return "the edited copy could not replace the file";
        case RewriteOutcome::kWriteBackFailed:
            return "writing into the file failed part way";
    }
    return "unknown outcome";
}

RewriteResult RewriteFileAtomically(const std::string& path, const CopyEdit& edit,
                                    const CopyCheck& check) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return SystemFailure(RewriteOutcome::kCannotOpen, "cannot find the file");
    const std::string target = resolved;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == 0 ? "/" : target.substr(0, slash);

    Fd original(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (original.get() < 0)
        return SystemFailure(RewriteOutcome::kCannotOpen, "cannot open the file");
    struct stat before {};
    if (::fstat(original.get(), &before) != 0)
        return SystemFailure(RewriteOutcome::kCannotOpen, "cannot read the file's status");
    if (!S_ISREG(before.st_mode))
        return Failure(RewriteOutcome::kNotRegularFile, "not a regular file");
    const bool hardLinked = before.st_nlink > 1;

    WorkingCopy copy;
    if (RewriteResult r = copy.Create(folder); !r.ok())
        return r;
    if (RewriteResult r = CopyBytes(original.get(), copy.fd(), before.st_size); !r.ok())
        return r;
    // The edit writes through its own handle and has closed it when it returns; the
    // check reads what it wrote. One flush below, before the copy takes the original's
    // place, puts both the copied and the edited bytes on the disk and reports a
    // delayed write error.
    std::string why;
    if (!edit(copy.openPath(), why))
        return Failure(RewriteOutcome::kEditFailed, why);
    if (!check(target, copy.openPath(), why))
        return Failure(RewriteOutcome::kCheckFailed, why);

    if (!hardLinked) {
        // The owner first: a change of owner clears set-id bits and capabilities.
        if ((before.st_uid != ::geteuid() || before.st_gid != ::getegid()) &&
            ::fchown(copy.fd(), before.st_uid, before.st_gid) != 0) {
            return SystemFailure(RewriteOutcome::kCannotReplace,
                                 "cannot give the new file the original's owner");
        }
        if (RewriteResult r = CopyExtendedAttributes(original.get(), copy.fd()); !r.ok())
            return r;
        if (::fchmod(copy.fd(), before.st_mode & 07777) != 0)
            return SystemFailure(RewriteOutcome::kCannotReplace,
                                 "cannot give the new file the original's permissions");
    }
    if (::fsync(copy.fd()) != 0)
        return SystemFailure(RewriteOutcome::kCannotCopy, "cannot flush the temporary copy");

    struct stat now {};
    if (::stat(target.c_str(), &now) != 0)
        return SystemFailure(RewriteOutcome::kChangedMeanwhile, "the file went away while writing");
    if (!SameFileState(before, now))
        return Failure(RewriteOutcome::kChangedMeanwhile,
                       "the file was changed by someone else while writing");

    if (hardLinked) {
        // The copy is named and its name flushed before the file is touched, so that
        // it survives whatever interrupts the write-back.
        if (RewriteResult r = copy.Name(folder, true); !r.ok())
            return r;
        FlushFolder(folder);
        // Opened for reading too, so that unchanged blocks are left alone.
        Fd into(::open(target.c_str(), O_RDWR | O_CLOEXEC));
        struct stat opened {};
        if (into.get() < 0 || ::fstat(into.get(), &opened) != 0)
            return SystemFailure(RewriteOutcome::kCannotReplace, "cannot open the file to write");
        if (!SameFileState(before, opened))
            return Failure(RewriteOutcome::kChangedMeanwhile,
                           "the file was changed by someone else while writing");
        if (!WriteBack(copy.fd(), into.get(), why) || !into.Close()) {
            if (why.empty())
                why = std::string("cannot close the file: ") + std::strerror(errno);
            const std::string kept = copy.name();
            copy.Release();
            return Failure(RewriteOutcome::kWriteBackFailed,
                           why + "; the file may be damaged, its new version is kept as " + kept);
        }
        return {};  // the kept copy is removed with `copy`
    }

    if (RewriteResult r = copy.Name(folder, false); !r.ok())
        return r;
    if (!copy.handle().Close())
        return SystemFailure(RewriteOutcome::kCannotCopy, "cannot close the temporary copy");
    if (::rename(copy.name().c_str(), target.c_str()) != 0)
        return SystemFailure(RewriteOutcome::kCannotReplace, "cannot put the new file in place");
    copy.Release();
    FlushFolder(folder);
    return {};
}

bool InstallCopyCleanupOnSignals() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return true;
    struct sigaction action {};
    action.sa_sigaction = RemoveNamedCopies;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (const auto& [signal, previous] :
         {std::pair{SIGINT, &g_previousInt}, std::pair{SIGTERM, &g_previousTerm}}) {
        if (::sigaction(signal, nullptr, previous) != 0) {
            ok = false;
            continue;
        }
        if (!(previous->sa_flags & SA_SIGINFO) && previous->sa_handler == SIG_IGN)
            continue;  // ignored signals end nothing: leave them ignored
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    }
    return ok;
}

}  // namespace pulsegrid
