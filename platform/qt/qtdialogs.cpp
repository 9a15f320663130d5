// The Qt host's modal questions: the message box and the file dialog, as the core decoded them.
#include "qthost.h"

#include "qtfiledialog.h"
#include "qtplace.h"
#include "qtstatic.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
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

// The label that shows a message box's text.
QLabel* MessageLabel(const QMessageBox& box)
{
    return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
}

// Shows the text on lines fitted to the box: as wide as Qt makes a message box (half the screen,
// at most 500 pixels), or wider where a word or the last line needs it, up to the widest box Qt
// makes (the screen's width, on a screen wider than 1024 pixels 480 less, at most 1000) less the
// window manager's decoration; it may be narrower to take a last word up. A text too long for
// the screen's height loses lines in the middle, so that the cause at its end and the buttons
// stay on screen. What the box takes besides the text (icon, margins, buttons) is measured with
// the text on one line. Qt wraps a text wider
// than its usual width once more, at the width it then gives the label; the label's least width
// keeps that from breaking the fitted lines.
void SetFittedText(QMessageBox& box, const QString& text)
{
    QLabel* label = MessageLabel(box);
    assert(label != nullptr);
    label->setWordWrap(false);
    box.setText(text);
    box.layout()->activate();
    const int besides = box.layout()->totalMinimumSize().width() - label->minimumSizeHint().width();
    const QRect area = AvailableArea(&box);
    const QMargins decoration = DecorationMargins(&box);
    const int usual = std::min(area.width() / 2, 500) - besides;
    const int widestBox = area.width() <= 1024 ? area.width() : std::min(area.width() - 480, 1000);
    // A gap of a letter or two is left at the screen's edges, also where the decoration is not
    // known yet (a box without an owner).
    const int edges = 2 * label->fontMetrics().averageCharWidth();
    const int widest = widestBox - decoration.left() - decoration.right() - edges - besides;
    const int lineSpacing = label->fontMetrics().lineSpacing();
    const int besidesHeight =
        box.layout()->totalMinimumSize().height() - label->minimumSizeHint().height();
    const int tallest =
        area.height() - decoration.top() - decoration.bottom() - 2 * lineSpacing - besidesHeight;
    box.setText(LinesShortenedInTheMiddle(
        FittedMessage(text, label->font(), std::max(1, usual), std::max(1, widest)),
        tallest / lineSpacing));
    label->setMinimumWidth(label->minimumSizeHint().width());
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
// same one). Lines break only where the text does not fit, and a word too wide for the screen,
// such as a long path, is broken at the edge rather than cut off by it.
MessageBoxButton QtHost::MessageBox(const MessageBoxRequest& request)
{
    assert(!request.buttons.empty());
    PlacedMessageBox box(QtIcon(request.icon), QString::fromUtf8(request.caption), QString(),
                         QMessageBox::NoButton, OwnerWindow(request.owner));
    box.setTextFormat(Qt::PlainText);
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
    SetFittedText(box, QString::fromUtf8(request.text));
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
    return FileDialogResult::Chosen(chooser.ChosenPath(), chooser.ChosenType());
}

} // namespace pm
