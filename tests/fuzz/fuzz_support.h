// What every fuzz harness needs: a failed invariant that libFuzzer records as a crash
// with its reproducer, and a scratch folder for the harnesses that must hand our code
// a real file, as it reads files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

// A broken invariant: says which and where, then aborts, so that libFuzzer keeps the
// input as a crash reproducer.
[[noreturn]] inline void Fail(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "\n== invariant broken at %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, what)                   \
    do {                                              \
        if (!(condition))                             \
            ::fuzz::Fail(__FILE__, __LINE__, (what)); \
    } while (0)

// The input of a harness read as a program: bytes and raw values taken one after
// another; reads past the end give zeros, so every input is a whole program.
class Program {
public:
    Program(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    template <typename T>
    T Raw() {
        T value{};
        uint8_t bytes[sizeof(T)] = {};
        for (auto& b : bytes)
            b = Byte();
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A folder of this process's own, removed when the process ends normally. It is made
// in $PULSEGRID_FUZZ_SCRATCH when set (run_fuzzer.sh sets it and removes it, also after
// a crash), else in /dev/shm, so that the files written for every input stay in memory.
class ScratchDir {
public:
    static ScratchDir& Get() {
        static ScratchDir dir;
        return dir;
    }

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // Replaces the file `name` with exactly these bytes (mode 0644) and returns its path.
    std::string Write(const std::string& name, std::string_view bytes) const {
        const std::string file = File(name);
        ::unlink(file.c_str());
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail(__FILE__, __LINE__, "cannot create the scratch file " + file);
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                Fail(__FILE__, __LINE__, "cannot write the scratch file " + file);
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        return file;
    }

    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

private:
    ScratchDir() {
        std::string parent;
        if (const char* chosen = std::getenv("PULSEGRID_FUZZ_SCRATCH"); chosen && *chosen)
            parent = chosen;
        else if (::access("/dev/shm", W_OK) == 0)
            parent = "/dev/shm";
        else
            parent = std::filesystem::temp_directory_path().string();
        std::string templ = parent + "/pulsegrid-fuzz-XXXXXX";
        if (!::mkdtemp(templ.data()))
            Fail(__FILE__, __LINE__, "cannot make a scratch folder in " + parent);
        path_ = templ;
    }

    std::string path_;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[1 << 14];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// True for the list form of a tempo: three or more digits, a point, two digits.
inline bool IsListText(std::string_view text) {
    const size_t point = text.find('.');
    if (point == std::string_view::npos || point < 3 || text.size() != point + 3)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i != point && (text[i] < '0' || text[i] > '9'))
            return false;
    }
    return true;
}

}  // namespace fuzz
