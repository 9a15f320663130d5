// X window manager hints. Qt asks for no decorations at all for a window with a title bar and no
// buttons, which window managers take as "decorate as usual" and give it every button; the
// hints are written here from the frame flags instead. The task bar's skip is a window state,
// which Qt keeps when it adds its own states at the next show.
#include "qtx11.h"

#include "pm/pmwin.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pm {

namespace {

// The Motif window manager hints, as window managers read them.
constexpr std::uint32_t kHintsFunctions = 1;
constexpr std::uint32_t kHintsDecorations = 2;
constexpr std::uint32_t kFunctionMove = 4;
constexpr std::uint32_t kFunctionMinimize = 8;
constexpr std::uint32_t kFunctionMaximize = 16;
constexpr std::uint32_t kFunctionClose = 32;
constexpr std::uint32_t kDecorBorder = 2;
constexpr std::uint32_t kDecorTitle = 8;
constexpr std::uint32_t kDecorMenu = 16;
constexpr std::uint32_t kDecorMinimize = 32;
constexpr std::uint32_t kDecorMaximize = 64;

// The atoms the hints are written with, interned once per process: every request goes out
// before the first reply is awaited, so that they cost one round trip to the server together.
struct Atoms {
    xcb_atom_t motifHints = XCB_ATOM_NONE;
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar = XCB_ATOM_NONE;
};

const Atoms& InternedAtoms(xcb_connection_t* connection)
{
    static const Atoms atoms = [connection] {
        constexpr std::array<const char*, 3> kNames = {"_MOTIF_WM_HINTS", "_NET_WM_STATE",
                                                       "_NET_WM_STATE_SKIP_TASKBAR"};
        std::array<xcb_intern_atom_cookie_t, kNames.size()> cookies{};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            cookies[i] = xcb_intern_atom(
                connection, 0, static_cast<std::uint16_t>(std::strlen(kNames[i])), kNames[i]);
        }
        std::array<xcb_atom_t, kNames.size()> interned{XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            if (reply != nullptr) {
                interned[i] = reply->atom;
            }
            std::free(reply);
        }
        return Atoms{interned[0], interned[1], interned[2]};
    }();
    return atoms;
}

// Flags, functions, decorations, input mode, status. The size is the program's to fix, so the
// window manager gets no resize.
std::array<std::uint32_t, 5> MotifHints(ULONG frameFlags)
{
    std::uint32_t functions = kFunctionMove;
    std::uint32_t decorations = kDecorBorder;
    if (frameFlags & FCF_TITLEBAR) {
        decorations |= kDecorTitle;
    }
    if (frameFlags & FCF_SYSMENU) {
        functions |= kFunctionClose;
        decorations |= kDecorMenu;
    }
    if (frameFlags & FCF_MINBUTTON) {
        functions |= kFunctionMinimize;
        decorations |= kDecorMinimize;
    }
    if (frameFlags & FCF_MAXBUTTON) {
        functions |= kFunctionMaximize;
        decorations |= kDecorMaximize;
    }
    return {kHintsFunctions | kHintsDecorations, functions, decorations, 0, 0};
}

// Adds the state to the window's _NET_WM_STATE, which a window manager reads when it maps the
// window.
void AddState(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
              xcb_atom_t state)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::vector<xcb_atom_t> states;
    if (reply != nullptr && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        states.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    if (std::find(states.begin(), states.end(), state) != states.end()) {
        return;
    }
    states.push_back(state);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
}

// The connection to the X server, or null on another display. Other platforms (offscreen among
// them) may answer for X too, without a connection.
xcb_connection_t* XConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace

void SetWindowManagerHints(const QWindow& window, ULONG frameFlags)
{
    xcb_connection_t* connection = XConnection();
    if (connection == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    const Atoms& atoms = InternedAtoms(connection);
    const std::array<std::uint32_t, 5> hints = MotifHints(frameFlags);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atoms.motifHints, atoms.motifHints,
                        32, static_cast<std::uint32_t>(hints.size()), hints.data());
    if ((frameFlags & FCF_TASKLIST) == 0) {
        AddState(connection, id, atoms.state, atoms.skipTaskbar);
    }
    xcb_flush(connection);
}

bool IsViewable(const QWindow& window)
{
    xcb_connection_t* connection = XConnection();
    if (connection == nullptr) {
        return true;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, id), nullptr);
    const bool viewable = reply == nullptr || reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

} // namespace pm
