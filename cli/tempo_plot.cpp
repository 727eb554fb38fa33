/*
 * Draws a beat tracker's tempo and confidence over time, and its beats, as an SVG picture.
 * WriteTempoPlot first works out the tempo axis range and the time span from the readings. It then
 * builds a Frame that maps seconds, BPM and confidence to picture coordinates, and all the drawing
 * helpers share that Frame. The drawing order gives the layers: axes and grid first, then the
 * confidence area and line, then the dots for the tempo implied by each beat interval, then the
 * tempo step line, the beat strip and the legend. The picture goes through QSaveFile, so the
 * target file is replaced only by the final commit.
 */
#include "cli/tempo_plot.h"

#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace pulsegrid {

namespace {

// The picture, in SVG user units (pixels at 100 %).
constexpr int kWidth = 1200;
// The plot area is kWidth - kLeft - kRight = 1060 units wide and kHeight - kTop - kBottom = 370
// units tall. Its bottom edge is at y = 430.
constexpr int kHeight = 520;
constexpr int kLeft = 70;    // room for the tempo axis
constexpr int kRight = 70;   // room for the confidence axis
constexpr int kTop = 60;     // title and legend
constexpr int kBottom = 90;  // beat strip and time axis
// The beat strip lies directly under the plot area, from y 430 to 458. The time labels start 6
// units below it, at y 464.
constexpr int kBeatStrip = 28;
// A confidence of 100 maps to the top of the plot area, so readings of 0 to 99 stay just inside
// it.
constexpr double kMaxConfidence = 100.0;
// The tempo axis spans at least this many BPM, so that a steady tempo shows as a
// steady line and not as magnified jitter.
constexpr double kMinTempoSpan = 40.0;
// Beat intervals implying tempos outside this band around the axis are left out.
constexpr double kDotMargin = 0.25;

// The same colours are used for the lines, the axis labels and the legend, so each label matches
// its line.
const QColor kTempoColour(200, 60, 30);
const QColor kConfidenceColour(40, 110, 200);
const QColor kBeatColour(60, 60, 60);
const QColor kGridColour(225, 225, 225);

// A round step for axis labels: 1, 2 or 5 times a power of ten, giving about
// `count` steps over `span`.
double NiceStep(double span, int count) {
    // Example: span 120 with 6 steps gives raw 20, power 10 and step 20. Span 47 gives raw 7.83,
    // power 1; none of 1, 2 or 5 reaches 7.83, so the step is 10. Callers pass a positive span,
    // because log10 needs one.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw)
            return m * power;
    }
    return 10 * power;
}

class Frame {
public:
    // The time span is at least 1 second, so X never divides by zero for an empty or zero-length
    // stream.
    Frame(double seconds, double low, double high)
        : seconds_(std::max(seconds, 1.0)), low_(low), high_(high) {}

    // t = 0 maps to x 70, and t = seconds maps to the right edge at 1130.
    double X(double t) const { return kLeft + t / seconds_ * (kWidth - kLeft - kRight); }
    // Picture y grows downwards: `low` lands on the bottom edge (430) and `high` on the top edge
    // (60).
    double TempoY(double bpm) const { return Bottom() - (bpm - low_) / (high_ - low_) * Height(); }
    // Example: confidence 50 gives 430 - 0.5 * 370 = 245.
    double ConfidenceY(double c) const { return Bottom() - c / kMaxConfidence * Height(); }
    static double Bottom() { return kHeight - kBottom; }
    static double Height() { return kHeight - kTop - kBottom; }
    double seconds() const { return seconds_; }
    double low() const { return low_; }
    double high() const { return high_; }

private:
    double seconds_;
    double low_;
    double high_;
};

// A step line through the readings: each value holds until the next reading.
QPainterPath StepPath(const std::vector<TempoReading>& readings, const Frame& frame, bool tempo,
                      bool closeToAxis) {
    // Each value is drawn as a horizontal run and then a vertical jump at the next reading's time.
    // With `closeToAxis`, the line starts and ends on the bottom edge, so the closed shape can be
    // filled as an area.
    QPainterPath path;
    bool started = false;
    double lastY = 0;
    for (const TempoReading& r : readings) {
        if (tempo && r.bpm <= 0) {
            // Only the tempo line breaks here. The next reading starts a new subpath with moveTo,
            // so no line bridges the gap.
            started = false;  // no tempo: a gap in the line
            continue;
        }
        const double x = frame.X(r.seconds);
        const double y = tempo ? frame.TempoY(r.bpm) : frame.ConfidenceY(r.confidence);
        if (!started) {
            if (closeToAxis) {
                path.moveTo(x, Frame::Bottom());
                path.lineTo(x, y);
            } else {
                path.moveTo(x, y);
            }
            started = true;
        } else {
            // The previous value is carried across to this reading's time first, so the line
            // changes only at the readings.
            path.lineTo(x, lastY);
            path.lineTo(x, y);
        }
        lastY = y;
    }
    // The last value is held to the end of the time span. That span is at least the time of the
    // last reading, so the final run never goes backwards.
    if (started) {
        const double end = frame.X(frame.seconds());
        path.lineTo(end, lastY);
        if (closeToAxis) {
            path.lineTo(end, Frame::Bottom());
            path.closeSubpath();
        }
    }
    return path;
}

void DrawAxes(QPainter& p, const Frame& frame) {
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const double right = kWidth - kRight;

    // Tempo grid and labels on the left.
    const double tempoStep = NiceStep(frame.high() - frame.low(), 6);
    // The first grid line is the smallest multiple of the step at or above `low`. Example: low 98
    // and step 20 give lines at 100, 120 and so on up to `high`.
    for (double v = std::ceil(frame.low() / tempoStep) * tempoStep; v <= frame.high();
         v += tempoStep) {
        const double y = frame.TempoY(v);
        p.setPen(QPen(kGridColour, 1));
        p.drawLine(QPointF(kLeft, y), QPointF(right, y));
        p.setPen(kTempoColour);
        p.drawText(QRectF(0, y - 8, kLeft - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v));
    }
    // Confidence labels on the right.
    p.setPen(kConfidenceColour);
    for (int c = 0; c <= 100; c += 25) {
        const double y = frame.ConfidenceY(c);
        p.drawText(QRectF(right + 8, y - 8, kRight - 8, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(c));
    }
    // Time labels below the beat strip.
    p.setPen(Qt::black);
    const double timeStep = NiceStep(frame.seconds(), 10);
    const double labelY = Frame::Bottom() + kBeatStrip + 6;
    // The small tolerance keeps a final label at exactly the end of the span, which the rounding
    // of repeated addition could otherwise drop.
    for (double t = 0; t <= frame.seconds() + 1e-9; t += timeStep) {
        const double x = frame.X(t);
        p.drawLine(QPointF(x, Frame::Bottom() + kBeatStrip), QPointF(x, labelY - 2));
        p.drawText(QRectF(x - 40, labelY, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(t));
    }
    p.drawText(QRectF(kLeft, labelY + 18, right - kLeft, 16), Qt::AlignHCenter,
               QStringLiteral("time (s)"));
    // save and restore keep the translation and rotation of each axis title from affecting later
    // drawing. -90 degrees makes the text read from bottom to top, and the right-hand title turns
    // the other way.
    p.save();
    p.translate(14, Frame::Bottom() - Frame::Height() / 2);
    p.rotate(-90);
    p.setPen(kTempoColour);
    p.drawText(QRectF(-100, -10, 200, 20), Qt::AlignCenter, QStringLiteral("tempo (BPM)"));
    p.restore();
    p.save();
    p.translate(kWidth - 14, Frame::Bottom() - Frame::Height() / 2);
    p.rotate(90);
    p.setPen(kConfidenceColour);
    p.drawText(QRectF(-100, -10, 200, 20), Qt::AlignCenter, QStringLiteral("confidence"));
    p.restore();
    // Frame of the plot area.
    p.setPen(QPen(Qt::black, 1));
    // Clearing the brush makes the rectangle an outline only, so it does not cover the grid and
    // labels.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(kLeft, kTop, right - kLeft, Frame::Height()));
}

void DrawLegend(QPainter& p, const std::string& title) {
    QFont font = p.font();
    font.setPixelSize(16);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(kLeft, 8, kWidth - kLeft - kRight, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(title));
    font.setPixelSize(12);
    font.setBold(false);
    p.setFont(font);
    const double y = 40;
    double x = kLeft;
    // Each legend entry draws a sample (a dot or a short thick line) and then its text, and moves
    // 230 units to the right for the next entry.
    auto item = [&](const QColor& colour, const QString& text, bool dot) {
        p.setPen(QPen(colour, dot ? 1 : 3));
        p.setBrush(colour);
        if (dot)
            p.drawEllipse(QPointF(x + 10, y), 2.5, 2.5);
        else
            p.drawLine(QPointF(x, y), QPointF(x + 20, y));
        p.setPen(Qt::black);
        p.drawText(QRectF(x + 26, y - 8, 260, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += 230;
    };
    item(kTempoColour, QStringLiteral("tempo reported"), false);
    item(kConfidenceColour, QStringLiteral("confidence reported"), false);
    item(kBeatColour, QStringLiteral("tempo of the beat ticks"), true);
    item(kBeatColour, QStringLiteral("beats (tall: first of the bar)"), false);
}

}  // namespace

PlotOutcome WriteTempoPlot(const std::string& path, const TempoPlot& plot, std::string* error) {
    // The tempo axis: the range of the readings, with some room.
    double low = 1e9, high = 0;
    for (const TempoReading& r : plot.readings) {
        if (r.bpm > 0) {
            low = std::min(low, r.bpm);
            high = std::max(high, r.bpm);
        }
    }
    if (high <= 0) {
        low = 60;
        high = 180;
    }
    // The range is widened to 1.2 times its spread around its middle, with a span of at least 40
    // BPM. Example: readings from 118 to 122 give 100 to 140; readings from 80 to 160 give 72 to
    // 168; the default range gives 48 to 192.
    const double middle = (low + high) / 2;
    const double half = std::max((high - low) * 0.6, kMinTempoSpan / 2);
    // The axis never goes below 0 BPM.
    low = std::max(0.0, middle - half);
    high = middle + half;
    // The time span is the larger of the stated length and the last reading, so no reading is
    // drawn to the right of the plot.
    double seconds = plot.seconds;
    for (const TempoReading& r : plot.readings)
        seconds = std::max(seconds, r.seconds);
    const Frame frame(seconds, low, high);

    // QSaveFile writes to a temporary file and replaces `path` only on commit(). cancelWriting()
    // or a failed commit leaves any existing file unchanged.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = "cannot write " + path + ": " + file.errorString().toStdString();
        return PlotOutcome::kCannotWrite;
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(QSize(kWidth, kHeight));
    // The view box matches the size, so one user unit is one pixel at 100 %.
    svg.setViewBox(QRect(0, 0, kWidth, kHeight));
    svg.setTitle(QString::fromStdString(plot.title));
    svg.setDescription(QStringLiteral("Tempo and confidence over time, with the beats"));

    QPainter p;
    if (!p.begin(&svg)) {
        *error = "cannot draw into " + path;
        file.cancelWriting();
        return PlotOutcome::kCannotWrite;
    }
    p.setRenderHint(QPainter::Antialiasing);
    // The white fill keeps the picture from having a transparent background.
    p.fillRect(QRect(0, 0, kWidth, kHeight), Qt::white);
    DrawAxes(p, frame);

    // Confidence as a light area behind everything.
    QColor area = kConfidenceColour;
    // The confidence area is filled translucent and without an outline first; the outline is drawn
    // separately in the next step.
    area.setAlpha(50);
    p.setPen(Qt::NoPen);
    p.setBrush(area);
    p.drawPath(StepPath(plot.readings, frame, false, true));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kConfidenceColour, 1.5));
    p.drawPath(StepPath(plot.readings, frame, false, false));

    // The tempo implied by each beat tick.
    p.setPen(Qt::NoPen);
    p.setBrush(kBeatColour);
    // Each dot needs the tick before it, so the loop starts at the second tick. `!(gap > 0)` skips
    // zero, negative and NaN gaps.
    for (std::size_t i = 1; i < plot.beats.size(); ++i) {
        const double gap = plot.beats[i].seconds - plot.beats[i - 1].seconds;
        if (!(gap > 0))
            continue;
        // Example: a gap of 0.5 s gives 120 BPM.
        const double bpm = 60.0 / gap;
        // With an axis from 100 to 140, dots are kept for tempos from 75 to 175 BPM. Dots in that
        // band but off the axis are pinned to the top or bottom edge by the clamp that follows.
        if (bpm < low * (1 - kDotMargin) || bpm > high * (1 + kDotMargin))
            continue;
        const double y = std::clamp(frame.TempoY(bpm), double{kTop}, Frame::Bottom());
        p.drawEllipse(QPointF(frame.X(plot.beats[i].seconds), y), 2.0, 2.0);
    }

    // The tempo reported, over everything.
    p.setBrush(Qt::NoBrush);
    // The tempo line is drawn after the dots, so it lies on top of them.
    p.setPen(QPen(kTempoColour, 2.5));
    p.drawPath(StepPath(plot.readings, frame, true, false));

    // The beats in their strip under the plot.
    for (const BeatTick& b : plot.beats) {
        const double x = frame.X(b.seconds);
        // A downbeat (index 1) tick starts 2 units below the plot and any other tick starts 12
        // units below it. Both end at 26 units below, so downbeats are taller.
        const bool downbeat = b.indexInBar == 1;
        p.setPen(QPen(kBeatColour, downbeat ? 1.5 : 0.8));
        p.drawLine(QPointF(x, Frame::Bottom() + (downbeat ? 2 : 12)),
                   QPointF(x, Frame::Bottom() + kBeatStrip - 2));
    }
    DrawLegend(p, plot.title);
    // The painter is ended before the commit, so the generator has finished writing the SVG into
    // the file.
    p.end();

    if (!file.commit()) {
        *error = "cannot write " + path + ": " + file.errorString().toStdString();
        return PlotOutcome::kCannotWrite;
    }
    return PlotOutcome::kOk;
}

}  // namespace pulsegrid
