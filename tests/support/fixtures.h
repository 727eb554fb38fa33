// Test fixtures made at run time: temporary folders, synthesised PCM, MP3 files
// encoded with lame, and a way to run the independent readers (mid3v2, sox).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Interleaved signed 16-bit PCM.
struct Pcm {
    int rate = 44100;
    int channels = 2;
    std::vector<int16_t> samples;

    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// A drum pattern: a kick on every beat, a snare on beats 2 and 4, a closed hi-hat on
// every eighth. Deterministic (the noise comes from a fixed-seed generator).
Pcm SynthDrums(double bpm, double seconds, int rate = 44100, int channels = 2);

// A plain sine tone.
Pcm SynthTone(double hz, double seconds, int rate = 44100, int channels = 2);

// A click track: a 5 ms decaying burst every 60/bpm seconds, starting at t = offset.
Pcm SynthClicks(double bpm, double seconds, int rate = 44100, int channels = 1,
                double offset = 0.0);

void WriteWav(const std::string& path, const Pcm& pcm);

// Encodes `pcm` with lame into `mp3Path`. `lameArgs` are extra options such as
// {"-b", "128"} or {"-V", "2"}; the input's rate and channels are passed by us.
// Fails the current test (ADD_FAILURE) and returns false when lame fails.
bool EncodeMp3(const Pcm& pcm, const std::string& mp3Path,
               const std::vector<std::string>& lameArgs = {"-b", "128"});

// Runs a shell command; returns its exit status and fills `output` with what it
// printed on standard output.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Makes `levels` folders named `name`, each inside the one before, under `folder`,
// going from descriptor to descriptor as the full path may exceed PATH_MAX; writes
// `bytes` as `file` into the innermost one and returns that one's full path.
std::string MakeFolderChain(const fs::path& folder, const std::string& name, int levels,
                            const std::string& file, const std::string& bytes);

// Runs `work` in a child process that, when this one runs as root, has first given up
// root for the user and group kUnprivilegedId, so that file modes bind it as they bind
// any user (root opens every folder). Returns what `work` returned; fails the current
// test when the child cannot be run or cannot give up root. `work` must not use
// EXPECT/ASSERT: the child's failures would not reach the test.
std::string RunUnprivileged(const std::function<std::string()>& work);
// Makes the tree at `path` the unprivileged user's (nothing unless running as root).
void GiveToUnprivilegedUser(const std::string& path);
inline constexpr unsigned kUnprivilegedId = 65534;  // "nobody" and "nogroup" on Debian

// Debian's python3 with mutagen, independent of whatever python3 is first on PATH.
inline const char* kDebianPython = "/usr/bin/python3";

}  // namespace fixtures
