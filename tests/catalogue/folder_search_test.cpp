#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "catalogue/folder_search.h"
#include "support/fixtures.h"

using namespace pulsegrid;
using fixtures::TempDir;
namespace fs = std::filesystem;

namespace {

// Records what the search shows, the folders it skips and how many rows the list held
// at each chance the window was given to take Escape and to repaint; can abort at a
// given chance, run an action at a given repaint (both counted from 1) and one when a
// status is shown.
class FakeHost : public FolderSearchHost {
public:
    explicit FakeHost(TrackList& list) : list_(list) {
        connection_ =
            QObject::connect(&list, &TrackList::statusTextRequested,
                             [this](const QString& t) { statuses.push_back(t.toStdString()); });
    }
    ~FakeHost() override { QObject::disconnect(connection_); }
    bool abortRequested() override {
        rowsAtPoll.push_back(list_.count());
        return ++polls == abortAtPoll;
    }
    void pumpEvents() override {
        rowsAtPump.push_back(list_.count());
        if (++pumps == actionAtPump && action)
            action();
    }
    void showStatus(const std::string& text) override {
        statuses.push_back(text);
        if (text == actionAtStatus && action)
            action();
    }
    void setSearching(bool on) override { marquee.push_back(on); }
    void folderSkipped(const std::string& path, const std::string& reason) override {
        skipped.push_back(path + ": " + reason);
    }

    int polls = 0, pumps = 0;
    int abortAtPoll = -1, actionAtPump = -1;
    std::string actionAtStatus;
    std::function<void()> action;
    std::vector<std::string> statuses;
    std::vector<bool> marquee;
    std::vector<std::string> skipped;
    std::vector<int> rowsAtPoll, rowsAtPump;

private:
    TrackList& list_;
    QMetaObject::Connection connection_;
};

// The window was never left waiting for more than one file: from the first row on, at
// most one row was added between two chances, and the last one came at most one row
// before the end.
void ExpectAChanceBetweenAnyTwoRows(const std::vector<int>& rowsAtChance, int rows) {
    ASSERT_FALSE(rowsAtChance.empty());
    EXPECT_EQ(rowsAtChance.front(), 0);
    for (size_t i = 1; i < rowsAtChance.size(); ++i)
        EXPECT_LE(rowsAtChance[i] - rowsAtChance[i - 1], 1) << "chance " << i;
    EXPECT_GE(rowsAtChance.back(), rows - 1);
}

void Touch(const fs::path& path) {
    fixtures::WriteFileBytes(path.string(), "not audio");
}

std::vector<std::string> Paths(const TrackList& list) {
    std::vector<std::string> paths;
    for (int i = 0; i < list.count(); ++i)
        paths.push_back(list.text(i, kPathColumn));
    return paths;
}

// The expected listing, by an independent walk in the file system's own order.
void ExpectedWalk(const fs::path& folder, bool recurse, std::vector<std::string>& out) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.size() >= 3) {
            std::string tail = name.substr(name.size() - 3);
            for (char& c : tail)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (tail == "mp3")
                out.push_back(e.path().string());
        } else if (e.is_directory() && recurse) {
            ExpectedWalk(e.path(), recurse, out);
        }
    }
}

// a.mp3, sub/b.mp3, c.MP3, song.mp3.bak, .mp3, xmp3, notes.txt
void MakeExampleTree(const fs::path& root) {
    fs::create_directories(root / "sub");
    for (const char* name :
         {"a.mp3", "sub/b.mp3", "c.MP3", "song.mp3.bak", ".mp3", "xmp3", "notes.txt"})
        Touch(root / name);
}

}  // namespace

TEST(FolderSearch, ListsMp3NamesWithAndWithoutSubFolders) {
    TempDir dir;
    MakeExampleTree(dir.path());
    TrackList list;
    FakeHost host(list);
    FolderSearch search(list, host);

    ASSERT_EQ(search.run(dir.path().string(), false), FolderSearch::Outcome::Finished);
    std::vector<std::string> expected;
    ExpectedWalk(dir.path(), false, expected);
    EXPECT_EQ(Paths(list), expected);
    std::vector<std::string> names;
    for (const std::string& p : Paths(list))
        names.push_back(fs::path(p).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".mp3", "a.mp3", "c.MP3", "xmp3"}));
    EXPECT_EQ(host.statuses, (std::vector<std::string>{" Searching... Press ESC to abort",
                                                       " 4 files, Selected 0"}));
    EXPECT_EQ(host.marquee, (std::vector<bool>{true, false}));

    list.setStateAll(true, false);
    host.statuses.clear();
    host.rowsAtPoll.clear();
    host.rowsAtPump.clear();
    ASSERT_EQ(search.run(dir.path().string() + "/", true), FolderSearch::Outcome::Finished);
    expected.clear();
    ExpectedWalk(dir.path(), true, expected);
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(Paths(list), expected);
    ExpectAChanceBetweenAnyTwoRows(host.rowsAtPoll, list.count());
    ExpectAChanceBetweenAnyTwoRows(host.rowsAtPump, list.count());
    EXPECT_EQ(host.statuses, (std::vector<std::string>{" Searching... Press ESC to abort",
                                                       " Folder: " + (dir.path() / "sub").string(),
                                                       " 5 files, Selected 0"}));

    // Texts of files without tags: the fallback title (".mp3" and "xmp3" give ""), nothing else.
    for (int i = 0; i < list.count(); ++i) {
        const std::string name = fs::path(list.text(i, kPathColumn)).filename().string();
        const size_t dot = name.find('.');
        const std::string title = dot == std::string::npos ? "" : name.substr(0, dot);
        EXPECT_EQ(list.text(i, kTitleColumn), title) << name;
        EXPECT_EQ(list.text(i, kArtistColumn), "");
        EXPECT_EQ(list.text(i, kBpmColumn), "");
    }
}

TEST(FolderSearch, RowsCarryTheTagTexts) {
    TempDir dir;
    const std::string mp3 = dir / "tagged.mp3";
    ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthTone(440, 0.2, 44100, 1), mp3));
    ASSERT_EQ(fixtures::RunCommand(std::string(fixtures::kDebianPython) +
                                   " /usr/bin/mid3v2 -t 'A \"Song\"' -a Someone --TBPM 12917 " +
                                   fixtures::ShellQuote(mp3)),
              0);
    TrackList list;
    FakeHost host(list);
    FolderSearch search(list, host);
    search.run(dir.path().string(), false);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.text(0, kTitleColumn), "A \"Song\"");
    EXPECT_EQ(list.text(0, kArtistColumn), "Someone");
    EXPECT_EQ(list.text(0, kBpmColumn), "129.17");
    EXPECT_EQ(list.text(0, kPathColumn), mp3);
}

TEST(FolderSearch, EmptyPathListsNothingAndMissingFolderListsNothing) {
    TrackList list;
    list.appendRow("old", "", "", "/old.mp3");
    FakeHost host(list);
    FolderSearch search(list, host);
    EXPECT_EQ(search.run("", true), FolderSearch::Outcome::Finished);
    EXPECT_EQ(list.count(), 0);
    // Never walks "/": no folder is shown and none is skipped.
    EXPECT_EQ(host.statuses, (std::vector<std::string>{" Searching... Press ESC to abort",
                                                       " 0 files, Selected 0"}));
    EXPECT_EQ(host.skipped, std::vector<std::string>{});

    TempDir dir;
    EXPECT_EQ(search.run(dir / "missing", true), FolderSearch::Outcome::Finished);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(host.skipped,
              (std::vector<std::string>{dir / "missing" +
                                        ": cannot open the folder: No such file or directory"}));
}

TEST(FolderSearch, AbortStopsAtEveryLevelAndKeepsTheRowsFound) {
    TempDir dir;
    fs::create_directories(dir.path() / "sub/deeper");
    for (const char* name :
         {"sub/1.mp3", "sub/deeper/2.mp3", "sub/deeper/3.mp3", "sub/deeper/4.mp3"})
        Touch(dir.path() / name);
    Touch(dir.path() / "top.mp3");
    std::vector<std::string> all;
    ExpectedWalk(dir.path(), true, all);

    TrackList list;
    FakeHost host(list);
    FolderSearch search(list, host);
    search.run(dir.path().string(), true);
    ASSERT_EQ(list.count(), 5);
    const std::vector<int> found = host.rowsAtPoll;  // the rows listed by each chance

    // Abort at every chance the user gets: the listing stops there with exactly the
    // files found so far, which are the start of the full walk.
    for (size_t at = 1; at <= found.size(); ++at) {
        FakeHost aborting(list);
        aborting.abortAtPoll = static_cast<int>(at);
        FolderSearch s(list, aborting);
        ASSERT_EQ(s.run(dir.path().string(), true), FolderSearch::Outcome::Aborted) << at;
        const std::vector<std::string> rows = Paths(list);
        EXPECT_EQ(rows, std::vector<std::string>(all.begin(), all.begin() + found[at - 1])) << at;
        ASSERT_GE(aborting.statuses.size(), 3u);
        EXPECT_EQ(aborting.statuses[aborting.statuses.size() - 2], " Search Aborted by User");
        EXPECT_EQ(aborting.statuses.back(), list.countsLine().toStdString());
        EXPECT_EQ(aborting.marquee, (std::vector<bool>{true, false}));
    }
}

// Selecting another folder while a search runs starts a second search from within
// the first one's event dispatching; the list then holds the second folder's rows only.
TEST(FolderSearch, SecondSearchStartedInsideTheFirstEndsIt) {
    TempDir dir;
    fs::create_directories(dir.path() / "one/sub");
    fs::create_directories(dir.path() / "two");
    for (const char* name :
         {"one/a.mp3", "one/b.mp3", "one/sub/c.mp3", "one/d.mp3", "two/x.mp3", "two/y.mp3"})
        Touch(dir.path() / name);
    std::vector<std::string> two;
    ExpectedWalk(dir.path() / "two", true, two);
    int repaints = 0;  // the chances the first search gives the window to repaint
    {
        TrackList list;
        FakeHost host(list);
        FolderSearch(list, host).run((dir.path() / "one").string(), true);
        repaints = static_cast<int>(host.rowsAtPump.size());
        ASSERT_GE(repaints, 4);
    }

    // The second folder is selected at each of them in turn.
    for (int at = 1; at <= repaints; ++at) {
        TrackList list;
        FakeHost host(list);
        FolderSearch search(list, host);
        FolderSearch::Outcome inner = FolderSearch::Outcome::Aborted;
        host.actionAtPump = at;
        host.action = [&] {
            EXPECT_TRUE(search.running());
            inner = search.run((dir.path() / "two").string(), true);
        };
        const FolderSearch::Outcome outer = search.run((dir.path() / "one").string(), true);
        EXPECT_EQ(outer, FolderSearch::Outcome::Superseded) << at;
        EXPECT_EQ(inner, FolderSearch::Outcome::Finished);
        EXPECT_EQ(Paths(list), two) << at;
        EXPECT_EQ(host.statuses.back(), " 2 files, Selected 0");
        EXPECT_EQ(host.marquee, (std::vector<bool>{true, true, false}));
        EXPECT_FALSE(search.running());
    }
}

TEST(FolderSearch, LinkLoopsDanglingLinksAndFifosDoNotHangOrRepeat) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "sub");
    fs::create_directories(dir.path() / "outside");
    Touch(root / "a.mp3");
    Touch(root / "sub/b.mp3");
    Touch(dir.path() / "outside/x.mp3");
    fs::create_directory_symlink("..", root / "sub/up");                 // a loop
    fs::create_directory_symlink(root / "sub", root / "again");          // the same folder twice
    fs::create_directory_symlink(dir.path() / "outside", root / "ext");  // followed
    fs::create_symlink(root / "nowhere.mp3", root / "dead.mp3");         // dangling: skipped
    fs::create_symlink(root / "a.mp3", root / "alias.mp3");              // a file link is listed
    ASSERT_EQ(mkfifo((root / "pipe.mp3").c_str(), 0644), 0);             // would block a reader

    TrackList list;
    FakeHost host(list);
    FolderSearch search(list, host);
    ASSERT_EQ(search.run(root.string(), true), FolderSearch::Outcome::Finished);
    std::vector<std::string> names;
    for (const std::string& p : Paths(list))
        names.push_back(fs::path(p).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "alias.mp3", "b.mp3", "x.mp3"}));
}

// A chain of folders deeper than the open-file limit and one whose full path is longer
// than PATH_MAX: their files are found, and the tags of the far one are read.
TEST(FolderSearch, NeitherDepthNorPathLengthLimitsTheSearch) {
    TempDir dir;
    const std::string tagged = dir / "tagged.mp3";
    ASSERT_TRUE(fixtures::EncodeMp3(fixtures::SynthTone(440, 0.2, 44100, 1), tagged));
    ASSERT_EQ(fixtures::RunCommand(std::string(fixtures::kDebianPython) +
                                   " /usr/bin/mid3v2 -t 'Far Away' -a Someone --TBPM 12917 " +
                                   fixtures::ShellQuote(tagged)),
              0);
    const fs::path root = dir.path() / "root";
    fs::create_directory(root);
    const std::string deep = fixtures::MakeFolderChain(root, "d", 1100, "bottom.mp3", "not audio");
    const std::string longName(250, 'n');
    const std::string far =
        fixtures::MakeFolderChain(root, longName, 20, "far.mp3", fixtures::ReadFileBytes(tagged));
    ASSERT_GT(far.size(), static_cast<size_t>(PATH_MAX));

    TrackList list;
    FakeHost host(list);
    FolderSearch search(list, host);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit low = limit;
    low.rlim_cur = 64;  // far fewer than the levels
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const FolderSearch::Outcome outcome = search.run(root.string(), true);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    EXPECT_EQ(outcome, FolderSearch::Outcome::Finished);
    EXPECT_EQ(host.skipped, std::vector<std::string>{});
    std::vector<std::string> expected;
    for (const auto& e : fs::directory_iterator(root))
        expected.push_back(e.path().filename() == "d" ? deep + "/bottom.mp3" : far + "/far.mp3");
    EXPECT_EQ(Paths(list), expected);
    const int far_row = expected[0] == deep + "/bottom.mp3" ? 1 : 0;
    EXPECT_EQ(list.text(far_row, kTitleColumn), "Far Away");
    EXPECT_EQ(list.text(far_row, kArtistColumn), "Someone");
    EXPECT_EQ(list.text(far_row, kBpmColumn), "129.17");
    EXPECT_EQ(std::count_if(host.statuses.begin(), host.statuses.end(),
                            [](const std::string& s) { return s.rfind(" Folder: ", 0) == 0; }),
              1120);
}

// The search gives up a folder's handle while it lists a sub-folder and takes it again
// afterwards; after a folder entered through a link that is no longer its parent. Rows
// keep the file system's order; a folder moved meanwhile is reported, not half-listed
// in silence.
TEST(FolderSearch, FoldersReachedThroughLinksKeepTheirPlace) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "real/inner");
    fs::create_directories(dir.path() / "outside/sub");
    for (int i = 0; i < 16; ++i)
        Touch(root / ("f" + std::to_string(i) + ".mp3"));
    Touch(root / "real/c.mp3");
    Touch(root / "real/inner/e.mp3");
    Touch(dir.path() / "outside/a.mp3");
    Touch(dir.path() / "outside/sub/b.mp3");
    fs::create_directory_symlink(dir.path() / "outside", root / "linked");

    TrackList list;
    FakeHost host(list);
    FolderSearch search(list, host);
    ASSERT_EQ(search.run(root.string(), true), FolderSearch::Outcome::Finished);
    std::vector<std::string> expected;
    ExpectedWalk(root, true, expected);
    ASSERT_EQ(expected.size(), 20u);
    EXPECT_EQ(Paths(list), expected);
    EXPECT_EQ(host.skipped, std::vector<std::string>{});

    // root/x holds files and a link to a folder of its own; x is renamed while the
    // linked folder is listed.
    const fs::path x = root / "x";
    fs::create_directory(x);
    fs::create_directory(dir.path() / "other");
    Touch(dir.path() / "other/o.mp3");
    for (int i = 0; i < 8; ++i)
        Touch(x / ("x" + std::to_string(i) + ".mp3"));
    std::string link;
    for (int i = 0; link.empty() && i < 20; ++i) {  // a name the folder lists before a file
        const fs::path candidate = x / ("link" + std::to_string(i));
        fs::create_directory_symlink(dir.path() / "other", candidate);
        std::string last;
        for (const auto& e : fs::directory_iterator(x))
            last = e.path().string();
        if (last != candidate.string())
            link = candidate.string();
        else
            fs::remove(candidate);
    }
    ASSERT_FALSE(link.empty());
    std::vector<std::string> expectedFromX;
    for (const auto& e : fs::directory_iterator(x)) {
        if (e.path() == link)
            break;
        expectedFromX.push_back(e.path().string());
    }
    expectedFromX.push_back(link + "/o.mp3");

    FakeHost moving(list);
    moving.actionAtStatus = " Folder: " + link;
    moving.action = [&] { fs::rename(x, root / "y"); };
    FolderSearch s(list, moving);
    ASSERT_EQ(s.run(root.string(), true), FolderSearch::Outcome::Finished);
    EXPECT_EQ(moving.skipped,
              (std::vector<std::string>{x.string() +
                                        ": the folder was moved or removed during the search; "
                                        "the rest of it is not listed"}));
    std::vector<std::string> fromX;
    for (const std::string& p : Paths(list)) {
        if (p.rfind(x.string() + "/", 0) == 0)
            fromX.push_back(p);
    }
    EXPECT_EQ(fromX, expectedFromX);
    EXPECT_EQ(list.count(), 20 + static_cast<int>(expectedFromX.size()));
}

// A folder the user may not open is reported and the search goes on. Root opens every
// folder, so the search runs as an unprivileged user.
TEST(FolderSearch, FolderThatCannotBeOpenedIsReported) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "locked");
    fs::create_directories(root / "open");
    Touch(root / "a.mp3");
    Touch(root / "locked/hidden.mp3");
    Touch(root / "open/b.mp3");
    fixtures::GiveToUnprivilegedUser(dir.path().string());
    fs::permissions(root / "locked", fs::perms::none);

    const std::string report = fixtures::RunUnprivileged([&] {
        TrackList list;
        FakeHost host(list);
        FolderSearch search(list, host);
        std::string out = search.run(root.string(), true) == FolderSearch::Outcome::Finished
                              ? "finished\n"
                              : "not finished\n";
        for (const std::string& skipped : host.skipped)
            out += "skipped " + skipped + "\n";
        for (const std::string& path : Paths(list))
            out += "row " + path + "\n";
        return out;
    });
    const auto lines = fixtures::SplitLines(report);
    ASSERT_EQ(lines.size(), 4u) << report;
    EXPECT_EQ(lines[0], "finished");
    EXPECT_EQ(lines[1], "skipped " + (root / "locked").string() +
                            ": cannot open the folder: Permission denied");
    std::vector<std::string> rows(lines.begin() + 2, lines.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"row " + (root / "a.mp3").string(),
                                              "row " + (root / "open/b.mp3").string()}));
}
