/*
 * Supplies the folder tree's icons from one object that is created on first use. Each request
 * names a theme icon and falls back to an optional alternative name, then to the style's standard
 * pixmap; the result is cached under the first name. When Qt has no icon theme, the constructor
 * picks an installed one. A shared item's icon is repainted with an emblem in its lower left
 * corner and cached by the base icon's cache key; the emblem is drawn by hand when the theme has
 * none.
 */
#include "foldertree/shell_icon_list.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>
#include <QStyle>

namespace pulsegrid {

namespace {

// Created by Instance and deleted by a Qt post routine when the application object is destroyed.
ShellIconList* gInstance = nullptr;

void ReleaseInstance() {
    delete gInstance;
    gInstance = nullptr;
}

// A drawn stand-in for the theme's shared emblem: three linked dots on a light disc.
QPixmap DrawSharedEmblem(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen width grows with the size but stays at least one pixel; the disc is inset by half a
    // pixel so that its stroke is not clipped.
    p.setPen(QPen(QColor(40, 90, 160), std::max(1.0, size / 10.0)));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    // One dot sits at the left middle and two at the right, above and below, each joined to the
    // left dot.
    const QPointF a(size * 0.30, size * 0.50), b(size * 0.68, size * 0.28),
        c(size * 0.68, size * 0.72);
    p.drawLine(a, b);
    p.drawLine(a, c);
    p.setBrush(QColor(40, 90, 160));
    const double r = size * 0.12;
    for (const QPointF& pt : {a, b, c})
        p.drawEllipse(pt, r, r);
    return pm;
}

}  // namespace

ShellIconList& ShellIconList::Instance() {
    if (!gInstance) {
        gInstance = new ShellIconList();
        qAddPostRoutine(ReleaseInstance);
    }
    return *gInstance;
}

ShellIconList::ShellIconList() {
    // Without a desktop session (a bare X server, the offscreen platform) Qt knows no
    // icon theme and no place to look for one: the system's icon folders are then
    // searched and a common full theme is taken where one is installed. Otherwise, and
    // where none is, the style's standard icons stand in.
    if (!QIcon::themeName().isEmpty())
        return;
    QStringList paths = QIcon::themeSearchPaths();
    // Icon folders from the generic data locations are added after Qt's own search paths, without
    // duplicates.
    for (const QString& dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory)) {
        if (!paths.contains(dir))
            paths.append(dir);
    }
    QIcon::setThemeSearchPaths(paths);
    // Themes are tried in this order, each across every search path; the first that has an
    // index.theme is used.
    for (const char* theme : {"Adwaita", "breeze", "gnome", "Tango"}) {
        for (const QString& dir : paths) {
            if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(theme) +
                                  QLatin1String("/index.theme"))) {
                QIcon::setThemeName(QString::fromLatin1(theme));
                return;
            }
        }
    }
}

int ShellIconList::SmallIconSize() const {
    return QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
}

QIcon ShellIconList::Themed(const char* name, int standardPixmap, const char* altName) const {
    // Entries are keyed by the first name only, so the fallbacks chosen on the first request are
    // kept for later ones.
    auto it = cache_.find(name);
    if (it != cache_.end())
        return it->second;
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (icon.isNull() && altName)
        icon = QIcon::fromTheme(QString::fromLatin1(altName));
    if (icon.isNull()) {
        icon = QApplication::style()->standardIcon(
            static_cast<QStyle::StandardPixmap>(standardPixmap));
    }
    cache_.emplace(name, icon);
    return icon;
}

QIcon ShellIconList::SpecialIcon(Special which) const {
    switch (which) {
        case Special::Desktop:
            return Themed("user-desktop", QStyle::SP_DesktopIcon);
        case Special::Documents:
            return Themed("folder-documents", QStyle::SP_DirHomeIcon);
        case Special::Computer:
            return Themed("computer", QStyle::SP_ComputerIcon);
        case Special::Network:
            return Themed("network-workgroup", QStyle::SP_DriveNetIcon);
    }
    return {};
}

QIcon ShellIconList::FolderIcon(bool open) const {
    return open ? Themed("folder-open", QStyle::SP_DirOpenIcon)
                : Themed("folder", QStyle::SP_DirClosedIcon);
}

QIcon ShellIconList::DriveIcon(DriveType type) const {
    switch (type) {
        case DriveType::Removable:
            return Themed("drive-removable-media", QStyle::SP_DriveFDIcon);
        case DriveType::CdRom:
            return Themed("drive-optical", QStyle::SP_DriveCDIcon, "media-optical");
        case DriveType::Remote:
            return Themed("folder-remote", QStyle::SP_DriveNetIcon);
        default:
            return Themed("drive-harddisk", QStyle::SP_DriveHDIcon);
    }
}

QIcon ShellIconList::ServerIcon() const {
    return Themed("network-server", QStyle::SP_DriveNetIcon);
}

QIcon ShellIconList::NetworkGroupIcon() const {
    return Themed("network-workgroup", QStyle::SP_DriveNetIcon);
}

QIcon ShellIconList::FileIcon(const std::string& path) const {
    // One provider serves every call.
    static QFileIconProvider provider;
    QIcon icon = provider.icon(QFileInfo(QString::fromUtf8(path.c_str())));
    return icon.isNull() ? Themed("text-x-generic", QStyle::SP_FileIcon) : icon;
}

QIcon ShellIconList::SharedEmblem() const {
    auto it = cache_.find("emblem-shared");
    if (it != cache_.end())
        return it->second;
    QIcon emblem = QIcon::fromTheme(QStringLiteral("emblem-shared"));
    if (emblem.isNull()) {
        // The drawn emblem is added at several sizes, so painting at any size can pick a close
        // one.
        for (int size : {8, 12, 16, 24})
            emblem.addPixmap(DrawSharedEmblem(size));
    }
    cache_.emplace("emblem-shared", emblem);
    return emblem;
}

QIcon ShellIconList::WithSharedOverlay(const QIcon& base) const {
    // Copies of one QIcon share a cache key, so they share one overlaid entry.
    auto cached = overlaid_.find(base.cacheKey());
    if (cached != overlaid_.end())
        return cached->second;
    const QIcon emblem = SharedEmblem();
    QIcon out;
    const int small = SmallIconSize();
    for (int size : {small, 16, 22, 24, 32}) {
        // Every mode and state is rendered, so selected and open looks keep the overlay.
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Selected}) {
            for (QIcon::State state : {QIcon::Off, QIcon::On}) {
                QPixmap pm(size, size);
                pm.fill(Qt::transparent);
                QPainter p(&pm);
                base.paint(&p, QRect(0, 0, size, size), Qt::AlignCenter, mode, state);
                // The emblem takes nine sixteenths of the side, at least 6 pixels: 16 gives 9 and
                // 32 gives 18.
                const int e = std::max(6, size * 9 / 16);
                emblem.paint(&p, QRect(0, size - e, e, e));
                // The painter is ended before the pixmap is added to the icon.
                p.end();
                out.addPixmap(pm, mode, state);
            }
        }
    }
    overlaid_.emplace(base.cacheKey(), out);
    return out;
}

}  // namespace pulsegrid
