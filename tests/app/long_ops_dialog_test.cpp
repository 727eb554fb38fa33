// The dialog's long operations with their boxes: folder search with abort and a second
// search started mid-way, the batch scan on workers with Escape and with the list
// sorted meanwhile, tag writing with its failures, and closing the window while
// a scan or a search runs. Also built with AddressSanitizer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "app/track_list_view.h"
#include "batch/file_job.h"
#include "catalogue/scan_run.h"
#include "dialog_harness.h"
#include "scan/bpm_text.h"

using namespace pulsegrid;
using apptest::BoxAnswerer;
using apptest::DialogFixture;
using apptest::WaitUntil;
namespace fs = std::filesystem;

namespace {

constexpr int kManyFiles = 5000;

// `count` files named NNN.mp3 that are no audio (their tags read quickly as empty).
std::string ManyFilesFolder(const fixtures::TempDir& dir, const std::string& name, int count) {
    const fs::path folder = dir.path() / name;
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        fixtures::WriteFileBytes((folder / (std::to_string(1000 + i) + ".mp3")).string(), "x");
    return folder.string();
}

// Runs `action` once, as soon as the list holds at least `rows` rows.
void WhenRows(MainDialog& d, int rows, std::function<void()> action) {
    auto* timer = new QTimer(&d);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [&d, rows, timer, action] {
        if (d.trackList().count() >= rows) {
            timer->stop();
            timer->deleteLater();
            action();
        }
    });
    timer->start();
}

void PressEscape(MainDialog& d) {
    QTest::keyClick(d.trackView(), Qt::Key_Escape);
}

// The list text of the file's tempo, by the engine without the dialog.
std::string Expected(const std::string& path, TempoDetector detector = TempoDetector::kSoundTouch) {
    FileScanOptions options;
    options.detector = detector;
    return ScanOneFile(path, options, false).bpmText;
}

}  // namespace

TEST(DialogFolderSearch, EscapeAsksAndASecondSearchEndsTheFirst) {
    DialogFixture f;
    MainDialog& d = *f.dialog;
    const std::string many = ManyFilesFolder(f.dir, "many", kManyFiles);
    const std::string few = ManyFilesFolder(f.dir, "few", 2);
    d.show();

    // Escape, then Cancel: the search goes on and loses nothing.
    {
        BoxAnswerer answer(QMessageBox::Cancel, &d);
        WhenRows(d, 50, [&] { PressEscape(d); });
        ASSERT_TRUE(d.openPath(QString::fromStdString(many)));
        ASSERT_EQ(answer.seen.size(), 1u);
        EXPECT_EQ(answer.seen[0].title, "Pulsegrid");
        EXPECT_EQ(answer.seen[0].text,
                  "ABORT SEARCH?\nPress OK to abort the file search, Cancel to continue searching");
        EXPECT_EQ(answer.seen[0].icon, QMessageBox::Question);
        EXPECT_TRUE(answer.seen[0].windowModal && answer.seen[0].parentedToDialog);
        EXPECT_EQ(d.trackList().count(), kManyFiles);
        EXPECT_EQ(f.status(), QString(" %1 files, Selected 0").arg(kManyFiles));
    }
    // Escape, then OK: the rows found so far stay; the marquee has stopped.
    {
        BoxAnswerer answer(QMessageBox::Ok, &d);
        WhenRows(d, 50, [&] { PressEscape(d); });
        QTest::mouseClick(f.control<QCheckBox>(1010), Qt::LeftButton);  // searches again
        ASSERT_EQ(answer.seen.size(), 1u);
        const int rows = d.trackList().count();
        EXPECT_GE(rows, 50);
        EXPECT_LT(rows, kManyFiles);
        EXPECT_EQ(f.status(), QString(" %1 files, Selected 0").arg(rows));
        auto* progress = f.control<QProgressBar>(1021);
        EXPECT_EQ(progress->value(), 0);
        EXPECT_GT(progress->maximum(), 0);
    }
    // A folder chosen while a search runs ends it: only the new folder's rows.
    WhenRows(d, 50, [&] { d.openPath(QString::fromStdString(few)); });
    d.openPath(QString::fromStdString(many));
    EXPECT_EQ(d.trackList().count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(d.trackList().text(i, kPathColumn).rfind(few, 0), 0u);
    EXPECT_EQ(f.status(), " 2 files, Selected 0");
}

TEST(DialogFolderSearch, ALinkBackUpTheTreeListsOnceAndAFolderNotListedIsNamed) {
    DialogFixture f;
    MainDialog& d = *f.dialog;
    const std::string root = ManyFilesFolder(f.dir, "root", 3);
    fs::create_directory_symlink(root, fs::path(root) / "loop");
    d.show();
    f.control<QCheckBox>(1010)->setChecked(true);
    ASSERT_TRUE(d.openPath(QString::fromStdString(root)));
    EXPECT_EQ(d.trackList().count(), 3);
    EXPECT_EQ(f.control<QLabel>(1009)->toolTip(), "");

    d.runFolderSearch(root + "/gone");
    EXPECT_EQ(f.status(), " 0 files, Selected 0");
    EXPECT_TRUE(f.control<QLabel>(1009)->toolTip().contains(
        QString::fromStdString(root + "/gone: cannot open the folder")))
        << f.control<QLabel>(1009)->toolTip().toStdString();
}

TEST(DialogScan, ThreeRowsWithTheMiddleOneUnreadable) {
    DialogFixture f("[MAIN]\nShowDecimals=1\n");
    MainDialog& d = *f.dialog;
    const fs::path folder = f.dir.path() / "music";
    fs::create_directories(folder);
    fs::copy_file(apptest::DrumsMp3(100, 30), folder / "a.mp3");
    fixtures::WriteFileBytes((folder / "b.mp3").string(), std::string(3000, 'x'));
    fs::copy_file(apptest::DrumsMp3(140, 30), folder / "c.mp3");
    d.show();
    ASSERT_TRUE(d.openPath(QString::fromStdString(folder.string())));
    ASSERT_EQ(d.trackList().count(), 3);

    QTest::mouseClick(f.control<QPushButton>(1003), Qt::LeftButton);  // no selection
    EXPECT_FALSE(d.scanning());
    EXPECT_EQ(f.status(), " 3 files, Selected 0");

    auto* progress = f.control<QProgressBar>(1021);
    QSignalSpy steps(progress, &QProgressBar::valueChanged);
    d.sortByColumn(kTitleColumn);
    d.selectAll();
    f.gate.holdFrom(0);
    QTest::mouseClick(f.control<QPushButton>(1003), Qt::LeftButton);
    ASSERT_TRUE(d.scanning());
    EXPECT_EQ(f.status(), " Scanning... ESC to Abort");
    EXPECT_EQ(progress->maximum(), 3);
    EXPECT_FALSE(f.control<QPushButton>(1003)->isEnabled());
    EXPECT_FALSE(f.control<QPushButton>(1004)->isEnabled());
    EXPECT_FALSE(d.tree()->isEnabled());
    EXPECT_FALSE(f.control<QCheckBox>(1010)->isEnabled());
    // The list reordered and the selection changed while the files are in work: each
    // result still lands in its own file's row.
    ASSERT_TRUE(WaitUntil([&] { return f.bpmOf("a.mp3") == kScanningBpmText; }));
    d.sortByColumn(kPathColumn);
    d.trackList().setStateAll(false, false);
    d.sortByColumn(kBpmColumn);
    f.gate.release();
    ASSERT_TRUE(WaitUntil([&] { return !d.scanning(); }));

    EXPECT_EQ(f.bpmOf("a.mp3"), Expected((folder / "a.mp3").string()));
    EXPECT_EQ(f.bpmOf("b.mp3"), "000.00");
    EXPECT_EQ(f.bpmOf("c.mp3"), Expected((folder / "c.mp3").string()));
    EXPECT_NE(f.bpmOf("a.mp3"), "000.00");
    // One step per file, then back to 0.
    QList<int> values;
    for (const QList<QVariant>& step : steps)
        values << step.value(0).toInt();
    EXPECT_EQ(values, QList<int>({1, 2, 3, 0}));
    EXPECT_EQ(f.status(), " 3 files, Selected 0");
    EXPECT_TRUE(f.control<QLabel>(1024)->text().endsWith(" k"));
    EXPECT_TRUE(f.control<QPushButton>(1003)->isEnabled());
    EXPECT_TRUE(d.tree()->isEnabled());
}

// Escape while files are in work: OK lets them finish and starts no other; Cancel
// goes on; and a box still open when the last file ends closes by itself.
TEST(DialogScan, EscapeThenOkStopsNewFilesAndEscapeThenCancelGoesOn) {
    DialogFixture f;
    MainDialog& d = *f.dialog;
    const fs::path folder = f.dir.path() / "music";
    fs::create_directories(folder);
    constexpr int kRows = 8;
    for (int i = 0; i < kRows; ++i)
        fs::copy_file(apptest::DrumsMp3(120, 10), folder / (std::to_string(i) + ".mp3"));
    d.show();
    ASSERT_TRUE(d.openPath(QString::fromStdString(folder.string())));
    ASSERT_EQ(d.trackList().count(), kRows);
    auto scanned = [&] {
        int n = 0;
        for (int i = 0; i < kRows; ++i) {
            const std::string text = d.trackList().text(i, kBpmColumn);
            EXPECT_NE(text, kScanningBpmText) << i;
            n += IsPositiveBpmText(text);
        }
        return n;
    };
    // Escape is pressed while the first file is in work, held there, so that no
    // other file can start before the answer.
    auto startHeld = [&] {
        for (int i = 0; i < kRows; ++i)
            d.trackList().setText(i, kBpmColumn, "");
        f.gate.holdFrom(0);
        d.selectAll();
        d.scanSelected();
        ASSERT_TRUE(WaitUntil([&] { return f.gate.reached(0); }));
        PressEscape(d);
    };

    {
        BoxAnswerer answer(QMessageBox::Ok, &d);
        startHeld();
        ASSERT_TRUE(WaitUntil([&] { return answer.seen.size() == 1; }));
        f.gate.release();
        ASSERT_TRUE(WaitUntil([&] { return !d.scanning(); }));
        EXPECT_EQ(answer.seen[0].title, "pulsegrid");
        EXPECT_EQ(answer.seen[0].text,
                  "ABORT SCAN?\nPress OK to abort the file scanning, Cancel to continue scanning");
        EXPECT_EQ(answer.seen[0].icon, QMessageBox::Question);
        EXPECT_TRUE(answer.seen[0].windowModal && answer.seen[0].parentedToDialog);
        EXPECT_EQ(scanned(), 1);  // the file in work finished, no other started
        EXPECT_EQ(f.status(), QString(" %1 files, Selected %1").arg(kRows));
        EXPECT_EQ(f.control<QProgressBar>(1021)->value(), 0);
    }
    {
        BoxAnswerer answer(QMessageBox::Cancel, &d);
        startHeld();
        ASSERT_TRUE(WaitUntil([&] { return answer.seen.size() == 1; }));
        f.gate.release();
        ASSERT_TRUE(WaitUntil([&] { return !d.scanning(); }));
        EXPECT_EQ(scanned(), kRows);
    }
    {
        BoxAnswerer watch(QMessageBox::NoButton, &d);  // looks, answers nothing
        // The box runs its own event loop until it closes: the file is let go from
        // there, once the box is open.
        QTimer letGo;
        letGo.setInterval(5);
        QObject::connect(&letGo, &QTimer::timeout, [&] {
            if (watch.seen.size() == 1)
                f.gate.release();
        });
        letGo.start();
        startHeld();
        ASSERT_TRUE(WaitUntil([&] { return !d.scanning(); }));
        EXPECT_EQ(watch.seen.size(), 1u);
        EXPECT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
        EXPECT_EQ(scanned(), kRows);
        EXPECT_EQ(f.status(), QString(" %1 files, Selected %1").arg(kRows));
    }
}

// The detector chosen is the one that measures; it cannot change under a running
// scan, and it is remembered in the program's own section.
TEST(DialogScan, TheChosenDetectorMeasuresAndIsRemembered) {
    DialogFixture f("[MAIN]\nShowDecimals=1\n[State]\nDetector=Tempogram\n");
    MainDialog& d = *f.dialog;
    const fs::path folder = f.dir / "music";
    fs::create_directories(folder);
    const std::string file = (folder / "a.mp3").string();
    fs::copy_file(apptest::DrumsMp3(120, 10), file);
    const std::string bySoundTouch = Expected(file);
    const std::string byTempogram = Expected(file, TempoDetector::kTempogram);
    ASSERT_NE(bySoundTouch, byTempogram);  // else the choice could not be told apart

    auto* choice = f.control<QComboBox>(1034);
    EXPECT_EQ(choice->currentText(), "Tempogram");
    d.show();
    ASSERT_TRUE(d.openPath(QString::fromStdString(folder.string())));
    auto scan = [&] {
        d.selectAll();
        f.gate.holdFrom(0);
        d.scanSelected();
        EXPECT_TRUE(WaitUntil([&] { return f.gate.reached(0); }));
        EXPECT_FALSE(choice->isEnabled());
        f.gate.release();
        EXPECT_TRUE(WaitUntil([&] { return !d.scanning(); }));
        EXPECT_TRUE(choice->isEnabled());
        return f.bpmOf("a.mp3");
    };
    EXPECT_EQ(scan(), byTempogram);
    // Picked from its list with the keyboard: Enter and Escape work there as in any
    // list, untouched by the dialog's own use of them.
    choice->showPopup();
    ASSERT_TRUE(WaitUntil([&] { return choice->view()->isVisible(); }, 5000));
    choice->view()->setCurrentIndex(choice->model()->index(choice->findText("SoundTouch"), 0));
    QTest::keyClick(choice->view(), Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return !choice->view()->isVisible(); }, 5000));
    EXPECT_EQ(choice->currentText(), "SoundTouch");
    choice->showPopup();
    ASSERT_TRUE(WaitUntil([&] { return choice->view()->isVisible(); }, 5000));
    QTest::keyClick(choice->view(), Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !choice->view()->isVisible(); }, 5000));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(scan(), bySoundTouch);
    choice->setCurrentIndex(choice->findText("Metrovox"));
    EXPECT_EQ(scan(), Expected(file, TempoDetector::kMetrovox));

    d.done(QDialog::Accepted);
    QSettings stored(QString::fromStdString(f.settingsPath()), QSettings::IniFormat);
    EXPECT_EQ(stored.value("State/Detector").toString(), "metrovox");
    EXPECT_FALSE(stored.contains("MAIN/Detector"));
}

TEST(DialogTagWriting, ReadOnlyNonTempoAndFailedRows) {
    DialogFixture f;
    MainDialog& d = *f.dialog;
    const fs::path folder = f.dir.path() / "music";
    fs::create_directories(folder);
    for (const char* name : {"good.mp3", "ro.mp3", "none.mp3"})
        fs::copy_file(apptest::DrumsMp3(120, 1), folder / name);
    fixtures::WriteFileBytes((folder / "bad.mp3").string(), std::string(4000, 'x'));
    chmod((folder / "ro.mp3").c_str(), 0444);
    d.show();
    ASSERT_TRUE(d.openPath(QString::fromStdString(folder.string())));
    TrackList& list = d.trackList();
    list.setText(f.rowOf("good.mp3"), kBpmColumn, "085.50");
    list.setText(f.rowOf("ro.mp3"), kBpmColumn, "140.00");
    list.setText(f.rowOf("bad.mp3"), kBpmColumn, "120.00");
    const std::string noneBytes = fixtures::ReadFileBytes((folder / "none.mp3").string());
    f.control<QCheckBox>(1023)->setChecked(true);
    d.selectAll();

    BoxAnswerer answer(QMessageBox::Ok, &d);
    QTest::mouseClick(f.control<QPushButton>(1004), Qt::LeftButton);
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].title, "pulsegrid Error");
    EXPECT_EQ(answer.seen[0].text, "ID3 Error!");
    EXPECT_EQ(answer.seen[0].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(answer.seen[0].parentedToDialog);
    EXPECT_EQ(f.bpmOf("ro.mp3"), "ERR:Read Only");
    EXPECT_EQ(f.bpmOf("bad.mp3"), "120.00");
    EXPECT_EQ(f.bpmOf("none.mp3"), "");
    EXPECT_EQ(fixtures::ReadFileBytes((folder / "none.mp3").string()), noneBytes);
    EXPECT_EQ(f.status(), " 4 files, Selected 4");
    EXPECT_EQ(f.control<QLabel>(1009)->toolTip(),
              "Tags: 1 written, 1 skipped (no tempo), 1 read-only, 1 failed");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // What was written reads back as the row's tempo in a new search.
    d.openPath(QString::fromStdString(folder.string()));
    EXPECT_EQ(f.bpmOf("good.mp3"), "085.50");
}

TEST(DialogClosing, DuringAScanTheFilesInWorkFinishFirst) {
    DialogFixture f;
    MainDialog& d = *f.dialog;
    const fs::path folder = f.dir.path() / "music";
    fs::create_directories(folder);
    for (int i = 0; i < 6; ++i)
        fs::copy_file(apptest::DrumsMp3(120, 30), folder / (std::to_string(i) + ".mp3"));
    d.show();
    ASSERT_TRUE(d.openPath(QString::fromStdString(folder.string())));
    d.selectAll();
    f.gate.holdFrom(0);
    d.scanSelected();
    ASSERT_TRUE(WaitUntil([&] { return f.gate.reached(0); }));  // the first file in work
    QSignalSpy finished(&d, &QDialog::finished);
    d.close();
    EXPECT_TRUE(d.isVisible());  // the scan stops first
    f.gate.release();
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.scanning());
    int scanned = 0;
    for (int i = 0; i < d.trackList().count(); ++i) {
        EXPECT_NE(d.trackList().text(i, kBpmColumn), kScanningBpmText);
        scanned += IsPositiveBpmText(d.trackList().text(i, kBpmColumn));
    }
    EXPECT_EQ(scanned, 1);  // the file in work when the window closed, and no other
}

TEST(DialogClosing, DuringASearchTheSearchEndsAndNoOtherStarts) {
    DialogFixture f;
    const std::string many = ManyFilesFolder(f.dir, "many", kManyFiles);
    const std::string other = ManyFilesFolder(f.dir, "other", 1);
    MainDialog& d = *f.dialog;
    d.show();
    QSignalSpy finished(&d, &QDialog::finished);
    WhenRows(d, 50, [&] {
        QTest::mouseClick(f.control<QPushButton>(1), Qt::LeftButton);  // "Finished"
        d.tree()->SelectPath(other, false);  // no search starts while closing
    });
    d.openPath(QString::fromStdString(many));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }, 5000));
    EXPECT_EQ(finished.first().first().toInt(), QDialog::Accepted);
    EXPECT_LT(d.trackList().count(), kManyFiles);
    EXPECT_EQ(d.trackList().text(0, kPathColumn).rfind(many, 0), 0u);
    f.dialog.reset();  // destroyed after closing mid-search
}
