// The Qt host's menu bars: the core's menu tree as actions, their check marks and enabled state
// kept as the core has them, and the person's choice handed to the core.
#include "qthost.h"

#include "qtconvert.h"

#include "pm/pmwin.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace pm {

namespace {

// Only a checked item is checkable, so unchecked items show no empty check box.
void ApplyAttribute(QAction* action, USHORT attribute)
{
    const bool checked = (attribute & MIA_CHECKED) != 0;
    action->setCheckable(checked);
    action->setChecked(checked);
    action->setEnabled((attribute & MIA_DISABLED) == 0);
}

} // namespace

LONG QtHost::MenuBarHeight()
{
    if (menuBarHeight_ == 0) {
        QMenuBar probe;
        probe.setNativeMenuBar(false);
        probe.addAction(QStringLiteral("File"));
        menuBarHeight_ = probe.sizeHint().height();
    }
    return menuBarHeight_;
}

void QtHost::MenuItemChanged(HWND hwndMenu, USHORT id)
{
    RestoreMenuItem(hwndMenu, id);
}

QAction* QtHost::MenuAction(HWND hwndMenu, USHORT id) const
{
    const auto menu = menuActions_.find(hwndMenu);
    if (menu == menuActions_.end()) {
        return nullptr;
    }
    const auto action = menu->second.find(id);
    return action != menu->second.end() ? action->second : nullptr;
}

void QtHost::AddMenuItems(QWidget* container, HWND hwndFrame, HWND hwndMenu,
                          const std::vector<MenuItem>& items)
{
    for (const MenuItem& item : items) {
        QAction* action = nullptr;
        if (!item.submenu.empty()) {
            auto* menu = new QMenu(MnemonicText(item.text), container);
            AddMenuItems(menu, hwndFrame, hwndMenu, item.submenu);
            action = menu->menuAction();
        } else {
            action = new QAction(MnemonicText(item.text), container);
            if (!item.shortcut.empty()) {
                // "Ctrl+Shift+Z; Ctrl+Y": the first is shown, each one chooses the item.
                action->setShortcuts(QKeySequence::listFromString(QString::fromUtf8(item.shortcut),
                                                                  QKeySequence::PortableText));
            }
            const USHORT id = item.id;
            // Qt has toggled a checkable action by now; the check mark is the core's to set.
            QObject::connect(action, &QAction::triggered, action, [this, hwndFrame, hwndMenu, id] {
                RestoreMenuItem(hwndMenu, id);
                InputMenuCommand(hwndFrame, id);
            });
        }
        container->addAction(action);
        ApplyAttribute(action, item.attribute);
        menuActions_[hwndMenu][item.id] = action;
    }
}

void QtHost::RestoreMenuItem(HWND hwndMenu, USHORT id)
{
    QAction* action = MenuAction(hwndMenu, id);
    if (action == nullptr) {
        return; // a menu the host has not been shown yet reads its state when it is
    }
    const WindowInfo info = QueryWindow(hwndMenu);
    if (const MenuItem* item = FindMenuItem(info.menu, id)) {
        ApplyAttribute(action, item->attribute);
        action->setText(MnemonicText(item->text));
    }
}

} // namespace pm
