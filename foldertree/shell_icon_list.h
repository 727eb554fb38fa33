// The one icon source of the program: folder, drive, special-folder and network icons
// from the desktop's icon theme, with the style's standard icons where no theme is
// installed, and the shared overlay painted onto any of them.
#pragma once

#include "foldertree/platform.h"

#include <QIcon>
#include <QString>

#include <map>
#include <string>

namespace pulsegrid {

class ShellIconList {
public:
    enum class Special { Desktop, Documents, Computer, Network };

    // The process-wide list. Needs a QApplication; it is let go of when the application
    // object is destroyed.
    static ShellIconList& Instance();

    // Icon edge in pixels of the tree's small icons.
    int SmallIconSize() const;

    QIcon SpecialIcon(Special which) const;
    QIcon FolderIcon(bool open) const;
    QIcon DriveIcon(DriveType type) const;
    QIcon ServerIcon() const;
    QIcon NetworkGroupIcon() const;
    QIcon FileIcon(const std::string& path) const;

    // `base` with the shared emblem in its lower left corner, in every mode and state
    // the tree draws.
    QIcon WithSharedOverlay(const QIcon& base) const;

    ShellIconList(const ShellIconList&) = delete;
    ShellIconList& operator=(const ShellIconList&) = delete;

private:
    ShellIconList();

    QIcon Themed(const char* name, int standardPixmap, const char* altName = nullptr) const;
    QIcon SharedEmblem() const;

    mutable std::map<std::string, QIcon> cache_;
    mutable std::map<qint64, QIcon> overlaid_;  // by the base icon's cache key
};

}  // namespace pulsegrid
