// The Qt host: shows the core's top-level windows as Qt widgets (frame with menu bar and client,
// dialogs with their statics and buttons), asks the person through Qt's message box and the
// host's own file dialog, and hands the person's input back to the core. Its parts: qthost.cpp
// (start and end, display facts, the wait for events, widgets kept in step with the core),
// qtmenus.cpp, qtdialogs.cpp (message box and file dialog), qtstartup.cpp (the command line and the
// display); the widgets and helpers in the other qt* files.
#pragma once

#include "host.h"
#include "qtcopies.h"
#include "qtdamage.h"
#include "qtdirect.h"

#include <atomic>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>

class QAbstractEventDispatcher;
class QAction;
class QApplication;
class QWidget;

namespace pm {

class TopLevelWidget;

class QtHost final : public Host {
  public:
    std::optional<std::string> CommandLine(const CommandLineRequest& request) override;
    std::optional<std::string> RestoredSession() override;
    void Initialize() override;
    void Terminate() override;

    SIZEL DesktopSize() override;
    LONG ColorCount() override;
    SIZEL CharBox() override;
    LONG TitledWidth(const std::string& title) override;
    LONG MenuBarHeight() override;
    POINTL PointerPosition() override;

    void WaitForEvents() override;
    void Wake() override;

    void WindowCreated(HWND hwnd) override;
    void WindowChanged(HWND hwnd) override;
    void WindowDestroyed(HWND hwnd) override;
    void MenuItemChanged(HWND hwndMenu, USHORT id) override;
    void SurfaceDamaged(const HandleTable::Guard& guard, HWND hwndClient,
                        const RECTL& rcl) override;

    MessageBoxButton MessageBox(const MessageBoxRequest& request) override;
    FileDialogResult FileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> QuerySetting(const std::string& name) override;
    bool WriteSetting(const std::string& name, const std::string& value) override;
    std::vector<std::uint8_t> EncodePicture(const std::vector<std::uint32_t>& pixels, LONG width,
                                            LONG height) override;

    // The widget that shows a window (top level, client, menu bar, static or button), or null
    // for a window the host shows nothing of. GUI thread.
    QWidget* Widget(HWND hwnd) const;
    // The action of a menu item of a menu bar, or null. GUI thread.
    QAction* MenuAction(HWND hwndMenu, USHORT id) const;

  private:
    struct Node {
        HWND top;
        WindowKind kind;
        QWidget* widget;
        bool active = false; // top-level windows: the core's activation last shown
    };

    void Sync(HWND hwndTop);
    // The main window's widget, which an unowned modeless dialog is kept beside, or null.
    TopLevelWidget* BesideFrame(const WindowInfo& info) const;
    void SyncChild(TopLevelWidget* top, HWND hwndTop, const WindowInfo& child, int parentHeight);
    QWidget* CreateChild(TopLevelWidget* top, HWND hwndTop, const WindowInfo& child);
    void AddMenuItems(QWidget* container, HWND hwndFrame, HWND hwndMenu,
                      const std::vector<MenuItem>& items);
    void RestoreMenuItem(HWND hwndMenu, USHORT id);
    QWidget* OwnerWindow(HWND hwndOwner) const;
    void PresentDamage(HWND hwndClient, const RECTL& rcl);

    QApplication* ownApplication_ = nullptr;
    LONG menuBarHeight_ = 0;
    std::atomic<QAbstractEventDispatcher*> dispatcher_{nullptr};
    std::unordered_map<HWND, Node> nodes_;
    // The first frame created: the program's main window.
    HWND mainWindow_ = NULLHANDLE;
    // This copy's place among the copies of the program on the display, taken with the main
    // window and held until the process ends.
    std::optional<CopySlot> copySlot_;
    std::unordered_map<HWND, std::map<USHORT, QAction*>> menuActions_;

    std::thread::id guiThread_;
    // Reads the font database while the first window is being built.
    std::thread fontDatabase_;
    DamageQueue damage_;
    // What it took and will not send is presented through the damage queue.
    DirectPresenter direct_{
        [this](HWND hwndClient, const RECTL& rcl) { damage_.Add(hwndClient, rcl); }};
};

} // namespace pm
