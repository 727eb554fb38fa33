#include "app/title_banner.h"
#include "app/app_pictures.h"
#include "foldertree/qt_app.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace pulsegrid {
namespace {

constexpr char kSubtitle[] = "MP3 Beat Per Minute Analyzer";

QImage Grab(const QString& subtitle, int width, int height = 49) {
    TitleBanner banner;
    banner.setSubtitle(subtitle);
    banner.resize(width, height);
    return banner.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The share of an image's pixels that are more opaque than not.
double Covered(const QImage& image) {
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 128;
    }
    return double(covered) / (image.width() * image.height());
}

bool RowIsPlain(const QImage& image, int y, int fromX) {
    for (int x = fromX; x < image.width(); ++x) {
        if (image.pixel(x, y) != image.pixel(image.width() - 1, y))
            return false;
    }
    return true;
}

TEST(TitleBanner, PaintsGradientLineDotsAndTitle) {
    fixtures::EnsureQtApp();
    const QImage image = Grab(kSubtitle, 600);
    ASSERT_EQ(image.size(), QSize(600, 49));

    // Far right, away from icon and text: the gradient from white down to
    // (128, 128, 255), then the black line along the last row.
    EXPECT_EQ(QColor(image.pixel(590, 0)), QColor(255, 255, 255));
    const QColor nearBottom = image.pixel(590, 47);
    EXPECT_NEAR(nearBottom.red(), 128, 6);
    EXPECT_NEAR(nearBottom.green(), 128, 6);
    EXPECT_EQ(nearBottom.blue(), 255);
    for (const int x : {0, 300, 599})
        EXPECT_EQ(QColor(image.pixel(x, 48)), QColor(Qt::black)) << x;

    // Each dot has a black outline and a white middle, with gradient between them.
    for (const int top : {10, 18, 26, 34}) {
        EXPECT_EQ(QColor(image.pixel(52, top + 2)), QColor(Qt::black)) << top;
        EXPECT_EQ(QColor(image.pixel(54, top)), QColor(Qt::black)) << top;
        EXPECT_EQ(QColor(image.pixel(54, top + 2)), QColor(Qt::white)) << top;
        EXPECT_NE(QColor(image.pixel(54, top + 6)), QColor(Qt::black)) << top;
    }

    // The icon covers (12, 8)-(43, 39); its drawing is not the gradient.
    EXPECT_NE(image.pixel(27, 24), image.pixel(590, 24));

    // The title: black text with a pure white edge, which the gradient below the top
    // row never is.
    int black = 0, white = 0;
    for (int y = 7; y < 23; ++y) {
        for (int x = 69; x < 250; ++x) {
            const QColor c = image.pixel(x, y);
            black += c == QColor(Qt::black);
            white += c == QColor(Qt::white);
        }
    }
    EXPECT_GT(black, 40);
    EXPECT_GT(white, 10);
}

TEST(TitleBanner, SubtitleDrawsOnlyBelowItsTopAndEmptyDrawsNothing) {
    fixtures::EnsureQtApp();
    const QImage with = Grab(kSubtitle, 600);
    const QImage without = Grab(QString(), 600);
    bool differs = false;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) == without.pixel(x, y))
                continue;
            differs = true;
            ASSERT_GE(x, 70) << "at " << x << "," << y;
            ASSERT_GE(y, 23) << "at " << x << "," << y;
        }
    }
    EXPECT_TRUE(differs);
    // Without a subtitle, rows below the title are plain gradient right of the dots.
    for (int y = 30; y < 47; ++y)
        EXPECT_TRUE(RowIsPlain(without, y, 60)) << y;
    EXPECT_FALSE(RowIsPlain(with, 30, 60));
}

TEST(TitleBanner, WideningStretchesOnlyGradientAndLine) {
    fixtures::EnsureQtApp();
    const QImage narrow = Grab(kSubtitle, 300);
    const QImage wide = Grab(kSubtitle, 900);
    // The narrow banner is the wide one cut off: icon, dots and text stay put, and
    // text is clipped at the edge rather than moved or wrapped.
    for (int y = 0; y < narrow.height(); ++y) {
        for (int x = 0; x < narrow.width(); ++x)
            ASSERT_EQ(narrow.pixel(x, y), wide.pixel(x, y)) << x << "," << y;
    }
    for (int y = 0; y < wide.height(); ++y)
        EXPECT_TRUE(RowIsPlain(wide, y, 400)) << y;
    EXPECT_EQ(QColor(wide.pixel(899, 48)), QColor(Qt::black));
}

TEST(TitleBanner, ContextMenuOffersTheAboutBox) {
    fixtures::EnsureQtApp();
    TitleBanner banner;
    banner.resize(400, 49);
    banner.show();
    QSignalSpy about(&banner, &TitleBanner::aboutRequested);
    QString offered;
    QTimer::singleShot(0, [&offered] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        offered = menu->actions().value(0)->text();
        menu->actions().value(0)->trigger();
        menu->close();
    });
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(100, 20),
                              banner.mapToGlobal(QPoint(100, 20)));
    QApplication::sendEvent(&banner, &request);
    EXPECT_EQ(offered, QStringLiteral("&About Pulsegrid..."));
    EXPECT_EQ(about.count(), 1);
}

TEST(AppPictures, EveryPictureDrawsAndIconsGreyWhenDisabled) {
    fixtures::EnsureQtApp();
    const int icons[] = {kAppIconId,       kHelpIconId,       kScanIconId,  kWriteTagsIconId,
                         kSelectAllIconId, kSelectNoneIconId, kExportIconId};
    for (const int id : icons) {
        const QIcon icon = AppIcon(id);
        ASSERT_FALSE(icon.isNull()) << id;
        for (const int size : {16, 32, 256}) {
            const QImage image = icon.pixmap(size, size).toImage();
            ASSERT_EQ(image.size(), QSize(size, size)) << id;
            // Drawn, not blank: a good part of the square is covered.
            EXPECT_GT(Covered(image), 0.2) << id << " at " << size;
        }
        EXPECT_NE(icon.pixmap(32, QIcon::Disabled).toImage(),
                  icon.pixmap(32, QIcon::Normal).toImage())
            << id;
    }
    // The About box bitmaps keep their proportions inside the box they are given.
    for (const int id : {kTagLibraryBitmapId, kDecoderBitmapId, kWordmarkBitmapId}) {
        const QImage image = AppBitmap(id, QSize(200, 40), 2.0).toImage();
        ASSERT_EQ(image.size(), QSize(400, 80)) << id;
        EXPECT_GT(Covered(image), 0.04) << id;
    }
    // The wide badge in a square: centred, the band above and below left clear.
    const QImage badge = AppBitmap(kDecoderBitmapId, QSize(200, 200)).toImage();
    EXPECT_EQ(qAlpha(badge.pixel(100, 10)), 0);
    EXPECT_EQ(qAlpha(badge.pixel(100, 190)), 0);
    EXPECT_NE(qAlpha(badge.pixel(100, 100)), 0);
    EXPECT_TRUE(AppIcon(kWordmarkBitmapId + 1).isNull());
    EXPECT_TRUE(AppBitmap(1, QSize(16, 16)).isNull());
    EXPECT_TRUE(AppPicturePath(-5).isEmpty());
}

}  // namespace
}  // namespace pulsegrid
