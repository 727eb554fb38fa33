// The main dialog driven with clicks and keys: start-up and settings, layout after
// resizes, the keyboard rules, the correction menu and manual entry, and the export.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "app/dialog_units.h"
#include "app/track_list_view.h"
#include "dialog_harness.h"

using namespace pulsegrid;
using apptest::BoxAnswerer;
using apptest::DialogFixture;

namespace {

void AddRows(TrackList& list, const std::vector<std::array<const char*, 3>>& rows) {
    for (const auto& r : rows)
        list.appendRow(r[0], r[1], r[2], std::string("/music/") + r[0] + ".mp3");
}

}  // namespace

// The fixture's stored settings hold an unknown detector name and a nonzero ShowDecimals, so this
// checks what the dialog starts with when it reads them.
TEST(MainDialog, StartsIdleWithItsControlsInTabOrderAndTheStoredSettings) {
    DialogFixture f(
        "[MAIN]\nShowDecimals=5\nShowNetwork=0\n[State]\nSearchSubFolders=true\nScanTime=30\n"
        "Detector=unheard-of\n");
    MainDialog& d = *f.dialog;
    EXPECT_EQ(d.windowTitle(), "Pulsegrid V2");
    EXPECT_TRUE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(f.status(), " Idle");
    EXPECT_EQ(f.control<QLabel>(1024)->text(), "");
    auto* progress = f.control<QProgressBar>(1021);
    EXPECT_EQ(progress->value(), 0);
    EXPECT_GT(progress->maximum(), progress->minimum());  // not a running marquee
    EXPECT_EQ(d.trackList().count(), 0);
    EXPECT_EQ(d.trackList().columnHeader(3), "Filename");
    EXPECT_TRUE(f.control<QCheckBox>(1033)->isChecked());
    // ShowDecimals=5 reads as fractions on: the checkbox is ticked and useFractions() agrees.
    EXPECT_TRUE(d.useFractions());
    EXPECT_TRUE(f.control<QCheckBox>(1010)->isChecked());
    EXPECT_FALSE(f.control<QCheckBox>(1023)->isChecked());
    EXPECT_TRUE(f.control<QRadioButton>(1030)->isChecked());
    // The stored name "unheard-of" is not one the box offers, so the box shows this entry instead
    // of it.
    EXPECT_EQ(f.control<QComboBox>(1034)->currentText(), "SoundTouch");  // a name not known
    EXPECT_TRUE(f.control<QPushButton>(1)->isDefault());
    EXPECT_EQ(f.control<QPushButton>(1003)->toolTip(), "Scan Selected");

    // Controls at their dialog-unit places, and Tab visiting them in creation order.
    const DialogUnits du(d.font());
    // DialogUnits turns dialog-unit rectangles into pixels for the dialog's own font, so these
    // checks hold for whatever font the platform picks.
    EXPECT_EQ(f.control<QWidget>(1003)->geometry(), du.rect(7, 33, 33, 25));
    EXPECT_EQ(f.control<QWidget>(1029)->geometry(), du.rect(279, 41, 63, 14));
    EXPECT_EQ(d.size(), du.size(507, 279));
    QStringList order;
    QWidget* w = f.control<QWidget>(1003);
    // Walks the whole focus chain once, from 1003 back round to 1003, keeping only widgets that
    // take Tab focus and whose names start with 'c', the prefix every control name here has.
    do {
        if (w->focusPolicy() & Qt::TabFocus && w->objectName().startsWith('c'))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != f.control<QWidget>(1003));
    // The find box 1029 comes right after 1008, ahead of 1011 and the tree and list, so the
    // expected order is not the same as the order of the ids.
    EXPECT_EQ(order, QStringList({"c1003", "c1004", "c1005", "c1006", "c1007", "c1008", "c1029",
                                  "c1011", "c1001", "c1002", "c1030", "c1031", "c1032", "c1034",
                                  "c1010", "c1023", "c1033", "c1"}));

    // "Use Fractions" is stored when clicked; the remembered extras stay in their own
    // section and the MAIN keys keep their names.
    QTest::mouseClick(f.control<QCheckBox>(1033), Qt::LeftButton);
    // ShowDecimals is the key behind the checkbox: clearing the box writes "0" to it right away,
    // while State/ScanTime keeps the stored 30.
    EXPECT_FALSE(d.useFractions());
    QSettings stored(QString::fromStdString(f.settingsPath()), QSettings::IniFormat);
    EXPECT_EQ(stored.value("MAIN/ShowDecimals").toString(), "0");
    EXPECT_EQ(stored.value("State/ScanTime").toString(), "30");
    d.show();
    // Window geometry is written only when the dialog is closed, so it is shown and closed before
    // the re-read; sync() picks up the new file contents.
    d.done(QDialog::Accepted);
    stored.sync();
    EXPECT_EQ(stored.value("State/SearchSubFolders").toBool(), true);
    EXPECT_EQ(stored.value("MAIN/ShowNetwork").toString(), "0");
    EXPECT_TRUE(stored.contains("State/WindowGeometry"));
    // Geometry goes into State next to the other remembered extras and never into MAIN.
    EXPECT_FALSE(stored.contains("MAIN/WindowGeometry"));
}

TEST(MainDialog, ControlsFollowTheirEdgesAndTheWindowKeepsItsStartSize) {
    DialogFixture f;
    MainDialog& d = *f.dialog;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    const QSize start = d.size();
    // The minimum size equals the start size, so the window can grow but never shrink below it.
    EXPECT_EQ(d.minimumSize(), start);
    std::map<int, QRect> before;
    for (int id : {1000, 1001, 1002, 1003, 1029, 1011, 1009, 1032, 1033, 1021, 1})
        before[id] = f.control<QWidget>(id)->geometry();

    d.resize(start + QSize(200, 100));
    // A resize may reach the window asynchronously, so this waits for the new size before any
    // geometry is read.
    ASSERT_TRUE(apptest::WaitUntil([&] { return d.size() == start + QSize(200, 100); }, 5000));
    auto now = [&](int id) { return f.control<QWidget>(id)->geometry(); };
    // Each control keeps its own anchors: with 200 more width and 100 more height, the banner
    // widens only, the tree grows only downward, and the list grows both ways.
    EXPECT_EQ(now(1000), before[1000].adjusted(0, 0, 200, 0));  // banner stretches across
    EXPECT_EQ(now(1001), before[1001].adjusted(0, 0, 0, 100));  // tree grows down
    EXPECT_EQ(now(1002), before[1002].adjusted(0, 0, 200, 100));
    for (int id : {1009, 1032, 1033, 1021, 1})  // the bottom row follows the bottom only
        EXPECT_EQ(now(id), before[id].translated(0, 100)) << id;
    // The buttons and the find box are tied to the top left and do not move.
    for (int id : {1003, 1029, 1011})
        EXPECT_EQ(now(id), before[id]) << id;

    // Asking for 100 less than the start size is clamped to the minimum, which is the start size.
    d.resize(start - QSize(100, 100));  // held at the minimum
    EXPECT_EQ(d.size(), start);
    // A predicate that is never true makes this a plain 50 ms of event processing, so any layout
    // pass queued by the resize has run before the places are compared.
    apptest::WaitUntil([] { return false; }, 50);
    for (const auto& [id, rect] : before)
        EXPECT_EQ(now(id), rect) << id;
}

TEST(MainDialog, KeysNeverCloseThePressButtonsAndDriveQuickFind) {
    DialogFixture f;
    MainDialog& d = *f.dialog;
    // Three rows: "love" is in row 0's title and in row 2's artist, and in no field of row 1, its
    // path included.
    AddRows(d.trackList(), {{"Love Song", "A", "120.00"},
                            {"Other", "B", "130.00"},
                            {"Gone", "Lovely Band", "140.00"}});
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // Counts finished() so the checks below can show that no key closed the dialog.
    QSignalSpy finished(&d, &QDialog::finished);

    // Space presses no button; Escape and Enter close nothing.
    auto* selectAll = f.control<QPushButton>(1005);
    selectAll->setFocus();
    // With focus on Select All, Space does not click it: no row gets selected.
    QTest::keyClick(selectAll, Qt::Key_Space);
    EXPECT_EQ(d.trackList().selectedCount(), 0);
    QTest::keyClick(selectAll, Qt::Key_Return);
    QTest::keyClick(f.control<QWidget>(1002), Qt::Key_Escape);
    QTest::keyClick(f.control<QWidget>(1002), Qt::Key_Enter);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(finished.count(), 0);

    // Enter in the find box finds (any case, title, artist or path) and hands the
    // focus to the list; F3 there steps on, never wrapping.
    auto* find = f.control<QLineEdit>(1029);
    find->setFocus();
    // Space typed into the find box is kept as text, unlike on a button; the text is then reset to
    // plain "LOVE" for the search.
    QTest::keyClicks(find, "LOVE");
    QTest::keyClick(find, Qt::Key_Space);
    EXPECT_EQ(find->text(), "LOVE ");
    find->setText("LOVE");
    QTest::keyClick(find, Qt::Key_F3);  // F3 in the box does nothing
    EXPECT_EQ(d.trackList().selectedCount(), 0);
    // Return runs the search, which ignores case: it clears the box, selects and focuses row 0
    // ("Love Song"), moves the view's current index there, and updates the status count.
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(find->text(), "");
    EXPECT_TRUE(d.trackList().rowAt(0)->selected && d.trackList().rowAt(0)->focused);
    EXPECT_EQ(d.trackView()->currentIndex().row(), 0);
    EXPECT_EQ(f.status(), " 3 files, Selected 1");
    // The list gets focus after the key has been handled, not during it, so this waits for it.
    EXPECT_TRUE(apptest::WaitUntil([&] { return d.trackView()->hasFocus(); }, 2000));
    // F3 on the list moves to the next match, row 2 ("Lovely Band" as artist), and selects only
    // that row in the model and in the view.
    QTest::keyClick(d.trackView(), Qt::Key_F3);
    EXPECT_EQ(d.trackList().nextSelected(-1), 2);
    EXPECT_EQ(d.trackView()->selectionModel()->selectedRows().size(), 1);
    // Past the last match F3 clears the selection and does not wrap back to row 0.
    QTest::keyClick(d.trackView(), Qt::Key_F3);
    EXPECT_EQ(d.trackList().selectedCount(), 0);
    EXPECT_TRUE(d.trackView()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(finished.count(), 0);

    // Select All / None, a click and a keyboard move keep the flags and the view one.
    QTest::mouseClick(selectAll, Qt::LeftButton);
    EXPECT_EQ(d.trackView()->selectionModel()->selectedRows().size(), 3);
    EXPECT_EQ(f.status(), " 3 files, Selected 3");
    // Clicking the middle of row 1 replaces the three selected rows with that one row and gives it
    // the focus flag, so the model flags and the view's selection agree.
    QTest::mouseClick(d.trackView()->viewport(), Qt::LeftButton, {},
                      d.trackView()->visualRect(d.trackList().index(1, 0)).center());
    EXPECT_EQ(d.trackList().selectedCount(), 1);
    EXPECT_TRUE(d.trackList().rowAt(1)->focused);
    EXPECT_EQ(f.status(), " 3 files, Selected 1");
    QTest::keyClick(d.trackView(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(d.trackList().selectedCount(), 2);
    EXPECT_EQ(f.status(), " 3 files, Selected 2");

    // A header click sorts ascending, again on a second click; the selection stays
    // with its rows.
    d.sortByColumn(kTitleColumn);
    d.sortByColumn(kTitleColumn);
    EXPECT_EQ(d.trackList().text(0, kTitleColumn), "Gone");
    EXPECT_EQ(d.trackList().text(2, kTitleColumn), "Other");
    EXPECT_TRUE(d.trackList().rowAt(0)->selected);
    EXPECT_FALSE(d.trackList().rowAt(1)->selected);
    EXPECT_EQ(d.trackView()->selectionModel()->selectedRows().size(), 2);
}

TEST(MainDialog, CorrectionMenuAndManualEntry) {
    // ShowDecimals=1 starts with fractions on; row 2 has an empty BPM.
    DialogFixture f("[MAIN]\nShowDecimals=1\n");
    MainDialog& d = *f.dialog;
    AddRows(d.trackList(), {{"One", "", "129.17"}, {"Two", "", "140.00"}, {"Three", "", ""}});
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));

    // The menu with its three items, greyed without a selection.
    auto openMenu = [&](const char* choose) {
        QStringList texts;
        bool enabled = false;
        QTimer::singleShot(50, [&, choose] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions()) {
                texts << a->text();
                enabled = enabled || a->isEnabled();
                if (choose && a->text() == choose)
                    menu->setActiveAction(a);
            }
            if (choose)
                QTest::keyClick(menu, Qt::Key_Return);
            else
                menu->close();
        });
        d.showCorrectionMenu(d.mapToGlobal(QPoint(300, 200)));
        EXPECT_EQ(texts, QStringList({"Make Half", "Make Double", "Enter Manually"}));
        return enabled;
    };
    // With no row selected, every item is disabled, so the lambda returns false.
    EXPECT_FALSE(openMenu(nullptr));
    // From the keyboard: Shift+F10 and the menu key on the list.
    for (const QKeyCombination key :
         {QKeyCombination(Qt::ShiftModifier, Qt::Key_F10), QKeyCombination(Qt::Key_Menu)}) {
        bool shown = false;
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shown = menu->actions().value(0)->text() == "Make Half";
                menu->close();
            }
        });
        // Through the window, as the window system delivers keys.
        d.activateWindow();
        d.trackView()->setFocus();
        // Keys go to the QWindow, not to the widget, so the dialog's own key routing from the
        // window down to the list is what gets tested.
        QTest::keyClick(d.windowHandle(), key.key(), key.keyboardModifiers());
        EXPECT_TRUE(apptest::WaitUntil([&] { return shown; }, 5000)) << key.toCombined();
    }

    // Rows 0 and 2 are selected; row 1 is not.
    d.trackList().setState(0, true, false);
    d.trackList().setState(2, true, false);
    EXPECT_TRUE(openMenu("Make Half"));
    // Halving acts only on selected rows: 129.17 becomes 064.58, shown zero-padded to three digits
    // with two decimals. The empty BPM in row 2 counts as zero and comes out as 000.00. Row 1
    // keeps 140.00.
    EXPECT_EQ(d.trackList().text(0, kBpmColumn), "064.58");
    EXPECT_EQ(d.trackList().text(1, kBpmColumn), "140.00");
    EXPECT_EQ(d.trackList().text(2, kBpmColumn), "000.00");

    // Manual entry: the dialog opens on the topmost selected row's text.
    auto enter = [&](const char* typed) {
        QString shown;
        QTimer::singleShot(50, [&, typed] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* edit = modal ? modal->findChild<QLineEdit*>("c1033") : nullptr;
            if (!edit)
                return;
            shown = edit->text();
            edit->setText(typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        d.enterManually();
        return shown;
    };
    // With fractions on, the last two typed digits are the fraction: 12917 gives 129.17 in row 0,
    // and row 2 is left as it was.
    EXPECT_EQ(enter("12917"), "064.58");
    EXPECT_EQ(d.trackList().text(0, kBpmColumn), "129.17");
    EXPECT_EQ(d.trackList().text(2, kBpmColumn), "000.00");
    // Text in the list's own dotted form is refused while fractions are on, so row 0 stays 129.17.
    enter("29.17");  // an edited list text is no entry: the row stays
    EXPECT_EQ(d.trackList().text(0, kBpmColumn), "129.17");
    QTest::mouseClick(f.control<QCheckBox>(1033), Qt::LeftButton);  // fractions off
    // With fractions off, 99 is a whole number and is shown as 099.00; doubling that gives 198.00.
    enter("99");
    EXPECT_EQ(d.trackList().text(0, kBpmColumn), "099.00");
    EXPECT_TRUE(openMenu("Make Double"));
    EXPECT_EQ(d.trackList().text(0, kBpmColumn), "198.00");
}

namespace {

// Replaces the save-file prompt with the preset path, so exportList runs without a dialog; an
// empty path is what a cancelled prompt would give.
class ExportingDialog : public MainDialog {
public:
    using MainDialog::MainDialog;
    QString path;

protected:
    QString askExportPath() override { return path; }
};

}  // namespace

TEST(MainDialog, ExportsACsvThatReadsBackAndSaysWhenItCannot) {
    apptest::EnsureApp();
    fixtures::TempDir dir;
    MainDialogOptions options;
    options.settingsPath = dir / "pulsegrid.ini";
    ExportingDialog d(options);
    d.exportList();  // no rows: nothing asked, nothing written
    // A title with quotes and a comma makes the file quote the field and double the quotes; the
    // second row has an empty artist and an empty BPM.
    AddRows(d.trackList(), {{"Say \"Hi\", then", "Me", "129.17"}, {"Plain", "", ""}});
    d.show();

    // The path has no extension, and the file is read back at exactly that path, so no extension
    // is added to it.
    d.path = QString::fromStdString(dir / "list");
    d.exportList();
    std::string out;
    // Python's csv module parses the file and prints each row joined with '|', so the check below
    // compares parsed fields rather than raw bytes.
    ASSERT_EQ(fixtures::RunCommand(std::string(fixtures::kDebianPython) +
                                       " -c 'import csv,sys; r=csv.reader(open(sys.argv[1], "
                                       "newline=\"\")); [print(\"|\".join(row)) for row in r]' " +
                                       fixtures::ShellQuote(dir / "list"),
                                   &out),
              0);
    EXPECT_EQ(out,
              "Title|Artist|BPM|Filename\n"
              "Say \"Hi\", then|Me|129.17|/music/Say \"Hi\", then.mp3\n"
              "Plain|||/music/Plain.mp3\n");
    // Line ends in the file are CRLF.
    EXPECT_NE(fixtures::ReadFileBytes(dir / "list").find("\r\n"), std::string::npos);

    // BoxAnswerer answers each message box with Ok and records its title, text, icon and parent.
    BoxAnswerer answer(QMessageBox::Ok, &d);
    // The parent folder does not exist, so the file cannot be opened and export reports it in
    // exactly one warning box parented to the dialog.
    d.path = QString::fromStdString(dir / "missing/list.csv");
    d.exportList();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].title, "Pulsegrid");
    EXPECT_TRUE(answer.seen[0].text.startsWith("Unable to open: "))
        << answer.seen[0].text.toStdString();
    EXPECT_EQ(answer.seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answer.seen[0].parentedToDialog);
}
