// Test helper: writes two tempos into one file by turns until it is killed, the way
// pulsegrid-scan --write-tags writes, with the signal cleanup installed.
//   tag_write_loop FILE [--named] [--own-handler]
// --named: the folder's file system is taken to have no unnamed files, so the
//          working copy is named from the start.
// --own-handler: a SIGTERM handler of the program's own is installed first; it ends
//          the program with status 3 (the cleanup must pass the signal on to it).
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tags/atomic_rewrite.h"
#include "tags/tbpm_writer.h"

namespace {
bool g_named = false;

void OwnHandler(int) {
    ::_exit(3);
}
}  // namespace

// Stands in for the C library's open: with --named, an unnamed file cannot be made,
// as on vfat or NFS.
extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (g_named && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--named") == 0)
            g_named = true;
        if (std::strcmp(argv[i], "--own-handler") == 0)
            ::signal(SIGTERM, OwnHandler);
    }
    if (!pulsegrid::InstallCopyCleanupOnSignals())
        return 2;
    for (unsigned n = 0;; ++n) {
        const pulsegrid::TagWriteResult r =
            pulsegrid::WriteTempoTag(argv[1], n % 2 ? "128.00" : "129.17", false);
        if (r.outcome != pulsegrid::TagWriteOutcome::kWritten) {
            std::fprintf(stderr, "tag_write_loop: %s\n", r.message.c_str());
            return 1;
        }
    }
}
