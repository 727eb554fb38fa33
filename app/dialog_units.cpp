/*
 * Converts dialog units to pixels from two measured bases: the font's average Latin letter width
 * and its line height. Scale computes du × base ÷ parts and rounds it with std::lround, so exact
 * halves go away from zero.
 */
#include "app/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>

#include <cmath>

namespace pulsegrid {

namespace {

constexpr int kDialogFontPointSize = 8;
constexpr int kQuartersPerBaseX = 4;
constexpr int kEighthsPerBaseY = 8;

// Example: 7 units with a base of 6 and 4 parts give 7 × 6 / 4 = 10.5, which becomes 11; −7 units
// give −11.
int Scale(int du, int base, int parts) {
    return static_cast<int>(std::lround(static_cast<double>(du) * base / parts));
}

// The 52 letters' advance over 26 is twice their average width; adding one and
// halving rounds that average half up, in whole pixels.
int MeasureBaseX(const QFontMetrics& metrics) {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Example: if the 52 letters advance 338 pixels, 338 / 26 = 13 and (13 + 1) / 2 = 7. The true
    // average of 6.5 rounds up. An advance of 312 gives 12 and then 6.
    return (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
}

}  // namespace

QFont DialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(kDialogFontPointSize);
    return font;
}

DialogUnits::DialogUnits() : DialogUnits(DialogFont()) {}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    baseX_ = MeasureBaseX(metrics);
    // The vertical base is the font's line height in whole pixels, as QFontMetrics reports it.
    baseY_ = metrics.height();
}

int DialogUnits::x(int du) const {
    return Scale(du, baseX_, kQuartersPerBaseX);
}

int DialogUnits::y(int du) const {
    return Scale(du, baseY_, kEighthsPerBaseY);
}

QRect DialogUnits::rect(int x, int y, int width, int height) const {
    return QRect(this->x(x), this->y(y), this->x(width), this->y(height));
}

QSize DialogUnits::size(int width, int height) const {
    return QSize(x(width), y(height));
}

}  // namespace pulsegrid
