// Timings of the track catalogue, each against a plain baseline measured in the
// same run.
//
//   catalogue_bench rows [N]              sort, Select All/None, id look-ups, find on N
//                                         rows (default 100000)
//   catalogue_bench search DIR [--recursive]
//                                         folder search of DIR, events dispatched once
//                                         per entry as in the window; prints the rows
//                                         (path TAB title TAB artist TAB tempo) to stdout
//                                         with --list, the timing to stderr
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "catalogue/folder_search.h"
#include "catalogue/quick_find.h"
#include "catalogue/track_list.h"
#include "catalogue/track_sort.h"

using namespace pulsegrid;

namespace {

using Clock = std::chrono::steady_clock;

// Measures with the steady clock, so a change of the system clock during the call cannot bend the
// time.
template <typename F>
double Seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string RandomWord(std::mt19937& rng) {
    // Sixteen syllables, matching the % 16 below; two of them hold non-ASCII letters, so sorting
    // and find also meet such text.
    static const char* const kSyllables[] = {"la", "Mo", "ri", "Ka", "ne", "to", "Su", "vi",
                                             "é",  "da", "Pe", "lo", "ün", "ma", "Zo", "qu"};
    std::string w;
    // rng() % 4 gives 0 to 3, so a word has 2 to 5 syllables.
    const int n = 2 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i)
        w += kSyllables[rng() % 16];
    return w;
}

void Row(const char* what, double ours, double base, const char* baseName) {
    std::printf("%-34s %9.2f ms   baseline %-28s %9.2f ms   ratio %6.1fx\n", what, ours * 1e3,
                baseName, base * 1e3, base > 0 ? ours / base : 0.0);
}

int BenchRows(int n) {
    // Fixed seed: every run builds the same rows, so timings of separate runs compare like with
    // like.
    std::mt19937 rng(12345);
    std::vector<std::string> titles, artists, tempos, paths;
    for (int i = 0; i < n; ++i) {
        titles.push_back(RandomWord(rng) + " " + RandomWord(rng));
        artists.push_back(RandomWord(rng));
        char bpm[16];
        // Tempo text such as 060.07 to 199.99; zero-padding to three digits keeps byte order equal
        // to numeric order.
        std::snprintf(bpm, sizeof bpm, "%03d.%02d", 60 + static_cast<int>(rng() % 140),
                      static_cast<int>(rng() % 100));
        tempos.push_back(bpm);
        paths.push_back("/home/user/Music/" + artists.back() + "/" + titles.back() + ".mp3");
    }
    std::printf("%d rows\n", n);

    TrackList list;
    list.setUpColumns();
    const double fill = Seconds([&] {
        for (int i = 0; i < n; ++i)
            list.appendRow(titles[i], artists[i], tempos[i], paths[i]);
    });
    std::vector<std::string> copy;
    // The baseline copies the same four strings per row into a reserved vector, a floor for the
    // copying a fill does.
    const double fillBase = Seconds([&] {
        copy.reserve(n);
        for (int i = 0; i < n; ++i)
            copy.push_back(titles[i] + artists[i] + tempos[i] + paths[i]);
    });
    Row("fill (appendRow)", fill, fillBase, "string vector fill");

    const char* names[] = {"sort by title", "sort by artist", "sort by BPM", "sort by filename"};
    const std::vector<std::string>* columns[] = {&titles, &artists, &tempos, &paths};
    for (int c = 0; c < 4; ++c) {
        const double ours = Seconds([&] { SortByColumn(list, c); });
        // The copy is made outside the timed call, so the baseline times only the stable sort.
        std::vector<std::string> plain = *columns[c];
        const double base = Seconds([&] { std::stable_sort(plain.begin(), plain.end()); });
        Row(names[c], ours, base, "std::stable_sort bytes");
    }

    // Baseline: the same flags set in a plain vector of rows of the same layout.
    std::vector<TrackRow> plainRows(n);
    const double baseFlags = Seconds([&] {
        for (TrackRow& r : plainRows) {
            r.selected = true;
            r.focused = false;
        }
    });
    const double all = Seconds([&] { list.selectAll(); });
    const double none = Seconds([&] { list.selectNone(); });
    // Select None has no baseline of its own and is printed alone.
    Row("Select All", all, baseFlags, "flag loop over plain rows");
    std::printf("%-34s %9.3f ms\n", "Select None", none * 1e3);

    // Following every row by id after a sort (what a long loop does per step).
    std::vector<TrackRowId> ids;
    // Ids are taken before the sort, so after it every look-up must find its row at a new
    // position; sum keeps the loop's work and is printed as a check.
    for (int i = 0; i < n; ++i)
        ids.push_back(list.rowId(i));
    SortByColumn(list, kTitleColumn);
    long long sum = 0;
    const double look = Seconds([&] {
        for (TrackRowId id : ids)
            sum += list.indexOfId(id);
    });
    std::printf("%-34s %9.3f ms   (%.1f ns each, check %lld)\n",
                "indexOfId of every row after sort", look * 1e3, look * 1e9 / n, sum);

    list.setStateAll(false, false);
    // Rows 0, 10, 20 and so on are selected: for n = 100000 that is 10000 rows for nextSelected to
    // visit.
    for (int i = 0; i < n; i += 10)
        list.setState(i, true, false);
    int visited = 0;
    const double visit = Seconds([&] {
        // Starting from -1 begins at the first row; nextSelected returning -1 ends the walk.
        for (int r = list.nextSelected(-1); r != -1; r = list.nextSelected(r))
            ++visited;
    });
    std::printf("%-34s %9.3f ms   (%d rows)\n", "visit every 10th row selected", visit * 1e3,
                visited);

    QuickFind find;
    // Appended last, so the find must pass every earlier row; the query is upper case while the
    // row is lower case.
    list.appendRow("needle-in-the-last-row", "", "", "/x.mp3");
    const double found = Seconds([&] { find.find(list, "NEEDLE-IN-THE-LAST"); });
    int hits = 0;
    // Baseline joins title, artist and path of each row and searches them case-sensitively; hits
    // keeps the work from being dropped.
    const double scanned = Seconds([&] {
        std::string text;
        for (int i = 0; i < list.count(); ++i) {
            const TrackRow& r = *list.rowAt(i);
            text = r.title + ' ' + r.artist + ' ' + r.path;
            hits += text.find("needle-in-the-last") != std::string::npos;
        }
    });
    Row("quick find matching the last row", found, scanned, "case-sensitive byte find");
    return 0;
}

// Never aborts and dispatches Qt events on each pumpEvents, as the window would; status and
// searching calls are dropped, and skipped folders are reported on stderr.
class BenchHost : public FolderSearchHost {
public:
    bool abortRequested() override { return false; }
    void pumpEvents() override { QCoreApplication::processEvents(); }
    void showStatus(const std::string&) override {}
    void setSearching(bool) override {}
    void folderSkipped(const std::string& path, const std::string& reason) override {
        std::fprintf(stderr, "skipped %s: %s\n", path.c_str(), reason.c_str());
    }
};

int BenchSearch(const std::string& dir, bool recursive, bool print) {
    TrackList list;
    list.setUpColumns();
    BenchHost host;
    FolderSearch search(list, host);
    const double t = Seconds([&] { search.run(dir, recursive); });
    if (print) {
        for (int i = 0; i < list.count(); ++i)
            std::printf("%s\t%s\t%s\t%s\n", list.text(i, kPathColumn).c_str(),
                        list.text(i, 0).c_str(), list.text(i, 1).c_str(), list.text(i, 2).c_str());
    }
    std::fprintf(stderr, "folder search: %d files in %.3f s, %.0f files/s\n", list.count(), t,
                 list.count() / t);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The application object lets QCoreApplication::processEvents in BenchHost dispatch events.
    QCoreApplication app(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "rows") == 0)
        return BenchRows(argc >= 3 ? std::atoi(argv[2]) : 100000);
    if (argc >= 3 && std::strcmp(argv[1], "search") == 0) {
        bool recursive = false, print = false;
        // Options are read from argv[3] on, in any order; words other than the two options are
        // ignored.
        for (int i = 3; i < argc; ++i) {
            recursive |= std::strcmp(argv[i], "--recursive") == 0;
            print |= std::strcmp(argv[i], "--list") == 0;
        }
        return BenchSearch(argv[2], recursive, print);
    }
    std::fprintf(stderr, "usage: catalogue_bench rows [N] | search DIR [--recursive] [--list]\n");
    // Wrong usage exits with 2, apart from the 0 that every finished benchmark returns.
    return 2;
}
