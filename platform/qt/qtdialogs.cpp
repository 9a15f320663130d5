// The Qt host's modal questions: the message box and the file dialog, as the core decoded them.
#include "qthost.h"

#include "qtfiledialog.h"
#include "qtplace.h"
#include "qtstatic.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

namespace pm {

namespace {

QMessageBox::Icon QtIcon(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::None:
        return QMessageBox::NoIcon;
    case MessageBoxIcon::Warning:
        return QMessageBox::Warning;
    case MessageBoxIcon::Error:
        return QMessageBox::Critical;
    }
    assert(false && "message box icon without a Qt icon");
    return QMessageBox::NoIcon;
}

// A question's answers are Qt's standard buttons: their texts are the ones a person knows, and
// Qt sets them out in the desktop's order whatever order the request gives.
QPushButton* AddButton(QMessageBox& box, MessageBoxButton button)
{
    switch (button) {
    case MessageBoxButton::Ok:
    case MessageBoxButton::Enter:
        return box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    case MessageBoxButton::Yes:
        return box.addButton(QMessageBox::Yes);
    case MessageBoxButton::No:
        return box.addButton(QMessageBox::No);
    case MessageBoxButton::Cancel:
        return box.addButton(QMessageBox::Cancel);
    }
    assert(false && "message box button without a Qt button");
    return box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
}

// The width Qt lays a wrapped message out in: half the screen, at most 500 pixels.
int MessageWidth(const QWidget& box)
{
    return std::min(box.screen()->availableGeometry().width() / 2, 500);
}

// A message box centred on its owner as Qt centres dialogs, then moved inside the available
// area. Moving it any earlier would keep Qt from centring it.
class PlacedMessageBox final : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (!event->spontaneous()) {
            MoveInsideAvailableArea(this);
        }
    }
};

} // namespace

// Enter presses the default button and Escape the escape button (in a box with one button, the
// same one). A word too wide for the message, such as a long path, is broken at the edge rather
// than cut off by it.
MessageBoxButton QtHost::MessageBox(const MessageBoxRequest& request)
{
    assert(!request.buttons.empty());
    PlacedMessageBox box(QtIcon(request.icon), QString::fromUtf8(request.caption), QString(),
                         QMessageBox::NoButton, OwnerWindow(request.owner));
    box.setTextFormat(Qt::PlainText);
    box.setText(FittedText(QString::fromUtf8(request.text), box.font(),
                           QSize(MessageWidth(box), QWIDGETSIZE_MAX)));
    std::vector<std::pair<QPushButton*, MessageBoxButton>> buttons;
    for (const MessageBoxButton button : request.buttons) {
        QPushButton* widget = AddButton(box, button);
        buttons.emplace_back(widget, button);
        if (button == request.defaultButton) {
            box.setDefaultButton(widget);
        }
        if (button == request.escapeButton) {
            box.setEscapeButton(widget);
        }
    }
    box.exec();
    for (const auto& [widget, button] : buttons) {
        if (box.clickedButton() == widget) {
            return button;
        }
    }
    return request.escapeButton;
}

// A dialog with a parent comes up centred on it.
FileDialogResult QtHost::FileDialog(const FileDialogRequest& request)
{
    FileChooser chooser(request, request.centred ? OwnerWindow(request.owner) : nullptr);
    if (chooser.exec() != QDialog::Accepted) {
        return FileDialogResult::Cancelled();
    }
    return FileDialogResult::Chosen(chooser.ChosenPath());
}

} // namespace pm
