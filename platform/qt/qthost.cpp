// The Qt host: the application object and the display's facts, the wait for events, the widgets
// of every top-level window kept in step with the core, damage presented on the GUI thread at
// most once a frame, and the modal message box and file dialog.
#include "qthost.h"

#include "bmpformat.h"
#include "qtwindows.h"
#include "surface.h"

#include "pm/pmres.h"
#include "pm/pmwin.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pm {

namespace {

// The button styles of a message box (MB_OK, MB_ENTER, ...) are the low four bits.
constexpr ULONG kMessageBoxButtons = 0x000F;
// A static's kind (SS_TEXT, SS_ICON, SS_FGNDFRAME) is its style's low byte; DT_ bits lie above.
constexpr ULONG kStaticKind = 0x00FF;
// Damage is presented at most once in this time, about a screen refresh.
constexpr std::chrono::milliseconds kFrame{16};

// Messages Qt prints while the application object is being built are held back: when the
// display cannot be opened, Qt ends the process with a fatal message, and the person gets one
// line saying why instead of Qt's several.
class StartupLog {
  public:
    static void Begin() { previous_ = qInstallMessageHandler(&StartupLog::Handle); }
    static void End()
    {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex_);
        for (const Held& held : held_) {
            const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
            previous_(held.type, context, held.message);
        }
        held_.clear();
    }

  private:
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString message;
    };

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard lock(mutex_);
        if (type != QtFatalMsg) {
            held_.push_back(Held{type, QByteArray(context.category), message});
            return;
        }
        const QString reason = held_.empty() ? message : held_.front().message;
        const QString line = reason.section(QLatin1Char('\n'), 0, 0);
        std::fprintf(stderr, "%s: cannot open the display: %s\n", program_invocation_short_name,
                     line.toLocal8Bit().constData());
        std::_Exit(EXIT_FAILURE);
    }

    // Qt's own threads may print while the application object is being built.
    static inline std::mutex mutex_;
    static inline QtMessageHandler previous_ = nullptr;
    static inline std::vector<Held> held_;
};

Qt::WindowFlags TopLevelFlags(ULONG frameFlags)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (frameFlags & FCF_TITLEBAR) {
        flags |= Qt::WindowTitleHint;
    }
    if (frameFlags & FCF_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (frameFlags & FCF_MINBUTTON) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (frameFlags & FCF_MAXBUTTON) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}

// The colour icon resource as a picture, or a null pixmap when there is none.
QPixmap IconPixmap(ULONG id)
{
    const RESOURCE* resource = PmFindResource(RT_POINTER, id);
    assert(resource != nullptr);
    DecodedIcon icon;
    if (resource == nullptr ||
        !DecodeColorIcon(static_cast<const std::uint8_t*>(resource->data), resource->size, &icon)) {
        assert(!"icon resource that cannot be decoded");
        return QPixmap();
    }
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height; ++y) {
        const std::uint32_t* source =
            icon.pixels.data() + static_cast<std::size_t>(icon.height - 1 - y) * icon.width;
        std::memcpy(image.scanLine(y), source, static_cast<std::size_t>(icon.width) * 4);
    }
    return QPixmap::fromImage(image);
}

const MenuItem* FindMenuItem(const std::vector<MenuItem>& items, USHORT id)
{
    for (const MenuItem& item : items) {
        if (item.id == id) {
            return &item;
        }
        if (const MenuItem* found = FindMenuItem(item.submenu, id)) {
            return found;
        }
    }
    return nullptr;
}

// Only a checked item is checkable, so unchecked items show no empty check box.
void ApplyAttribute(QAction* action, USHORT attribute)
{
    const bool checked = (attribute & MIA_CHECKED) != 0;
    action->setCheckable(checked);
    action->setChecked(checked);
    action->setEnabled((attribute & MIA_DISABLED) == 0);
}

QLabel* CreateStaticText(const WindowInfo& info, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (info.style & DT_CENTER) {
        horizontal = Qt::AlignHCenter;
    } else if (info.style & DT_RIGHT) {
        horizontal = Qt::AlignRight;
    }
    label->setAlignment(horizontal | Qt::AlignTop);
    label->setWordWrap((info.style & DT_WORDBREAK) != 0);
    return label;
}

// A word-wrapped text whose longest word is wider than its box would be cut off: it is shown in
// a font just small enough for that word instead, never below 6 points.
void FitLongestWord(QLabel* label)
{
    QFont font = label->parentWidget()->font();
    const QStringList words = label->text().simplified().split(QChar(' '), Qt::SkipEmptyParts);
    while (font.pointSizeF() > 6.0) {
        const QFontMetrics metrics(font);
        int widest = 0;
        for (const QString& word : words) {
            widest = std::max(widest, metrics.horizontalAdvance(word));
        }
        if (widest <= label->width()) {
            break;
        }
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    label->setFont(font);
}

RECTL Union(const RECTL& a, const RECTL& b)
{
    return RECTL{std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom),
                 std::max(a.xRight, b.xRight), std::max(a.yTop, b.yTop)};
}

} // namespace

Host& ActiveHost()
{
    static QtHost host;
    return host;
}

void QtHost::Initialize()
{
    if (QCoreApplication::instance() == nullptr) {
        // The program places its own windows, which a Wayland session does not allow.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
            !qEnvironmentVariableIsEmpty("DISPLAY") &&
            !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        static int argc = 1;
        static char* argv[] = {program_invocation_name, nullptr};
        StartupLog::Begin();
        ownApplication_ = new QApplication(argc, argv);
        StartupLog::End();
    }
    assert(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr);
    // Closing the last window must not end Qt's event loops: the core decides when to end.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    dispatcher_ = QAbstractEventDispatcher::instance();
    std::lock_guard lock(damageMutex_);
    damageReceiver_ = new QObject;
    damageTimer_ = new QTimer(damageReceiver_);
    damageTimer_->setSingleShot(true);
    damageTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(damageTimer_, &QTimer::timeout, damageReceiver_, [this] { FlushDamage(); });
}

void QtHost::Terminate()
{
    std::vector<QPointer<QWidget>> tops;
    for (const auto& [hwnd, node] : nodes_) {
        if (node.top == hwnd) {
            tops.emplace_back(node.widget);
        }
    }
    nodes_.clear();
    menuActions_.clear();
    // An owned window is a child of its owner's widget and may go with it.
    for (const QPointer<QWidget>& top : tops) {
        delete top.data();
    }
    {
        std::lock_guard lock(damageMutex_);
        delete damageReceiver_; // and its timer
        damageReceiver_ = nullptr;
        damageTimer_ = nullptr;
        damagePosted_ = false;
        damage_.clear();
    }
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
    auto* top = new TopLevelWidget(hwnd, OwnerWindow(info.owner), TopLevelFlags(info.frameFlags));
    if (info.iconId != 0) {
        top->setWindowIcon(QIcon(IconPixmap(info.iconId)));
    }
    nodes_[hwnd] = Node{hwnd, info.kind, top};
    Sync(hwnd);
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
    std::erase_if(nodes_, [hwnd, isTop](const auto& entry) {
        return entry.first == hwnd || (isTop && entry.second.top == hwnd);
    });
    for (auto& [other, node] : nodes_) {
        if (node.top == other && node.widget->parentWidget() == widget) {
            // An owned window outlives its owner's widget.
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

void QtHost::MenuItemChanged(HWND hwndMenu, USHORT id)
{
    RestoreMenuItem(hwndMenu, id);
}

void QtHost::SurfaceDamaged(HWND hwndClient, const RECTL& rcl)
{
    if (rcl.xRight <= rcl.xLeft || rcl.yTop <= rcl.yBottom) {
        return;
    }
    std::lock_guard lock(damageMutex_);
    if (damageReceiver_ == nullptr) {
        return;
    }
    const auto [entry, added] = damage_.try_emplace(hwndClient, rcl);
    if (!added) {
        entry->second = Union(entry->second, rcl);
    }
    if (!damagePosted_) {
        damagePosted_ = true;
        QMetaObject::invokeMethod(
            damageReceiver_, [this] { ScheduleFlush(); }, Qt::QueuedConnection);
    }
}

ULONG QtHost::MessageBox(HWND hwndOwner, const std::string& text, const std::string& caption,
                         ULONG flStyle)
{
    const ULONG buttons = flStyle & kMessageBoxButtons;
    assert(buttons == MB_OK || buttons == MB_ENTER);
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(caption), QString::fromUtf8(text),
                    QMessageBox::NoButton, OwnerWindow(hwndOwner));
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return buttons == MB_OK ? MBID_OK : MBID_ENTER;
}

bool QtHost::FileDialog(HWND hwndOwner, FILEDLG& fild)
{
    assert((fild.fl & ~(FDS_CENTER | FDS_PRELOAD_VOLINFO | FDS_OPEN_DIALOG | FDS_SAVEAS_DIALOG)) ==
           0);
    const bool save = (fild.fl & FDS_SAVEAS_DIALOG) != 0;
    // A dialog with a parent comes up centred on it.
    QWidget* parent = (fild.fl & FDS_CENTER) ? OwnerWindow(hwndOwner) : nullptr;
    QFileDialog dialog(parent);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (fild.pszTitle != nullptr) {
        dialog.setWindowTitle(QString::fromUtf8(fild.pszTitle));
    }
    if (fild.pszOKButton != nullptr) {
        dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(fild.pszOKButton));
    }
    dialog.setDirectory(QDir::currentPath());
    dialog.setNameFilter(QStringLiteral("All files (*)"));
    dialog.setDefaultSuffix(QString());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        fild.lReturn = static_cast<LONG>(DID_CANCEL);
        return true;
    }
    const QString path = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    ChooseFile(fild, QFile::encodeName(path).toStdString());
    return true;
}

QWidget* QtHost::Widget(HWND hwnd) const
{
    const auto found = nodes_.find(hwnd);
    return found != nodes_.end() ? found->second.widget : nullptr;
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

// Brings a top-level widget and its children in line with the core: texts, positions, sizes,
// visibility, modality and activation.
void QtHost::Sync(HWND hwndTop)
{
    const WindowInfo info = QueryWindow(hwndTop);
    Node& node = nodes_.at(hwndTop);
    auto* top = static_cast<TopLevelWidget*>(node.widget);
    top->setWindowTitle(QString::fromUtf8(info.text));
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
        top->ShowPlaced();
    }

    if (!info.active) {
        node.active = false;
    } else if (!node.active && top->isVisible()) {
        top->raise();
        top->activateWindow();
        node.active = true;
    }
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
    if (child.kind == WindowKind::Static && (child.style & kStaticKind) == SS_TEXT) {
        static_cast<QLabel*>(widget)->setText(QString::fromUtf8(child.text));
    } else if (child.kind == WindowKind::Button) {
        static_cast<QPushButton*>(widget)->setText(MnemonicText(child.text));
    } else if (child.kind == WindowKind::Client) {
        static_cast<ClientWidget*>(widget)->SetSurface(child.surface);
    }
    widget->setGeometry(QtRectInParent(child.rect, parentHeight));
    if (child.kind == WindowKind::Static && (child.style & kStaticKind) == SS_TEXT &&
        (child.style & DT_WORDBREAK) != 0) {
        FitLongestWord(static_cast<QLabel*>(widget));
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
        widget = new ClientWidget(child.hwnd, child.surface, top);
        break;
    case WindowKind::Static:
        switch (child.style & kStaticKind) {
        case SS_TEXT:
            widget = CreateStaticText(child, top);
            break;
        case SS_ICON: {
            auto* label = new QLabel(top);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setPixmap(IconPixmap(child.iconId));
            widget = label;
            break;
        }
        case SS_FGNDFRAME: {
            auto* frame = new QFrame(top);
            frame->setFrameStyle(QFrame::Box | QFrame::Plain);
            frame->setLineWidth(1);
            widget = frame;
            break;
        }
        default:
            assert(!"static of an unsupported kind");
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
        assert(!"a top-level kind of window as a child");
        return nullptr;
    }
    nodes_[child.hwnd] = Node{hwndTop, child.kind, widget};
    return widget;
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
    }
}

QWidget* QtHost::OwnerWindow(HWND hwndOwner) const
{
    const QWidget* widget = Widget(hwndOwner);
    return widget != nullptr ? widget->window() : nullptr;
}

// Presents the damage at once when the last presentation is a frame ago; otherwise starts the
// timer for the rest of the frame. Damage that comes meanwhile joins what waits.
void QtHost::ScheduleFlush()
{
    const auto since = std::chrono::steady_clock::now() - lastFlush_;
    if (since >= kFrame) {
        FlushDamage();
        return;
    }
    damageTimer_->start(std::chrono::ceil<std::chrono::milliseconds>(kFrame - since));
}

void QtHost::FlushDamage()
{
    std::unordered_map<HWND, RECTL> damage;
    {
        std::lock_guard lock(damageMutex_);
        damage.swap(damage_);
        damagePosted_ = false;
    }
    lastFlush_ = std::chrono::steady_clock::now();
    for (const auto& [hwnd, rcl] : damage) {
        const auto found = nodes_.find(hwnd);
        if (found != nodes_.end() && found->second.kind == WindowKind::Client) {
            static_cast<ClientWidget*>(found->second.widget)->UpdateSurfaceRect(rcl);
        }
    }
}

} // namespace pm
