#include "app/dialog_units.h"
#include "foldertree/qt_app.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace pulsegrid {
namespace {

// The classic 8-point dialog font at 96 dpi measures 6 x 13: the main dialog's
// 507 x 279 units are then 760.5 -> 761 by 453.375 -> 453 pixels.
TEST(DialogUnits, ConvertsEachEdgeWithHalvesRoundedAway) {
    const DialogUnits du(6, 13);
    EXPECT_EQ(du.size(507, 279), QSize(761, 453));
    // 7 * 6 / 4 = 10.5 -> 11; 7 * 13 / 8 = 11.375 -> 11; 172 * 6 / 4 = 258;
    // 17 * 13 / 8 = 27.625 -> 28.
    EXPECT_EQ(du.rect(7, 7, 172, 17), QRect(11, 11, 258, 28));
    // Width and height are scaled on their own, not as right minus left:
    // 1 * 6 / 4 = 1.5 -> 2 for both the left edge and the width.
    EXPECT_EQ(du.rect(1, 0, 1, 0), QRect(2, 0, 2, 0));
    EXPECT_EQ(du.x(-1), -2);
    EXPECT_EQ(du.y(4), 7);  // 6.5 -> 7
    EXPECT_EQ(du.x(0), 0);
}

TEST(DialogUnits, MeasuresTheFontByItsLetters) {
    fixtures::EnsureQtApp();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    if (QFontInfo(font).family() != QStringLiteral("DejaVu Sans"))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const QFontMetrics metrics(font);
    // Hand computation: the 52 letters advance 417 pixels; 417 / 26 = 16, and
    // (16 + 1) / 2 = 8. The font's own average character width says 7, which would
    // squeeze every dialog by an eighth.
    ASSERT_EQ(metrics.horizontalAdvance(
                  QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
              417);
    const DialogUnits du(font);
    EXPECT_EQ(du.baseX(), 8);
    EXPECT_EQ(du.baseY(), metrics.height());
    EXPECT_EQ(du.x(33), 66);

    const QFont dialogFont = DialogFont();
    EXPECT_EQ(dialogFont.pointSize(), 8);
    EXPECT_EQ(dialogFont.family(), QApplication::font().family());
    const DialogUnits fromDialogFont;
    EXPECT_EQ(fromDialogFont.baseY(), QFontMetrics(dialogFont).height());
}

}  // namespace
}  // namespace pulsegrid
