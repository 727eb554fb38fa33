#include "app/title_banner.h"

#include "app/app_pictures.h"

#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>

namespace pulsegrid {

namespace {

// Offsets in logical pixels from the banner's top left; Qt scales them, and draws
// the gradient, icon and text at the screen's own resolution.
constexpr QColor kGradientTop(255, 255, 255);
constexpr QColor kGradientBottom(128, 128, 255);
constexpr int kIconSize = 32;
constexpr int kIconLeft = 12;
constexpr int kDotsLeft = 52;
constexpr int kDotSize = 4;
constexpr int kDotTops[] = {10, 18, 26, 34};
constexpr QPoint kTitleShadowAt(70, 8);
constexpr QPoint kTitleAt(69, 7);
constexpr QPoint kSubtitleAt(70, 23);
constexpr int kTitlePointSize = 12;
constexpr int kSubtitlePointSize = 10;

QFont BannerFont(int pointSize, QFont::Weight weight) {
    QFont font(QStringLiteral("Sans Serif"), pointSize, weight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// One line of text from `at` to the right and bottom edges, cut off there.
void DrawLine(QPainter& painter, const QWidget& widget, QPoint at, const QString& text) {
    const QRect room(at, QPoint(widget.width() - 1, widget.height() - 1));
    painter.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

}  // namespace

TitleBanner::TitleBanner(QWidget* parent) : QWidget(parent), icon_(AppIcon(kAppIconId)) {
    // Every pixel is painted on each update: nothing to erase first, so no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString TitleBanner::title() {
    return QStringLiteral("Pulsegrid V2");
}

void TitleBanner::setSubtitle(const QString& subtitle) {
    if (subtitle == subtitle_)
        return;
    subtitle_ = subtitle;
    update();
}

void TitleBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);

    // Row y takes the colour at y / height, measured at pixel centres: the top row is
    // exactly white and the blue is reached just below the bottom edge.
    QLinearGradient gradient(0, 0.5, 0, height() + 0.5);
    gradient.setColorAt(0, kGradientTop);
    gradient.setColorAt(1, kGradientBottom);
    painter.fillRect(rect(), gradient);

    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);

    icon_.paint(&painter, QRect(kIconLeft, height() / 2 - kIconSize / 2, kIconSize, kIconSize));

    painter.setBrush(Qt::white);
    for (const int top : kDotTops)
        painter.drawEllipse(QRect(kDotsLeft, top, kDotSize, kDotSize));

    painter.setBrush(Qt::NoBrush);
    painter.setFont(BannerFont(kTitlePointSize, QFont::Bold));
    painter.setPen(Qt::white);
    DrawLine(painter, *this, kTitleShadowAt, title());
    painter.setPen(Qt::black);
    DrawLine(painter, *this, kTitleAt, title());

    if (!subtitle_.isEmpty()) {
        painter.setFont(BannerFont(kSubtitlePointSize, QFont::Normal));
        DrawLine(painter, *this, kSubtitleAt, subtitle_);
    }
}

void TitleBanner::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("&About Pulsegrid..."), this, &TitleBanner::aboutRequested);
    menu.exec(event->globalPos());
}

}  // namespace pulsegrid
