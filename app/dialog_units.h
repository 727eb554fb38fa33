// Dialog units: the dialogs of this program place their controls in units of the
// dialog font, so that a layout keeps its proportions whatever the font and screen.
// One horizontal unit is a quarter of the font's average letter width, one vertical
// unit an eighth of its line height. The average letter width is the advance of the
// 52 Latin letters over 52, rounded half up to whole pixels, as the dialogs were
// designed with; QFontMetrics::averageCharWidth() gives another number.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace pulsegrid {

// The font the dialogs are measured and drawn in: the application font at 8 points.
// Needs a QGuiApplication.
QFont DialogFont();

class DialogUnits {
public:
    // Measures `font` (the dialog font unless given). Needs a QGuiApplication.
    DialogUnits();
    explicit DialogUnits(const QFont& font);
    // Known bases, for callers that measured them already.
    DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }

    // Pixels for a horizontal or vertical distance in dialog units, rounded to the
    // nearest pixel (halves away from zero).
    int x(int du) const;
    int y(int du) const;

    // A control's "x, y, width, height" in dialog units as pixels; each of the four
    // is converted on its own.
    QRect rect(int x, int y, int width, int height) const;
    QSize size(int width, int height) const;

private:
    int baseX_;
    int baseY_;
};

}  // namespace pulsegrid
