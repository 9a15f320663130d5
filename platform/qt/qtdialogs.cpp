// The Qt host's modal questions: the message box and the file dialog, as the core decoded them.
#include "qtfileicons.h"
#include "qthost.h"

#include "qtplace.h"
#include "qtstatic.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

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

QString ButtonText(MessageBoxButton button)
{
    switch (button) {
    case MessageBoxButton::Ok:
    case MessageBoxButton::Enter:
        return QStringLiteral("OK");
    }
    assert(false && "message box button without a text");
    return QStringLiteral("OK");
}

// The width Qt lays a wrapped message out in: half the screen, at most 500 pixels.
int MessageWidth(const QWidget& box)
{
    return std::min(box.screen()->availableGeometry().width() / 2, 500);
}

} // namespace

// Escape presses the default button, as the only way out of a box with one button. A word too
// wide for the message, such as a long path, is broken at the edge rather than cut off by it.
MessageBoxButton QtHost::MessageBox(const MessageBoxRequest& request)
{
    assert(!request.buttons.empty());
    QMessageBox box(QtIcon(request.icon), QString::fromUtf8(request.caption), QString(),
                    QMessageBox::NoButton, OwnerWindow(request.owner));
    box.setTextFormat(Qt::PlainText);
    box.setText(FittedText(QString::fromUtf8(request.text), box.font(),
                           QSize(MessageWidth(box), QWIDGETSIZE_MAX)));
    KeepInsideAvailableArea(&box);
    std::vector<std::pair<QPushButton*, MessageBoxButton>> buttons;
    for (const MessageBoxButton button : request.buttons) {
        QPushButton* widget = box.addButton(ButtonText(button), QMessageBox::AcceptRole);
        buttons.emplace_back(widget, button);
        if (button == request.defaultButton) {
            box.setDefaultButton(widget);
            box.setEscapeButton(widget);
        }
    }
    box.exec();
    for (const auto& [widget, button] : buttons) {
        if (box.clickedButton() == widget) {
            return button;
        }
    }
    return request.defaultButton;
}

FileDialogResult QtHost::FileDialog(const FileDialogRequest& request)
{
    // Outlives the dialog, whose model calls it until it is gone.
    NameOnlyIconProvider icons;
    // A dialog with a parent comes up centred on it. Its model is made with its widgets, when
    // Qt's own dialog is chosen, and starts listing its first folder at once with Qt's icon
    // provider, which reads files: that first folder is the root, which holds folders and
    // links, not the working folder, whose files may be anything.
    QFileDialog dialog(request.centred ? OwnerWindow(request.owner) : nullptr, QString(),
                       QDir::rootPath());
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    KeepInsideAvailableArea(&dialog);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (request.title) {
        dialog.setWindowTitle(QString::fromUtf8(*request.title));
    }
    if (request.okButton) {
        dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(*request.okButton));
    }
    dialog.setDirectory(QDir::currentPath());
    dialog.setNameFilter(QStringLiteral("All files (*)"));
    dialog.setDefaultSuffix(QString());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return FileDialogResult::Cancelled();
    }
    const QString path = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    return FileDialogResult::Chosen(QFile::encodeName(path).toStdString());
}

} // namespace pm
