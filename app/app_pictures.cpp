/*
 * Maps the program's picture numbers to SVG drawings in the built-in resources and draws them.
 * AppPicturePath looks a number up in the table. AppBitmap renders one picture once at a fixed
 * size. AppIcon wraps a drawing in an icon engine that renders on demand for each size and mode
 * that is asked for. Both paths share Render, which fits the drawing into the target with its
 * proportions kept and centres it on a transparent background.
 */
#include "app/app_pictures.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <memory>

namespace pulsegrid {

namespace {

// One row of the lookup table: a picture number and its file name below the resource folder.
struct PictureName {
    int id;
    const char* file;
};

// Searched linearly by AppPicturePath; a number missing from it yields an empty path, which every
// caller treats as "no such picture".
constexpr PictureName kPictures[] = {
    {kAppIconId, "pulsegrid.svg"},
    {kHelpIconId, "help.svg"},
    {kScanIconId, "scan.svg"},
    {kWriteTagsIconId, "write_tags.svg"},
    {kSelectAllIconId, "select_all.svg"},
    {kSelectNoneIconId, "select_none.svg"},
    {kExportIconId, "export.svg"},
    {kTagLibraryBitmapId, "tag_library.svg"},
    {kDecoderBitmapId, "decoder.svg"},
    {kWordmarkBitmapId, "wordmark.svg"},
};

// Icons are the numbers below the first bitmap number; this holds because every icon constant in
// the header is smaller than kTagLibraryBitmapId.
bool IsIcon(int id) {
    return id < kTagLibraryBitmapId;
}

// The drawing scaled to fit `size` device pixels, centred, proportions kept.
QImage Render(QSvgRenderer& renderer, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Example: a drawing whose default size is 100×50, fitted into 32×32, becomes 32×16 and is
    // placed 8 pixels down, leaving transparent bands above and below.
    const QSize fitted = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF((size.width() - fitted.width()) / 2.0,
                                             (size.height() - fitted.height()) / 2.0),
                                     fitted));
    return image;
}

// Draws an SVG icon afresh at each size asked for, so that it is sharp at any
// size and device pixel ratio; keeps what it drew.
class SvgIconEngine : public QIconEngine {
public:
    // The renderer is held through a shared_ptr, so clones made by clone() draw with the same
    // renderer; each clone gets its own copy of the cache.
    explicit SvgIconEngine(const QString& path)
        : path_(path), renderer_(std::make_shared<QSvgRenderer>(path)) {}

    QIconEngine* clone() const override { return new SvgIconEngine(*this); }
    QString key() const override { return QStringLiteral("pulsegrid-svg"); }
    bool isNull() override { return !renderer_->isValid(); }
    // Any size can be drawn exactly, so the size asked for is the size given.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // An empty size or an unreadable drawing gives a null pixmap, and nothing is cached.
        if (size.isEmpty() || !renderer_->isValid())
            return {};
        // Width in the high 32 bits, height shifted left by one, and the lowest bit set only for
        // Disabled. A 16×16 disabled icon keys to (16 << 32) | 32 | 1. The Normal, Active and
        // Selected modes share a key because they are drawn alike.
        const quint64 key = (quint64(size.width()) << 32) | (quint64(size.height()) << 1) |
                            (mode == QIcon::Disabled ? 1 : 0);
        if (const auto found = cache_.constFind(key); found != cache_.cend())
            return *found;
        QPixmap drawn = QPixmap::fromImage(Render(*renderer_, size));
        // Greying needs the widget style, so it is applied only under a QApplication; under a
        // plain QGuiApplication a disabled icon is drawn like a normal one.
        if (mode == QIcon::Disabled && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QApplication::palette();
            drawn = QApplication::style()->generatedIconPixmap(QIcon::Disabled, drawn, &option);
        }
        cache_.insert(key, drawn);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // Example: a 16×16 rect on a device with ratio 2 asks for a 32×32 pixmap; marking it with
        // ratio 2 makes drawPixmap fill the 16×16 logical rect without scaling.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

private:
    QString path_;
    std::shared_ptr<QSvgRenderer> renderer_;
    QHash<quint64, QPixmap> cache_;
};

}  // namespace

QString AppPicturePath(int id) {
    for (const PictureName& picture : kPictures) {
        if (picture.id == id)
            return QStringLiteral(":/pulsegrid/pictures/") + QLatin1String(picture.file);
    }
    return {};
}

QIcon AppIcon(int id) {
    const QString path = AppPicturePath(id);
    // A bitmap number has a path but is not an icon, so it gives a null icon here; it is reached
    // through AppBitmap instead.
    if (path.isEmpty() || !IsIcon(id))
        return {};
    return QIcon(new SvgIconEngine(path));
}

QPixmap AppBitmap(int id, QSize size, qreal devicePixelRatio) {
    const QString path = AppPicturePath(id);
    if (path.isEmpty() || size.isEmpty())
        return {};
    // A renderer is built for every call and nothing is cached, so callers that draw repeatedly
    // should keep the result.
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    // Example: 133×26 logical pixels at ratio 1.5 render into 200×39 device pixels, and the pixmap
    // reports 133×26 again once its ratio is set.
    QPixmap drawn = QPixmap::fromImage(Render(renderer, size * devicePixelRatio));
    drawn.setDevicePixelRatio(devicePixelRatio);
    return drawn;
}

}  // namespace pulsegrid
