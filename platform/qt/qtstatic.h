// A dialog's statics as Qt widgets: text labels aligned as their DT_ bits say and fitted to their
// box; icons; frame lines.
#pragma once

#include "host.h"

#include <QRect>
#include <QSize>
#include <QString>

class QFont;
class QWidget;

namespace pm {

// The widget for a static of the kind its style gives (SS_TEXT, SS_ICON, SS_FGNDFRAME); null for
// another kind.
QWidget* CreateStatic(const WindowInfo& info, QWidget* parent);
// The width the text takes in the font, rounded up to whole pixels: a box this wide holds it on
// one line at any scale, where QFontMetrics rounds fractional advances to the nearest pixel.
int WholeAdvance(const QString& text, const QFont& font);
// The text as the lines a box of that size shows in the font: the text itself when it fits on one
// line; otherwise broken at spaces (a word wider than the box where it must) into as many lines
// as the box holds, the last one ending in "…" when text is left over.
QString FittedText(const QString& text, const QFont& font, const QSize& box);
// The text as the lines of a message: broken at spaces where it is wider than usualWidth, or than
// its widest word where that is wider (up to widestWidth, where a word is broken at the edge).
// Where that leaves the last word alone on its line, the lines are made wider, up to
// widestWidth, or else narrower, down to the widest word, until one takes the lone word up.
QString FittedMessage(const QString& text, const QFont& font, int usualWidth, int widestWidth);
// At most maxLines of the lines (at least three): where there are more, the middle ones are left
// out for a line "…", so that the beginning and the end stay.
QString LinesShortenedInTheMiddle(const QString& lines, int maxLines);
// Brings the static's widget in line with the core: its text and its place in the parent.
void SyncStatic(QWidget* widget, const WindowInfo& info, const QRect& geometry);

} // namespace pm
