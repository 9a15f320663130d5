// A dialog's statics as Qt widgets: text labels aligned and wrapped as their DT_ bits say, fitted
// to their box; icons; frame lines.
#pragma once

#include "host.h"

#include <QRect>

class QWidget;

namespace pm {

// The widget for a static of the kind its style gives (SS_TEXT, SS_ICON, SS_FGNDFRAME); null for
// another kind.
QWidget* CreateStatic(const WindowInfo& info, QWidget* parent);
// Brings the static's widget in line with the core: its text and its place in the parent.
void SyncStatic(QWidget* widget, const WindowInfo& info, const QRect& geometry);

} // namespace pm
