// Timings of the desktop program's main dialog, each against a baseline measured in
// the same run.
//
//   gui_bench search DIR       folder search (with sub-folders) into the shown list
//                              against the engine's search with no window, files per
//                              second, alternating rounds
//   gui_bench rows [N]         Select All, sort by title and quick find on N rows
//                              (default 100000) including the view's repaint, against
//                              the same operation on the model alone
//   gui_bench ticks FILE...    longest gap between two 10 ms timer ticks on the GUI
//                              thread while the files scan, against the same timer
//                              with nothing running
//   gui_bench scan FILE...     scans the files in the dialog and exits (to be timed
//                              as a whole process against pulsegrid-scan --jobs)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/track_list_view.h"
#include "catalogue/folder_search.h"
#include "catalogue/quick_find.h"
#include "catalogue/track_sort.h"

using namespace pulsegrid;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double Seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Settle(int ms = 100) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The dialog over a settings file of its own.
struct Dialog {
    fs::path dir = fs::temp_directory_path() / ("gui_bench_" + std::to_string(::getpid()));
    std::unique_ptr<MainDialog> d;
    explicit Dialog(int settleMs = 300) {
        fs::create_directories(dir);
        MainDialogOptions o;
        o.settingsPath = (dir / "pulsegrid.ini").string();
        d = std::make_unique<MainDialog>(o);
        d->show();
        Settle(settleMs);
    }
    ~Dialog() {
        d.reset();
        fs::remove_all(dir);
    }
};

class QuietHost : public FolderSearchHost {
public:
    bool abortRequested() override { return false; }
    void pumpEvents() override {}
    void showStatus(const std::string&) override {}
    void setSearching(bool) override {}
    void folderSkipped(const std::string&, const std::string&) override {}
};

void Row(const char* what, double ours, double base, const char* baseName) {
    std::printf("%-30s %9.1f ms   %-22s %9.1f ms   ratio %5.2f\n", what, ours * 1e3, baseName,
                base * 1e3, base > 0 ? ours / base : 0.0);
}

int BenchSearch(const std::string& folder) {
    Dialog dialog;
    dialog.d->findChild<QWidget*>("c1010")->setProperty("checked", true);
    TrackList list;
    QuietHost host;
    FolderSearch engine(list, host);
    constexpr int kRounds = 3;
    std::vector<double> gui, bare;
    int files = 0;
    for (int r = 0; r < kRounds; ++r) {
        bare.push_back(Seconds([&] { engine.run(folder, true); }));
        gui.push_back(Seconds([&] {
            dialog.d->openPath(QString::fromStdString(folder));
            QCoreApplication::processEvents();
        }));
        files = dialog.d->trackList().count();
        if (files != list.count())
            std::printf("the dialog listed %d files, the engine %d\n", files, list.count());
    }
    std::sort(gui.begin(), gui.end());
    std::sort(bare.begin(), bare.end());
    const double g = gui[kRounds / 2], b = bare[kRounds / 2];
    std::printf("folder search of %d files, median of %d rounds\n", files, kRounds);
    std::printf("  engine alone   %8.0f files/s  (%.1f ms)\n", files / b, b * 1e3);
    std::printf("  dialog's list  %8.0f files/s  (%.1f ms)\n", files / g, g * 1e3);
    std::printf("  dialog / engine files per second: %.0f %%\n", 100.0 * b / g);
    return 0;
}

void FillRows(TrackList& list, int n) {
    std::mt19937 rng(7);
    static const char* const kSyl[] = {"la", "Mo", "ri", "Ka", "ne", "to", "Su", "vi"};
    auto word = [&] {
        std::string w;
        for (int i = 0, k = 2 + rng() % 4; i < k; ++i)
            w += kSyl[rng() % 8];
        return w;
    };
    for (int i = 0; i < n; ++i) {
        char bpm[16];
        std::snprintf(bpm, sizeof bpm, "%03d.%02d", 60 + int(rng() % 140), int(rng() % 100));
        list.appendRow(word() + " " + word(), word(), bpm,
                       "/music/" + word() + "/" + std::to_string(i) + ".mp3");
    }
    list.appendRow("Needle In The Haystack", "Last", "120.00", "/music/last.mp3");
}

int BenchRows(int n) {
    Dialog dialog;
    MainDialog& d = *dialog.d;
    TrackList model;
    model.setUpColumns();
    FillRows(model, n);
    FillRows(d.trackList(), n);
    Settle();
    std::printf("%d rows (times include the view's repaint)\n", d.trackList().count());
    auto paint = [&] {
        d.trackView()->viewport()->repaint();
        QCoreApplication::processEvents();
    };

    const double selGui = Seconds([&] {
        d.selectAll();
        paint();
    });
    const double selModel = Seconds([&] { model.selectAll(); });
    Row("Select All", selGui, selModel, "model alone");
    d.selectNone();
    model.selectNone();
    paint();

    d.selectAll();  // a sort carries a full selection along
    model.selectAll();
    const double sortGui = Seconds([&] {
        d.sortByColumn(kTitleColumn);
        paint();
    });
    const double sortModel = Seconds([&] { SortByColumn(model, kTitleColumn); });
    Row("sort by title (all selected)", sortGui, sortModel, "model alone");

    auto* find = d.findChild<QLineEdit*>("c1029");
    QuickFind bare;
    const double findGui = Seconds([&] {
        find->setText("needle in the");
        d.quickFind();
        paint();
    });
    const double findModel = Seconds([&] { bare.find(model, "needle in the"); });
    Row("quick find (last row)", findGui, findModel, "model alone");
    if (d.trackList().selectedCount() != 1)
        std::printf("quick find selected %d rows\n", d.trackList().selectedCount());
    return 0;
}

// Runs the event loop (sleeping between events, as the program's own loop does) until
// `done` holds, looked at every 20 ms.
void RunUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start();
    if (!done())
        loop.exec();
}

// The largest gap between ticks of a 10 ms timer while `during` keeps returning true.
double LongestGap(const std::function<bool()>& during) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    RunUntil([&] { return !during(); });
    return longest / 1e3;
}

// Selects and scans every row of a list holding `files`.
void StartScan(MainDialog& d, const std::vector<std::string>& files) {
    d.trackList().clear();
    for (const std::string& f : files)
        d.trackList().appendRow(fs::path(f).stem().string(), "", "", f);
    d.selectAll();
    d.scanSelected();
}

int BenchTicks(const std::vector<std::string>& files) {
    Dialog dialog;
    MainDialog& d = *dialog.d;
    QElapsedTimer clock;
    clock.start();
    StartScan(d, files);
    const double busy = LongestGap([&] { return d.scanning(); });
    const double scanSeconds = clock.elapsed() / 1e3;
    clock.restart();
    const double idle = LongestGap([&] { return clock.elapsed() < 2000; });
    std::printf("%zu files scanned in %.1f s on %d workers\n", files.size(), scanSeconds,
                QThread::idealThreadCount());
    Row("longest 10 ms tick gap", busy, idle, "idle");
    return 0;
}

int ScanOnly(const std::vector<std::string>& files) {
    Dialog dialog(0);
    StartScan(*dialog.d, files);
    RunUntil([&] { return !dialog.d->scanning(); });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<std::string> rest(argv + std::min(argc, 2), argv + argc);
    if (mode == "search" && rest.size() == 1)
        return BenchSearch(rest[0]);
    if (mode == "rows")
        return BenchRows(rest.empty() ? 100000 : std::stoi(rest[0]));
    if (mode == "ticks" && !rest.empty())
        return BenchTicks(rest);
    if (mode == "scan" && !rest.empty())
        return ScanOnly(rest);
    std::fprintf(stderr, "usage: gui_bench search DIR | rows [N] | ticks FILE... | scan FILE...\n");
    return 2;
}
