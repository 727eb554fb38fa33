/*
 * Tests the About and manual BPM entry dialogs against fixed layouts given in dialog units: their
 * geometry, texts, default buttons and the ways each one closes. Expected rectangles go through
 * DialogUnits built from DialogFont(), so the checks hold whatever pixel size that font gets on
 * the machine. LabelStartingWith finds a label by the start of its text. ExpectLinesFit checks
 * that a label shows every line whole. The manual entry tests type keys and paste into the line
 * edit, and check two things: only digits get in, and text() changes only when the dialog is
 * accepted.
 */
#include "app/about_dialog.h"
#include "app/dialog_units.h"
#include "app/manual_entry_dialog.h"
#include "foldertree/qt_app.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace pulsegrid {
namespace {

// Walks the labels in findChildren order and returns the first whose text begins with `start`.
// Returns null when none matches, which the callers assert against before using the label.
QLabel* LabelStartingWith(const QWidget& dialog, const QString& start) {
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text().startsWith(start))
            return label;
    }
    return nullptr;
}

// Every line of the label fits its width: nothing is cut off at the right.
void ExpectLinesFit(const QLabel& label) {
    const QFontMetrics metrics(label.font());
    // Each '\n'-separated line is measured on its own. Measuring the whole text at once would add
    // the widths of all its lines together.
    for (const QString& line : label.text().split(u'\n'))
        EXPECT_LE(metrics.horizontalAdvance(line), label.width()) << line.toStdString();
    // Integer division counts only whole line spacings. A label with room for 2.9 lines therefore
    // passes with at most 2 lines.
    EXPECT_LE(label.text().count(u'\n') + 1, label.height() / metrics.lineSpacing())
        << label.text().toStdString();
}

TEST(AboutDialog, HoldsItsTextsAndPicturesWhereTheLayoutSays) {
    fixtures::EnsureQtApp();
    AboutDialog about;
    const DialogUnits du(DialogFont());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Pulsegrid"));
    EXPECT_TRUE(about.isModal());
    EXPECT_EQ(about.font().pointSize(), 8);
    EXPECT_EQ(about.size(), du.size(281, 170));

    // findChild returns the first group box found; the trailing blank in its title is part of the
    // expected text.
    const auto* frame = about.findChild<QGroupBox*>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->title(), QStringLiteral("Credits "));
    EXPECT_EQ(frame->geometry(), du.rect(7, 3, 267, 138));
    const auto* ok = about.findChild<QPushButton*>(QStringLiteral("c1"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->geometry(), du.rect(116, 147, 50, 16));

    // Long and multi-line texts are found by their opening words alone. `lines` is the count of
    // '\n' plus one, so the Qt label with one break expects 2.
    struct Expected {
        const char* start;
        QRect at;
        int lines;
    };
    const Expected texts[] = {
        {"Made by the Pulsegrid project", du.rect(81, 50, 119, 8), 1},
        {"pulsegrid.org", du.rect(109, 59, 60, 8), 1},
        {"Uses the TagLib", du.rect(92, 77, 141, 25), 3},
        {"Decoding by libmpg123", du.rect(92, 105, 122, 8), 1},
        {"Uses portions of The SoundTouch Library\n", du.rect(92, 117, 142, 21), 2},
        {"Built with Qt ", du.rect(12, 119, 76, 17), 2},
    };
    for (const Expected& expected : texts) {
        const QLabel* label = LabelStartingWith(about, QString::fromUtf8(expected.start));
        ASSERT_TRUE(label) << expected.start;
        EXPECT_EQ(label->geometry(), expected.at) << expected.start;
        EXPECT_EQ(label->text().count(u'\n') + 1, expected.lines) << expected.start;
        // Plain text: the web address is not a link and nothing opens a browser.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << expected.start;
        EXPECT_FALSE(label->openExternalLinks());
        ExpectLinesFit(*label);
    }
    EXPECT_TRUE(LabelStartingWith(about, QStringLiteral("Made by"))->alignment() &
                Qt::AlignHCenter);

    // The pictures carry no text to search by, so each one is matched by its exact geometry
    // together with a non-null pixmap.
    const QRect pictures[] = {du.rect(74, 12, 133, 26), du.rect(48, 74, 27, 25),
                              du.rect(51, 104, 27, 10)};
    for (const QRect& at : pictures) {
        bool found = false;
        for (const QLabel* label : about.findChildren<QLabel*>()) {
            if (label->geometry() == at && !label->pixmap().isNull())
                found = true;
        }
        EXPECT_TRUE(found) << at.x() << "," << at.y();
    }
}

// OK accepts the dialog, while Escape and the close box both leave it rejected.
TEST(AboutDialog, ClosesWithOkEscapeAndTheCloseBox) {
    fixtures::EnsureQtApp();
    {
        AboutDialog about;
        about.show();
        // The click emits clicked before mouseClick returns, so visibility and result can be
        // checked straight away.
        QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("c1")), Qt::LeftButton);
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), QDialog::Accepted);
    }
    {
        AboutDialog about;
        about.show();
        QTest::keyClick(&about, Qt::Key_Escape);
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), QDialog::Rejected);
    }
    {
        AboutDialog about;
        about.show();
        // close() returns true only when the close event was accepted and the dialog hid.
        EXPECT_TRUE(about.close());
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), QDialog::Rejected);
    }
}

TEST(ManualEntryDialog, LayoutTextsAndStartState) {
    fixtures::EnsureQtApp();
    // The row's text is passed in as it stands, point included, and the edit starts with it.
    ManualEntryDialog dialog(QStringLiteral("129.17"));
    const DialogUnits du(DialogFont());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pulsegrid"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), du.size(186, 93));

    const QLabel* prompt = LabelStartingWith(dialog, QStringLiteral("Type in the BPM"));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text(), QStringLiteral("Type in the BPM for this song manually. Enter "
                                             "either 3 or 5 digits - Example: 129, or 12917"));
    EXPECT_EQ(prompt->geometry(), du.rect(7, 7, 172, 17));
    EXPECT_TRUE(prompt->wordWrap());

    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("c1033"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("c1"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("c2"));
    ASSERT_TRUE(edit && ok && cancel);
    EXPECT_EQ(edit->geometry(), du.rect(72, 36, 40, 14));
    EXPECT_EQ(ok->geometry(), du.rect(41, 72, 50, 14));
    EXPECT_EQ(cancel->geometry(), du.rect(95, 72, 50, 14));
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(ok->isDefault());

    // The row's text is shown as it is, point included, ready to be typed over.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    // Focus and selection are checked only after the window is active, because the focus widget is
    // set on activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(edit->text(), QStringLiteral("129.17"));
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("129.17"));
    // Position 6 is the end of the six-character "129.17", which is selected whole.
    EXPECT_EQ(edit->cursorPosition(), 6);

    // Text that is not a number, such as the scanning marker, is also shown unchanged.
    ManualEntryDialog scanning(QStringLiteral("Scanning"));
    EXPECT_EQ(scanning.findChild<QLineEdit*>(QStringLiteral("c1033"))->text(),
              QStringLiteral("Scanning"));
}

TEST(ManualEntryDialog, TakesOnlyDigitsAndReturnsTheTextOnOk) {
    fixtures::EnsureQtApp();
    ManualEntryDialog dialog(QStringLiteral("129.17"));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("c1033"));

    // The first digit replaces the selected text; letters, signs, blanks and a
    // point are refused, also after the starting point has been typed over.
    QTest::keyClicks(edit, QStringLiteral("1a2. -b3,"));
    // Trace: "1" replaces the selection; "a", ".", " ", "-", "b" and "," are refused; "2" and "3"
    // append, giving "123". Backspace then leaves "12", and "45" makes "1245".
    EXPECT_EQ(edit->text(), QStringLiteral("123"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("45"));
    EXPECT_EQ(edit->text(), QStringLiteral("1245"));

    // A paste is taken whole when it is digits, refused whole otherwise.
    QApplication::clipboard()->setText(QStringLiteral("7x"));
    // "7x" contains a letter, so the whole paste is refused and not just its "x".
    edit->paste();
    EXPECT_EQ(edit->text(), QStringLiteral("1245"));
    QApplication::clipboard()->setText(QStringLiteral("7"));
    edit->paste();
    EXPECT_EQ(edit->text(), QStringLiteral("12457"));

    // The dialog's text stays the starting text until OK is pressed.
    EXPECT_EQ(dialog.text(), QStringLiteral("129.17"));  // nothing taken before OK
    // Return activates the default OK button, which accepts and hides the dialog.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.text(), QStringLiteral("12457"));
}

TEST(ManualEntryDialog, KeepsThePointWhenUntouchedAndCancelsThreeWays) {
    fixtures::EnsureQtApp();
    {
        // Deleting around the point keeps it: only what is typed must be digits.
        ManualEntryDialog dialog(QStringLiteral("129.17"));
        dialog.show();
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("c1033"));
        // With the cursor after "1", Delete removes "2". The result "19.17" keeps its point, since
        // only typed input is filtered.
        edit->setCursorPosition(1);
        QTest::keyClick(edit, Qt::Key_Delete);
        EXPECT_EQ(edit->text(), QStringLiteral("19.17"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("c1")), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.text(), QStringLiteral("19.17"));
    }
    // Each way of cancelling first types "99". If cancelling took the edit's text, text() would
    // differ from "129.17" and the test would catch it.
    const auto cancelled = [](const std::function<void(ManualEntryDialog&)>& how) {
        ManualEntryDialog dialog(QStringLiteral("129.17"));
        dialog.show();
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("c1033")),
                         QStringLiteral("99"));
        how(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.text(), QStringLiteral("129.17"));
    };
    cancelled([](ManualEntryDialog& d) {
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("c2")), Qt::LeftButton);
    });
    cancelled([](ManualEntryDialog& d) {
        QTest::keyClick(d.findChild<QLineEdit*>(QStringLiteral("c1033")), Qt::Key_Escape);
    });
    // close() stands in for the window's close box.
    cancelled([](ManualEntryDialog& d) { d.close(); });
}

}  // namespace
}  // namespace pulsegrid
