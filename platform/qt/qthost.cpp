// The Qt host's glue: the application object and the display's facts, the wait for events, and
// the widgets of every top-level window kept in step with the core.
#include "qthost.h"

#include "qtclient.h"
#include "qtconvert.h"
#include "qtstartup.h"
#include "qtstatic.h"
#include "qttoplevel.h"

#include "dosthread.h"
#include "pm/pmwin.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <cassert>
#include <vector>

namespace pm {

Host& ActiveHost()
{
    static QtHost host;
    return host;
}

void QtHost::Initialize()
{
    if (QCoreApplication::instance() == nullptr) {
        std::vector<std::string> arguments;
        ownApplication_ = OpenApplication(arguments);
    }
    assert(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr);
    // Closing the last window must not end Qt's event loops: the core decides when to end.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // A native widget (the client on X) must not make its siblings native too.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    dispatcher_ = QAbstractEventDispatcher::instance();
    guiThread_ = std::this_thread::get_id();
    // Reading the fonts (fontconfig's files, then Qt's database of them) takes milliseconds that
    // the menu bar's first text would wait for; they are read while the style and the widgets are
    // set up. The database is thread-safe.
    fontDatabase_ = std::thread([] { QFontDatabase::families(); });
    damage_.Start([this](HWND hwndClient, const RECTL& rcl) { PresentDamage(hwndClient, rcl); });
    // What a drawing thread has drawn goes to the display when it waits, as between frames.
    dos::SetBeforeBlock([] { static_cast<QtHost&>(ActiveHost()).direct_.Flush(); });
}

void QtHost::Terminate()
{
    std::vector<QPointer<QWidget>> tops;
    for (const auto& [hwnd, node] : nodes_) {
        if (node.top == hwnd) {
            tops.emplace_back(node.widget);
        }
    }
    if (fontDatabase_.joinable()) {
        fontDatabase_.join();
    }
    dos::SetBeforeBlock(nullptr);
    direct_.Stop();
    nodes_.clear();
    mainWindow_ = NULLHANDLE;
    menuActions_.clear();
    // An owned window is a child of its owner's widget and may go with it.
    for (const QPointer<QWidget>& top : tops) {
        delete top.data();
    }
    damage_.Stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dispatcher_ = nullptr;
    menuBarHeight_ = 0;
    delete ownApplication_;
    ownApplication_ = nullptr;
}

SIZEL QtHost::DesktopSize()
{
    const QRect desktop = DesktopGeometry();
    return SIZEL{desktop.width(), desktop.height()};
}

LONG QtHost::ColorCount()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int depth = screen != nullptr ? screen->depth() : 24;
    return depth >= 24 ? 16777216 : LONG{1} << depth;
}

SIZEL QtHost::CharBox()
{
    const QFontMetrics metrics(QApplication::font());
    return SIZEL{metrics.averageCharWidth(), metrics.height()};
}

// Window managers draw titles in a bold face of about the application's size, and may put an
// icon and three buttons about as wide as the bar is high beside it, whatever the window
// allows.
LONG QtHost::TitledWidth(const std::string& title)
{
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int barHeight = QFontMetrics(bold).height() + 8;
    constexpr int kIconAndButtons = 4;
    return WholeAdvance(QString::fromUtf8(title), bold) + kIconAndButtons * barHeight + barHeight;
}

POINTL QtHost::PointerPosition()
{
    const QRect desktop = DesktopGeometry();
    const QPoint pos = QCursor::pos() - desktop.topLeft();
    return POINTL{pos.x(), desktop.height() - 1 - pos.y()};
}

void QtHost::WaitForEvents()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Widgets of destroyed windows go here, outside any handler of theirs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void QtHost::Wake()
{
    if (QAbstractEventDispatcher* dispatcher = dispatcher_.load()) {
        dispatcher->wakeUp();
    }
}

void QtHost::WindowCreated(HWND hwnd)
{
    const WindowInfo info = QueryWindow(hwnd);
    assert(info.kind == WindowKind::Frame || info.kind == WindowKind::Dialog);
    auto* top = new TopLevelWidget(hwnd, info.frameFlags, OwnerWindow(info.owner));
    if (info.kind == WindowKind::Frame && mainWindow_ == NULLHANDLE) {
        mainWindow_ = hwnd;
        if (!copySlot_) {
            copySlot_ = CopySlot::Take(DisplayCopyName());
        }
        top->Cascade(copySlot_->Index());
    }
    if (info.iconId != 0) {
        const QIcon icon(IconPixmap(info.iconId));
        top->setWindowIcon(icon);
        // The program's other windows show the frame's icon too.
        if (QApplication::windowIcon().isNull()) {
            QApplication::setWindowIcon(icon);
        }
    }
    nodes_[hwnd] = Node{hwnd, info.kind, top};
    Sync(hwnd);
    if (fontDatabase_.joinable()) {
        fontDatabase_.join();
    }
}

void QtHost::WindowChanged(HWND hwnd)
{
    const auto found = nodes_.find(hwnd);
    assert(found != nodes_.end());
    if (found != nodes_.end()) {
        Sync(found->second.top);
    }
}

// The widget may be in the middle of one of its own handlers (a button's click, a close), so
// it is hidden now and deleted once control is back in the event loop.
void QtHost::WindowDestroyed(HWND hwnd)
{
    const auto found = nodes_.find(hwnd);
    if (found == nodes_.end()) {
        return;
    }
    QWidget* widget = found->second.widget;
    const bool isTop = found->second.top == hwnd;
    if (hwnd == mainWindow_) {
        mainWindow_ = NULLHANDLE;
    }
    std::erase_if(nodes_, [hwnd, isTop](const auto& entry) {
        return entry.first == hwnd || (isTop && entry.second.top == hwnd);
    });
    for (auto& [other, node] : nodes_) {
        if (node.top == other && node.widget->parentWidget() == widget) {
            // An owned window outlives its owner's widget, in a native window of its own.
            const bool shown = node.widget->isVisible();
            node.widget->setParent(nullptr, node.widget->windowFlags());
            if (shown) {
                static_cast<TopLevelWidget*>(node.widget)->ShowPlaced();
            }
        }
    }
    std::erase_if(menuActions_,
                  [this](const auto& entry) { return !nodes_.contains(entry.first); });
    widget->hide();
    widget->deleteLater();
}

// Damage drawn on another thread goes to the display from that thread when the presenter takes
// it, when that thread next waits; otherwise, and on the GUI thread, through the damage queue to
// the client's widget. The origin's pulse draws a few outlines a frame on the highlight thread:
// sent from there, no other thread wakes for them, and the pulse takes 0.35 to 0.6 % of a core
// (tools/bench.sh, at scales 1 and 2); handed to the GUI thread to present, 0.6 to 1 %, its
// limit.
void QtHost::SurfaceDamaged(const HandleTable::Guard& guard, HWND hwndClient, const RECTL& rcl)
{
    if (std::this_thread::get_id() == guiThread_ || !direct_.Present(guard, hwndClient, rcl)) {
        damage_.Add(hwndClient, rcl);
    }
}

QWidget* QtHost::Widget(HWND hwnd) const
{
    const auto found = nodes_.find(hwnd);
    return found != nodes_.end() ? found->second.widget : nullptr;
}

// Brings a top-level widget and its children in line with the core: texts, positions, sizes,
// visibility, modality and activation.
void QtHost::Sync(HWND hwndTop)
{
    const WindowInfo info = QueryWindow(hwndTop);
    Node& node = nodes_.at(hwndTop);
    auto* top = static_cast<TopLevelWidget*>(node.widget);
    top->setWindowTitle(QString::fromUtf8(info.text));
    top->setWindowModified(info.edited);
    top->KeepBeside(BesideFrame(info));
    const QRect rect = QtRectOnDesktop(info.rect);
    top->Place(rect);
    for (const HWND child : info.children) {
        SyncChild(top, hwndTop, QueryWindow(child), rect.height());
    }

    if (!info.visible && top->isVisible()) {
        top->hide();
    }
    // Modality takes effect only when the window is shown.
    const Qt::WindowModality modality = info.modal ? Qt::ApplicationModal : Qt::NonModal;
    if (top->windowModality() != modality) {
        const bool shown = top->isVisible();
        if (shown) {
            top->hide();
        }
        top->setWindowModality(modality);
        if (shown) {
            top->ShowPlaced();
        }
    }
    if (info.visible && !top->isVisible()) {
        // Only the windows the core activates, and modal dialogs, take the focus when shown.
        const bool activate = info.active || info.modal;
        top->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
        top->ShowPlaced();
        if (info.modal) {
            top->activateWindow();
        }
    }

    if (!info.active) {
        node.active = false;
    } else if (!node.active && top->isVisible()) {
        top->raise();
        top->activateWindow();
        node.active = true;
    }
}

// A box of the program's own that nobody owns and that leaves the main window usable (as a
// readout beside a map) goes with the main window.
TopLevelWidget* QtHost::BesideFrame(const WindowInfo& info) const
{
    if (info.kind != WindowKind::Dialog || info.owner != NULLHANDLE || info.modal ||
        mainWindow_ == NULLHANDLE) {
        return nullptr;
    }
    return static_cast<TopLevelWidget*>(Widget(mainWindow_));
}

void QtHost::SyncChild(TopLevelWidget* top, HWND hwndTop, const WindowInfo& child, int parentHeight)
{
    if (child.kind == WindowKind::TitleBar) {
        return; // the desktop's own decoration
    }
    const auto found = nodes_.find(child.hwnd);
    QWidget* widget =
        found != nodes_.end() ? found->second.widget : CreateChild(top, hwndTop, child);
    if (widget == nullptr) {
        return;
    }
    const QRect geometry = QtRectInParent(child.rect, parentHeight);
    if (child.kind == WindowKind::Static) {
        SyncStatic(widget, child, geometry);
    } else {
        if (child.kind == WindowKind::Button) {
            static_cast<QPushButton*>(widget)->setText(MnemonicText(child.text));
        } else if (child.kind == WindowKind::Client) {
            static_cast<ClientWidget*>(widget)->SetSurface(child.surface);
            static_cast<ClientWidget*>(widget)->SetZoom(static_cast<int>(child.zoom));
            static_cast<ClientWidget*>(widget)->SetFocusOutline(child.focusOutline);
            static_cast<ClientWidget*>(widget)->SetAccessible(child.accessible);
        }
        widget->setGeometry(geometry);
    }
    widget->setVisible(child.visible);
}

QWidget* QtHost::CreateChild(TopLevelWidget* top, HWND hwndTop, const WindowInfo& child)
{
    QWidget* widget = nullptr;
    switch (child.kind) {
    case WindowKind::Menu: {
        auto* bar = new QMenuBar(top);
        bar->setNativeMenuBar(false);
        AddMenuItems(bar, hwndTop, child.hwnd, child.menu);
        widget = bar;
        break;
    }
    case WindowKind::Client:
        widget = new ClientWidget(child.hwnd, child.surface, direct_, top);
        break;
    case WindowKind::Static:
        widget = CreateStatic(child, top);
        if (widget == nullptr) {
            return nullptr;
        }
        break;
    case WindowKind::Button: {
        auto* button = new QPushButton(top);
        const HWND hwnd = child.hwnd;
        QObject::connect(button, &QPushButton::clicked, button, [hwnd] { InputButton(hwnd); });
        if (child.style & BS_DEFAULT) {
            button->setDefault(true);
            top->SetDefaultButton(button);
        }
        widget = button;
        break;
    }
    default:
        assert(false && "a top-level kind of window as a child");
        return nullptr;
    }
    nodes_[child.hwnd] = Node{hwndTop, child.kind, widget};
    return widget;
}

QWidget* QtHost::OwnerWindow(HWND hwndOwner) const
{
    const QWidget* widget = Widget(hwndOwner);
    return widget != nullptr ? widget->window() : nullptr;
}

void QtHost::PresentDamage(HWND hwndClient, const RECTL& rcl)
{
    const auto found = nodes_.find(hwndClient);
    if (found == nodes_.end() || found->second.kind != WindowKind::Client) {
        return;
    }
    static_cast<ClientWidget*>(found->second.widget)->UpdateSurfaceRect(rcl);
}

} // namespace pm
