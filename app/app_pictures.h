// The program's own pictures, drawn as SVG and built into the program: the
// application icon, the six toolbar button icons and the three About box bitmaps,
// named by their resource numbers. Icons come at every size from one drawing, sharp
// on high-resolution screens, greyed by the style when their button is disabled.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace pulsegrid {

// Icons.
inline constexpr int kAppIconId = 129;
inline constexpr int kHelpIconId = 134;
inline constexpr int kScanIconId = 138;
inline constexpr int kWriteTagsIconId = 139;
inline constexpr int kSelectAllIconId = 140;
inline constexpr int kSelectNoneIconId = 141;
inline constexpr int kExportIconId = 142;
// Bitmaps: the tag library's and the decoder's marks, and the product's wordmark.
inline constexpr int kTagLibraryBitmapId = 148;
inline constexpr int kDecoderBitmapId = 149;
inline constexpr int kWordmarkBitmapId = 150;

// The icon with that number; a null icon for a number that is not one.
QIcon AppIcon(int id);

// The bitmap (or icon) with that number drawn to fill `size` logical pixels at the
// given device pixel ratio, keeping its proportions, centred on a transparent
// background; a null pixmap for a number that is not a picture.
QPixmap AppBitmap(int id, QSize size, qreal devicePixelRatio = 1.0);

// The resource path of a picture's drawing (":/pulsegrid/pictures/..."), empty
// for an unknown number.
QString AppPicturePath(int id);

}  // namespace pulsegrid
