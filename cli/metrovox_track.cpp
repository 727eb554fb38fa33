// metrovox-track: runs libmetrovox over a sound file and prints the tempo and
// confidence as they change, each beat as it happens, and the final tempo; with
// --plot it also draws them into an SVG picture.
#include <unistd.h>

#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/pcm_source.h"
#include "cli/tempo_plot.h"
#include "metrovox/metrovox.h"
#include "pulsegrid_version.h"
#include "scan/mono_resampler.h"

namespace {

// Printed to stdout for --help, and to stderr after the complaint for an unknown option or a
// missing file.
const char kUsage[] =
    "usage: metrovox-track [options] FILE\n"
    "Tracks tempo and beats of a sound file (WAV, FLAC, Ogg, AIFF and the other\n"
    "formats of libsndfile, or MP3) with libmetrovox. The channels are mixed to\n"
    "mono; other sample rates than 44100 Hz are converted with libsoxr.\n"
    "  --min-bpm N     lowest tempo searched (default 80)\n"
    "  --max-bpm N     highest tempo searched (default 190)\n"
    "  --fallback      let the per-band bar combs supply a tempo when confidence is low\n"
    "  --no-beats      print tempo changes and the final tempo only\n"
    "  --plot OUT.svg  also draw tempo and confidence over time, with the beats, as\n"
    "                  an SVG picture; the dots are the tempo that the gaps between\n"
    "                  beats imply: on the line where the tracker locked, scattered\n"
    "                  where it wandered\n"
    "  -h, --help      this text\n"
    "      --version   show the version and exit\n";

// A tempo bound left at 0 means it was not given, and main then leaves the detector's own bound in
// place.
struct Options {
    std::string path;
    double minBpm = 0;
    double maxBpm = 0;
    bool fallback = false;
    bool beats = true;
    std::string plotPath;
};

// Accepts only text that is wholly a number: "" and "12x" fail, and "1e2" gives 100.
bool ParseNumber(const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// Returns 0 to go on, else the exit status (after printing).
int ParseOptions(int argc, char** argv, Options* o) {
    // Options and the file name may come in any order; a later --min-bpm or --max-bpm overrides an
    // earlier one.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            // -1 tells main to exit with status 0 without doing any work.
            return -1;
        }
        if (arg == "--version") {
            std::printf("metrovox-track (Pulsegrid) %s\n", PULSEGRID_VERSION);
            return -1;
        }
        if (arg == "--fallback") {
            o->fallback = true;
        } else if (arg == "--no-beats") {
            o->beats = false;
        } else if (arg == "--plot") {
            // The value must be present and non-empty; it is taken as given, even if it starts
            // with '-'.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "metrovox-track: --plot needs the name of the SVG file\n");
                return 2;
            }
            o->plotPath = argv[++i];
        } else if (arg == "--min-bpm" || arg == "--max-bpm") {
            double v = 0;
            // A missing value, trailing text or a tempo outside 1 to 1000 is a usage error with
            // status 2.
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], &v) || v < 1 || v > 1000) {
                std::fprintf(stderr, "metrovox-track: %s needs a tempo from 1 to 1000\n",
                             arg.c_str());
                return 2;
            }
            (arg == "--min-bpm" ? o->minBpm : o->maxBpm) = v;
            ++i;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "metrovox-track: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else if (o->path.empty()) {
            // A lone "-" is not taken for an option, so it becomes the file name.
            o->path = arg;
        } else {
            std::fprintf(stderr, "metrovox-track: one file at a time\n");
            return 2;
        }
    }
    // Without a file, the usage goes to stderr and the status is 2.
    if (o->path.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return 0;
}

// Feeds samples and reports what changes; keeps the readings and beats for a plot.
class Reporter {
public:
    // Does not own the detector; main destroys it. With a null plot, nothing is recorded.
    Reporter(BPM_Handle detector, bool beats, pulsegrid::TempoPlot* plot)
        : detector_(detector), beats_(beats), plot_(plot) {}

    // count_ counts every sample fed over the whole stream; Check runs when it reaches 511, 1023,
    // 1535 and so on.
    void Feed(const std::vector<float>& samples) {
        for (float s : samples) {
            BPM_AddSample(detector_, s);
            // Results change only when a frame completes, every 512 samples.
            if (++count_ % 512 == 511)
                Check();
        }
        // Flushing after each chunk makes the lines appear as they are found, even when stdout is
        // a pipe.
        std::fflush(stdout);
    }

    // The samples are at 44.1 kHz, so 441,000 of them make 10 s.
    double streamSeconds() const { return count_ / 44100.0; }

private:
    void Check() {
        const double tempo = BPM_getParameter(detector_, BPM_PARAM_TEMPO);
        const double confidence = BPM_getParameter(detector_, BPM_PARAM_CONFIDENCE);
        // Milliseconds: at count_ 1023 this is about 23.2 ms, printed as 0.023 s.
        const double now = count_ / 44.1;
        // Reports only a change; the first non-zero reading always differs from the initial zeros.
        if (tempo != tempo_ || confidence != confidence_) {
            std::printf("%10.3f s  tempo %7.2f BPM  confidence %6.2f\n", now / 1000, tempo,
                        confidence);
            tempo_ = tempo;
            confidence_ = confidence;
            if (plot_)
                plot_->readings.push_back({now / 1000, tempo, confidence});
        }
        // Beat times are in milliseconds; a beat is new when its time differs from the last one
        // seen.
        const double beat = BPM_getParameter(detector_, BPM_PARAM_LAST_BEAT_TIME);
        if (beat != lastBeat_) {
            const int index = static_cast<int>(BPM_getParameter(detector_, BPM_PARAM_BEAT_INDEX));
            if (beats_)
                std::printf("%10.3f s  beat %d\n", beat / 1000, index);
            if (plot_)
                plot_->beats.push_back({beat / 1000, index});
        }
        lastBeat_ = beat;
    }

    BPM_Handle detector_;
    bool beats_;
    pulsegrid::TempoPlot* plot_;
    long long count_ = 0;
    double tempo_ = 0;
    double confidence_ = 0;
    double lastBeat_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // A negative result (help or version) exits with 0; a positive one is the exit status.
    if (const int rc = ParseOptions(argc, argv, &options))
        return rc < 0 ? 0 : rc;

    // The plot's text needs the application's fonts; no window is ever shown, so the
    // offscreen platform serves where no display is.
    std::unique_ptr<QGuiApplication> app;
    // The plot's folder is checked before any sound is read, so a long run cannot end in a write
    // that was bound to fail; for a bare file name, the current folder is checked.
    if (!options.plotPath.empty()) {
        const QString dir = QFileInfo(QString::fromStdString(options.plotPath)).absolutePath();
        if (!QFileInfo(dir).isDir() || access(QFile::encodeName(dir).constData(), W_OK) != 0) {
            std::fprintf(stderr, "metrovox-track: cannot write the plot into %s\n",
                         QFile::encodeName(dir).constData());
            return 1;
        }
        // A platform that the user set in the environment is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's own notices (no runtime folder, font fallbacks) say nothing about the
        // file; this program reports its own errors.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // Only critical and fatal messages are shown, with this program's prefix.
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "metrovox-track: %s\n", text.toLocal8Bit().constData());
        });
        // Created only for --plot, and kept until main returns, so it is still there while the
        // plot is drawn.
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    std::string error;
    std::unique_ptr<pulsegrid::PcmSource> source = pulsegrid::OpenPcmSource(options.path, &error);
    // OpenPcmSource fills `error` when it returns no source.
    if (!source) {
        std::fprintf(stderr, "metrovox-track: %s\n", error.c_str());
        return 1;
    }
    BPM_Handle detector = BPM_Create();
    if (!detector) {
        std::fprintf(stderr, "metrovox-track: out of memory\n");
        return 1;
    }
    if (options.fallback)
        BPM_setParameter(detector, BPM_PARAM_COMB_FALLBACK, 1.0);
    // The upper bound first, so that a new lower bound above the old upper one is kept.
    if (options.maxBpm > 0)
        BPM_setParameter(detector, BPM_PARAM_MAX_BPM, options.maxBpm);
    if (options.minBpm > 0)
        BPM_setParameter(detector, BPM_PARAM_MIN_BPM, options.minBpm);
    // An empty range only draws a warning; the run goes on and can end with no tempo.
    if (options.minBpm > 0 && options.maxBpm > 0 && options.minBpm >= options.maxBpm) {
        std::fprintf(stderr,
                     "metrovox-track: warning: --min-bpm is not below --max-bpm; "
                     "no tempo can be found\n");
    }

    // The header line uses "channel" or "channels" and adds a note when the rate is converted.
    std::printf("%s: %d Hz, %d channel%s%s\n", options.path.c_str(), source->sampleRate(),
                source->channels(), source->channels() == 1 ? "" : "s",
                source->sampleRate() == pulsegrid::MonoResampler::kOutputRate
                    ? ""
                    : ", converted to 44100 Hz");
    pulsegrid::MonoResampler mono(source->sampleRate(), source->channels());
    pulsegrid::TempoPlot plot;
    plot.title = QFileInfo(QString::fromStdString(options.path)).fileName().toStdString();
    // Without --plot the Reporter gets null and records no readings or beats.
    Reporter reporter(detector, options.beats, options.plotPath.empty() ? nullptr : &plot);
    std::vector<float> pcm;
    std::vector<float> samples;
    using Outcome = pulsegrid::MonoResampler::Outcome;
    // Stops when the source has no more data, when it reports an error in `error`, or when the
    // resampler leaves its ok state.
    while (mono.outcome() == Outcome::kOk && source->Next(&pcm, &error)) {
        samples.clear();
        mono.Push(pcm.data(), pcm.size(), &samples);
        reporter.Feed(samples);
    }
    // The resampler's last samples are fed even after an error, so the stopped-after time counts
    // them.
    samples.clear();
    mono.Finish(&samples);
    reporter.Feed(samples);
    // A source error takes precedence; the resampler's message is used only when the source
    // reported none.
    if (error.empty())
        error = mono.message();

    // Both values are read before the detector is destroyed; nothing below uses the detector.
    const double tempo = BPM_getParameter(detector, BPM_PARAM_TEMPO);
    const double confidence = BPM_getParameter(detector, BPM_PARAM_CONFIDENCE);
    BPM_Destroy(detector);
    // A failure exits with 1 and the stream time reached, and no plot is written.
    if (!error.empty()) {
        std::fprintf(stderr, "metrovox-track: %s: %s (stopped after %.1f s)\n",
                     options.path.c_str(), error.c_str(), reporter.streamSeconds());
        return 1;
    }
    // A tempo of 0 or less means none was found.
    if (tempo > 0) {
        std::printf("final tempo %.2f BPM (confidence %.2f) after %.1f s\n", tempo, confidence,
                    reporter.streamSeconds());
    } else {
        std::printf("final tempo: none found in %.1f s\n", reporter.streamSeconds());
    }
    if (!options.plotPath.empty()) {
        plot.seconds = reporter.streamSeconds();
        // 64 bytes hold ": 123.45 BPM at the end" with room to spare; snprintf truncates rather
        // than overflowing.
        char heading[64] = ": no tempo";
        if (tempo > 0)
            std::snprintf(heading, sizeof heading, ": %.2f BPM at the end", tempo);
        // The title becomes, for example, "song.wav: 123.45 BPM at the end".
        plot.title += heading;
        std::string plotError;
        // A plot that cannot be written makes the status 1, even though the tempo was already
        // printed.
        if (pulsegrid::WriteTempoPlot(options.plotPath, plot, &plotError) !=
            pulsegrid::PlotOutcome::kOk) {
            std::fprintf(stderr, "metrovox-track: %s\n", plotError.c_str());
            return 1;
        }
    }
    return 0;
}
