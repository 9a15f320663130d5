// Conversions between the core's values and Qt's: the desktop's lower-left coordinates, surface
// pixels, menu and button texts with their mnemonics, frame flags, and icon resources.
#pragma once

#include "host.h"

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <string>

namespace pm {

// The desktop: the primary screen, in Qt's global coordinates.
QRect DesktopGeometry();
// A rectangle of the desktop (lower left origin) in Qt's global coordinates.
QRect QtRectOnDesktop(const RECTL& rcl);
// A rectangle within a parent of the given height (lower left origin) in the parent's Qt
// coordinates (top left origin).
QRect QtRectInParent(const RECTL& rcl, int parentHeight);
class Surface;

// Copies a rectangle of the surface (in Qt's rows, counted from the top; the surface's rows run
// from the bottom) to target, the rectangle's first pixel in a picture of stride pixels a row,
// opaque as Qt's 32-bit pictures take them; X's 24-bit pixels ignore that byte. Each pixel
// becomes a block of scale x scale pixels, as ScalePixels makes them. Under the handle table's
// lock, which guards the surface's pixels.
void CopySurfaceRect(const Surface& surface, const QRect& rect, QRgb* target, qsizetype stride,
                     int scale = 1);
// Copies width x height pixels of source (stride pixels a row) to target, each as a block of
// scale x scale pixels; target's rows are targetStride pixels apart.
void ScalePixels(const QRgb* source, qsizetype stride, int width, int height, int scale,
                 QRgb* target, qsizetype targetStride);
// The desktop position (lower left corner) of a rectangle in Qt's global coordinates.
POINTL DesktopOrigin(const QRect& rect);
// A menu or button text with "~" before the mnemonic in Qt's form: "&" before the mnemonic and
// every literal "&" doubled.
QString MnemonicText(const std::string& text);
// The window flags of a top-level window with exactly the decorations its FCF_ flags give.
Qt::WindowFlags TopLevelFlags(ULONG frameFlags);
// The colour icon resource (RT_POINTER) as a picture, or a null pixmap when there is none.
QPixmap IconPixmap(ULONG id);

} // namespace pm
