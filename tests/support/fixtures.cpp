/*
 * Helpers shared by the tests: a temporary directory that removes itself, synthesized PCM signals,
 * WAV writing and MP3 encoding through the lame command, shell command running and quoting, and
 * whole-file byte reads and writes. Every synthesizer builds one mono buffer of doubles and hands
 * it to FromMono, which clips and copies it into each interleaved channel. EncodeMp3 chains
 * WriteWav, ShellQuote and RunCommand. RunUnprivileged runs a callback in a forked child that
 * drops to kUnprivilegedId when started as root, and passes its returned string back through a
 * pipe.
 */
#include "support/fixtures.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fixtures {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds to the nearest integer and saturates at the int16 range, so summed hits can overshoot:
// 40000.0 gives 32767, -40000.0 gives -32768.
int16_t Clip(double v) {
    if (v > 32767.0)
        return 32767;
    if (v < -32768.0)
        return -32768;
    return static_cast<int16_t>(std::lround(v));
}

// Interleaves frame by frame with the same clipped value in every channel, so the result holds
// mono.size() * channels samples.
Pcm FromMono(const std::vector<double>& mono, int rate, int channels) {
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    pcm.samples.reserve(mono.size() * channels);
    for (double v : mono) {
        for (int c = 0; c < channels; ++c)
            pcm.samples.push_back(Clip(v));
    }
    return pcm;
}

// Appends the low `bytes` bytes of v, least significant first: v = 0x1234 with bytes = 2 appends
// 0x34 then 0x12.
void PutLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "pulsegrid-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer; path_ is set
    // only after it succeeds.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Undo read-only modes that tests set so that everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped because fs::permissions follows them by default and would change
        // the mode of their targets.
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
    // A tree deeper than the open-file limit or with paths beyond PATH_MAX is more than
    // std::filesystem removes; GNU rm walks any tree.
    if (fs::exists(path_, ec))
        RunCommand("chmod -R u+rwx -- " + ShellQuote(path_.string()) + " 2>/dev/null; rm -rf -- " +
                   ShellQuote(path_.string()));
}

std::string MakeFolderChain(const fs::path& folder, const std::string& name, int levels,
                            const std::string& file, const std::string& bytes) {
    // The chain is built with mkdirat and openat relative to the last directory's descriptor, so
    // its depth is not bounded by PATH_MAX; each parent is closed once its child is open, keeping
    // at most two descriptors open.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = folder.string();
    // The loop stops at the first level that cannot be created or opened, which leaves fd at -1
    // for the expectation below.
    for (int i = 0; i < levels && fd >= 0; ++i) {
        const int next = mkdirat(fd, name.c_str(), 0755) == 0
                             ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        close(fd);
        fd = next;
        path += "/" + name;
    }
    EXPECT_GE(fd, 0) << "cannot build the chain under " << folder;
    const int out = openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(out);
    close(fd);
    return path;
}

std::string RunUnprivileged(const std::function<std::string()>& work) {
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return "";
    }
    // Flushes stdio buffers before forking so that pending output is not written a second time by
    // the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return "";
    }
    if (pid == 0) {
        close(out[0]);
        // Supplementary groups and the group id are dropped before the user id, since once the
        // process is no longer root it cannot change them.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 ||
                               setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
                               setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0))
            _exit(3);
        const std::string result = work();
        for (size_t done = 0; done < result.size();) {
            const ssize_t n = write(out[1], result.data() + done, result.size() - done);
            // Exit codes 3 and 4 tell a failed privilege drop from a failed write in the status
            // reported below; _exit skips exit handlers inherited from the test process.
            if (n <= 0)
                _exit(4);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    // The parent closes its write end so that read returns 0 once the child exits; with it open,
    // the loop would never end.
    close(out[1]);
    std::string result;
    char buf[4096];
    ssize_t got;
    while ((got = read(out[0], buf, sizeof buf)) > 0)
        result.append(buf, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the unprivileged child failed (status " << status << ")";
    return result;
}

void GiveToUnprivilegedUser(const std::string& path) {
    // Only root can give files to another user, so when not run as root the ownership stays as it
    // is.
    if (geteuid() == 0) {
        EXPECT_EQ(RunCommand("chown -R " + std::to_string(kUnprivilegedId) + ":" +
                             std::to_string(kUnprivilegedId) + " -- " + ShellQuote(path)),
                  0);
    }
}

Pcm SynthDrums(double bpm, double seconds, int rate, int channels) {
    const size_t n = static_cast<size_t>(seconds * rate);
    std::vector<double> mono(n, 0.0);
    // A fixed seed makes each call produce the same samples, so the same recipe always gives the
    // same encoded file.
    std::mt19937 noise(12345);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    const double beat = 60.0 / bpm;
    // Adds `voice`, called with the time since the hit began, on top of what is already there; a
    // hit running past the end of the buffer is cut off.
    auto hit = [&](double t0, double len, auto voice) {
        size_t start = static_cast<size_t>(t0 * rate);
        size_t count = static_cast<size_t>(len * rate);
        for (size_t i = 0; i < count && start + i < n; ++i) {
            mono[start + i] += voice(static_cast<double>(i) / rate);
        }
    };
    int index = 0;
    // Steps by eighth notes: at 120 bpm the beat is 0.5 s, so t advances by 0.25 s; odd indices
    // carry only the hi-hat.
    for (double t = 0.0; t < seconds; t += beat / 2, ++index) {
        // hi-hat on every eighth
        hit(t, 0.03, [&](double s) { return 3000.0 * uni(noise) * std::exp(-s * 150.0); });
        if (index % 2 != 0)
            continue;
        // beatInBar 1 and 3 are the second and fourth beats of a four-beat bar; at 120 bpm index 2
        // gives beatInBar 1, a snare at t = 0.5 s.
        int beatInBar = (index / 2) % 4;
        // kick: a falling sine sweep
        hit(t, 0.25, [&](double s) {
            // The frequency falls from 150 Hz at the hit toward 50 Hz.
            double f = 50.0 + 100.0 * std::exp(-s * 30.0);
            return 20000.0 * std::sin(2 * kPi * f * s) * std::exp(-s * 12.0);
        });
        if (beatInBar == 1 || beatInBar == 3) {
            hit(t, 0.15, [&](double s) {
                return 9000.0 * (uni(noise) * 0.7 + 0.3 * std::sin(2 * kPi * 190.0 * s)) *
                       std::exp(-s * 25.0);
            });
        }
    }
    return FromMono(mono, rate, channels);
}

Pcm SynthTone(double hz, double seconds, int rate, int channels) {
    const size_t n = static_cast<size_t>(seconds * rate);
    std::vector<double> mono(n);
    for (size_t i = 0; i < n; ++i)
        mono[i] = 12000.0 * std::sin(2 * kPi * hz * i / rate);
    return FromMono(mono, rate, channels);
}

Pcm SynthClicks(double bpm, double seconds, int rate, int channels, double offset) {
    const size_t n = static_cast<size_t>(seconds * rate);
    std::vector<double> mono(n, 0.0);
    const double period = 60.0 / bpm;
    for (double t = offset; t < seconds; t += period) {
        size_t start = static_cast<size_t>(t * rate);
        // Each click lasts 5 ms: 240 samples at 48 kHz. Samples are assigned rather than added, so
        // a later click overwrites an overlapping earlier one.
        size_t len = static_cast<size_t>(0.005 * rate);
        for (size_t i = 0; i < len && start + i < n; ++i) {
            double s = static_cast<double>(i) / rate;
            mono[start + i] = 24000.0 * std::sin(2 * kPi * 1500.0 * s) * std::exp(-s * 600.0);
        }
    }
    return FromMono(mono, rate, channels);
}

void WriteWav(const std::string& path, const Pcm& pcm) {
    std::string out = "RIFF";
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.samples.size() * 2);
    // The RIFF size is the file size minus 8: the 44-byte header less 8 is the 36, plus the data.
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, pcm.channels, 2);
    PutLe(out, pcm.rate, 4);
    // Byte rate and block align for 16-bit samples: 44100 Hz stereo gives 176400 bytes per second
    // and 4 bytes per frame.
    PutLe(out, pcm.rate * pcm.channels * 2, 4);
    PutLe(out, pcm.channels * 2, 2);
    PutLe(out, 16, 2);
    out += "data";
    PutLe(out, dataBytes, 4);
    out.reserve(out.size() + dataBytes);
    for (int16_t s : pcm.samples)
        PutLe(out, static_cast<uint16_t>(s), 2);
    WriteFileBytes(path, out);
}

bool EncodeMp3(const Pcm& pcm, const std::string& mp3Path,
               const std::vector<std::string>& lameArgs) {
    // The WAV is written beside the target and removed whether or not lame succeeds; 2>&1 folds
    // lame's error output into the text shown on failure.
    const std::string wav = mp3Path + ".src.wav";
    WriteWav(wav, pcm);
    std::string cmd = "lame --quiet --noreplaygain";
    for (const auto& a : lameArgs)
        cmd += " " + ShellQuote(a);
    cmd += " " + ShellQuote(wav) + " " + ShellQuote(mp3Path) + " 2>&1";
    std::string out;
    int rc = RunCommand(cmd, &out);
    std::remove(wav.c_str());
    if (rc != 0) {
        ADD_FAILURE() << "lame failed (" << rc << "): " << cmd << "\n" << out;
        return false;
    }
    return true;
}

// Returns the exit status, 128 plus the signal number when the command was killed, or -1 when
// popen or pclose fails; only standard output is captured unless the command redirects more.
int RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0)
        text.append(buf, got);
    int status = pclose(pipe);
    if (output)
        *output = std::move(text);
    if (status == -1)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so it's
        // becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, so a trailing newline adds no empty line and empty text gives no
    // lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened yields no bytes, so the result is an empty string.
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fixtures
