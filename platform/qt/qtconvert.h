// Conversions between the core's values and Qt's: the desktop's lower-left coordinates, menu and
// button texts with their mnemonics, frame flags, and icon resources.
#pragma once

#include "host.h"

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
