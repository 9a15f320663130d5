// Window classes, the standard frame window with its controls and client, and the calls that
// move, size, show, name, find, measure and destroy windows. The frame has no border: the menu
// bar sits at its top and the client fills the rest; the title bar is the desktop's decoration,
// outside the frame, so its control is 0 rows high.
#include "winmenu.h"
#include "winstate.h"

#include <algorithm>
#include <cassert>
#include <utility>

using pm::win::Find;
using pm::win::St;
using pm::win::Window;

namespace {

// Checked in debug builds only.
[[maybe_unused]] constexpr ULONG kSupportedFrameFlags =
    FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST | FCF_ICON;
// Bits outside this set have no effect in a release build, since WinSetWindowPos tests only these
// six.
[[maybe_unused]] constexpr ULONG kSupportedPosFlags =
    SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_HIDE | SWP_ACTIVATE;

// The window has no place in the tree yet: AddWindow takes it over, and callers read the handle
// from the window it returns.
std::unique_ptr<Window> MakeWindow(pm::WindowKind kind, HWND parent, ULONG id)
{
    auto window = std::make_unique<Window>();
    window->parent = parent;
    window->kind = kind;
    window->id = id;
    // A default that the menu and the client replace before they are added; the frame and the
    // title bar keep it.
    window->proc = WinDefWindowProc;
    // Children show with their parent; top-level windows start hidden.
    window->visible = parent != HWND_DESKTOP;
    return window;
}

// Moves a window within its parent; a change of size resizes a client's surface, sends it
// WM_SIZE and, for CS_SIZEREDRAW classes, invalidates it, and lays out a frame's controls.
void SetWindowRect(HWND hwnd, const RECTL& rcl);

// Works in two passes, because the client's height depends on the menu's wherever the menu stands
// among the children. The origin is the lower left corner: in a frame of 400 by 300 with a menu
// bar of 20, the menu gets 0,280 to 400,300 and the client 0,0 to 400,280.
void LayOutFrame(const Window& frame)
{
    const LONG width = pm::win::Width(frame.rect);
    const LONG height = pm::win::Height(frame.rect);
    LONG menuHeight = 0;
    for (HWND child : frame.children) {
        // The result of Find is used unchecked: children must hold only live handles.
        if (Find(child)->kind == pm::WindowKind::Menu) {
            // Held within the frame, so the client's height cannot go negative: a bar of 20 in a
            // frame 10 high becomes 10 and leaves the client 0.
            menuHeight = std::clamp(pm::ActiveHost().MenuBarHeight(), 0, height);
        }
    }
    // A copy, because resizing the client sends WM_SIZE, whose handler may destroy windows and
    // change the frame's own list. From here on the frame itself is not touched, as it may be gone
    // too.
    const std::vector<HWND> children = frame.children;
    for (HWND child : children) {
        const Window* control = Find(child);
        // Destroyed by a handler earlier in this loop.
        if (!control) {
            continue;
        }
        switch (control->kind) {
        case pm::WindowKind::TitleBar:
            SetWindowRect(child, RECTL{0, height, width, height});
            break;
        case pm::WindowKind::Menu:
            SetWindowRect(child, RECTL{0, height - menuHeight, width, height});
            break;
        case pm::WindowKind::Client:
            SetWindowRect(child, RECTL{0, 0, width, height - menuHeight});
            break;
        default:
            break;
        }
    }
}

// Expects a live handle. It calls itself through LayOutFrame for a frame's controls, and the
// window may no longer exist when it returns, so callers must look it up again.
void SetWindowRect(HWND hwnd, const RECTL& rcl)
{
    Window* window = Find(hwnd);
    const LONG oldWidth = pm::win::Width(window->rect);
    const LONG oldHeight = pm::win::Height(window->rect);
    // Stored before anything is sent, so a WM_SIZE handler that asks for the window's size gets
    // the new one.
    window->rect = rcl;
    const LONG width = pm::win::Width(rcl);
    const LONG height = pm::win::Height(rcl);
    // A plain move ends here. Children's rectangles are relative to the parent, so they need no
    // new layout.
    if (width == oldWidth && height == oldHeight) {
        return;
    }
    if (window->kind == pm::WindowKind::Frame) {
        LayOutFrame(*window);
        return;
    }
    if (window->surface) {
        // One surface pixel covers zoom by zoom window pixels, and a remainder is dropped: 645
        // wide at zoom 2 gives 322.
        window->surface->Resize(width / window->zoom, height / window->zoom);
        if (window->classStyle & CS_SIZEREDRAW) {
            window->invalid = true;
        }
        // Sent last, because the handler may destroy the window and leave the pointer dangling.
        // The old size goes first, then the new one, both taken from the rectangle and not from
        // the surface.
        WinSendMsg(hwnd, WM_SIZE,
                   MPFROM2SHORT(static_cast<USHORT>(oldWidth), static_cast<USHORT>(oldHeight)),
                   MPFROM2SHORT(static_cast<USHORT>(width), static_cast<USHORT>(height)));
    }
}

// A window shown: every window of its tree that paints needs painting.
void InvalidateShown(HWND hwnd)
{
    Window* window = Find(hwnd);
    if (!window) {
        return;
    }
    if (window->surface) {
        window->invalid = true;
    }
    // No message is sent on the way, so the list can be walked without a copy, unlike in
    // LayOutFrame.
    for (HWND child : window->children) {
        InvalidateShown(child);
    }
}

// Places a top-level window in the stacking order: on top, at the bottom, or just below
// hwndInsertBehind.
void Restack(HWND hwnd, HWND hwndInsertBehind)
{
    // The order runs from bottom to top, the last entry being the topmost window.
    std::vector<HWND>& order = St().topLevels;
    if (hwndInsertBehind == HWND_TOP) {
        std::erase(order, hwnd);
        order.push_back(hwnd);
        return;
    }
    if (hwndInsertBehind == HWND_BOTTOM) {
        std::erase(order, hwnd);
        order.insert(order.begin(), hwnd);
        return;
    }
    // Tested before anything is erased, so a refused request leaves the order as it was. Otherwise
    // the search below would yield the end, and the window would land on top.
    const bool known = std::find(order.begin(), order.end(), hwndInsertBehind) != order.end();
    assert(known && hwndInsertBehind != hwnd);
    if (!known || hwndInsertBehind == hwnd) {
        return;
    }
    std::erase(order, hwnd);
    // Searched for again, since the erase shifts entries. With A, B, C from the bottom up, putting
    // C behind B gives A, C, B.
    order.insert(std::find(order.begin(), order.end(), hwndInsertBehind), hwnd);
}

} // namespace

BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG)
{
    pm::win::State& st = St();
    if (st.hab == NULLHANDLE || hab != st.hab || pszClassName == nullptr || pfnWndProc == nullptr) {
        return FALSE;
    }
    // Registering a name again replaces its entry. Existing clients are unaffected, because they
    // hold their own copy of the procedure and style.
    st.classes[pszClassName] = pm::win::WindowClass{pfnWndProc, flStyle};
    return TRUE;
}

// Checks the class and loads the menu first, then adds the frame, its controls and the client, and
// announces the frame only after the client has accepted WM_CREATE.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient)
{
    const ULONG flags = pflCreateFlags ? *pflCreateFlags : 0;
    assert(hwndParent == HWND_DESKTOP && hmod == NULLHANDLE);
    assert((flags & ~kSupportedFrameFlags) == 0);
    if (St().hab == NULLHANDLE || hwndParent != HWND_DESKTOP || hmod != NULLHANDLE) {
        return NULLHANDLE;
    }
    // Without a class name the frame is made with no client, and no WM_CREATE is sent.
    const pm::win::WindowClass* windowClass = nullptr;
    if (pszClientClass != nullptr) {
        const auto it = St().classes.find(pszClientClass);
        if (it == St().classes.end()) {
            return NULLHANDLE;
        }
        windowClass = &it->second;
    }
    std::vector<pm::MenuItem> menu;
    // Loaded before any window exists, so a failure here leaves nothing to undo.
    if ((flags & FCF_MENU) && !pm::win::LoadMenu(idResources, menu)) {
        return NULLHANDLE;
    }

    // The one resource id serves as the frame's id, the menu to load and, with FCF_ICON, the icon.
    auto frameWindow = MakeWindow(pm::WindowKind::Frame, HWND_DESKTOP, idResources);
    frameWindow->style = flStyle;
    frameWindow->frameFlags = flags;
    frameWindow->text = pszTitle ? pszTitle : "";
    frameWindow->visible = (flStyle & WS_VISIBLE) != 0;
    frameWindow->iconId = (flags & FCF_ICON) ? idResources : 0;
    const HWND frame = pm::win::AddWindow(std::move(frameWindow)).hwnd;

    if (flags & FCF_TITLEBAR) {
        pm::win::AddWindow(MakeWindow(pm::WindowKind::TitleBar, frame, FID_TITLEBAR));
    }
    if (flags & FCF_MENU) {
        auto menuWindow = MakeWindow(pm::WindowKind::Menu, frame, FID_MENU);
        menuWindow->proc = pm::win::MenuProc;
        menuWindow->menu = std::move(menu);
        pm::win::AddWindow(std::move(menuWindow));
    }
    HWND client = NULLHANDLE;
    if (windowClass) {
        auto clientWindow = MakeWindow(pm::WindowKind::Client, frame, FID_CLIENT);
        clientWindow->style = flClientStyle;
        clientWindow->classStyle = windowClass->style;
        clientWindow->proc = windowClass->proc;
        // Starts with no pixels; SetWindowRect gives it its size when the client's rectangle
        // changes.
        clientWindow->surface = std::make_shared<pm::Surface>(0, 0);
        clientWindow->invalid = true;
        client = pm::win::AddWindow(std::move(clientWindow)).hwnd;
        // Creation is refused when WM_CREATE answers non-zero.
        const MRESULT refused = WinSendMsg(client, WM_CREATE, MPVOID, MPVOID);
        // The handler may have destroyed the client or the whole frame while still answering 0, so
        // both are looked up again.
        if (refused != 0 || !Find(frame) || !Find(client)) {
            pm::win::DestroyTree(frame);
            return NULLHANDLE;
        }
    }
    pm::win::Announce(frame);
    // Reached only on success: a failed call leaves the caller's variable as it was.
    if (phwndClient) {
        *phwndClient = client;
    }
    return frame;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText)
{
    Window* window = Find(hwnd);
    if (!window) {
        return FALSE;
    }
    window->text = pszText ? pszText : "";
    pm::win::NotifyChanged(hwnd);
    return TRUE;
}

BOOL WinSetWindowEdited(HWND hwnd, BOOL fEdited)
{
    Window* window = Find(hwnd);
    if (!window) {
        return FALSE;
    }
    // Any non-zero value counts as edited.
    window->edited = fEdited != FALSE;
    pm::win::NotifyChanged(hwnd);
    return TRUE;
}

BOOL WinSetFocusOutline(HWND hwnd, const POINTL* aptl, LONG cptl)
{
    Window* window = Find(hwnd);
    if (!window || window->kind != pm::WindowKind::Client || cptl < 0 ||
        (cptl > 0 && aptl == nullptr)) {
        return FALSE;
    }
    // A count of 0 clears the outline, and the pointer may then be null.
    window->focusOutline.assign(aptl, aptl + cptl);
    pm::win::NotifyChanged(hwnd);
    return TRUE;
}

BOOL WinSetWindowZoom(HWND hwnd, LONG lZoom)
{
    Window* window = Find(hwnd);
    // The lower bound matters beyond this call: SetWindowRect and InputMouse divide by the zoom.
    if (!window || !window->surface || lZoom < 1 || lZoom > MAX_WINDOW_ZOOM) {
        return FALSE;
    }
    window->zoom = lZoom;
    pm::win::NotifyChanged(hwnd);
    return TRUE;
}

// The table is built aside and put in place only when each cell has passed, so a refused call
// keeps the former one. The focus is an index into the cells, or -1 for none, which is the only
// value accepted with no cells.
BOOL WinSetAccessibleTable(HWND hwnd, PCSZ pszName, LONG cRows, LONG cColumns,
                           const ACCESSCELL* acell, LONG ccell, LONG iFocus)
{
    Window* window = Find(hwnd);
    if (!window || window->kind != pm::WindowKind::Client || cRows < 0 || cColumns < 0 ||
        ccell < 0 || (ccell > 0 && acell == nullptr) || iFocus < -1 || iFocus >= ccell) {
        return FALSE;
    }
    pm::AccessibleTable table;
    table.name = pszName ? pszName : "";
    table.rows = cRows;
    table.columns = cColumns;
    table.focus = iFocus;
    for (LONG i = 0; i < ccell; i++) {
        const ACCESSCELL& cell = acell[i];
        // Rows and columns count from 0: with 3 rows, row 3 is refused.
        if (cell.iRow < 0 || cell.iRow >= cRows || cell.iColumn < 0 || cell.iColumn >= cColumns) {
            return FALSE;
        }
        table.cells.push_back(pm::AccessibleCell{cell.iRow, cell.iColumn, cell.rcl,
                                                 cell.pszName ? cell.pszName : "",
                                                 cell.pszDescription ? cell.pszDescription : ""});
    }
    // An equal table is not announced again, so a program may pass it repeatedly without causing
    // notifications.
    if (table != window->accessible) {
        window->accessible = std::move(table);
        pm::win::NotifyChanged(hwnd);
    }
    return TRUE;
}

LONG WinQueryWindowZoom(HWND hwnd)
{
    const Window* window = Find(hwnd);
    // 0 means an unknown window or one without a surface; WinSetWindowZoom never stores it.
    return window && window->surface ? window->zoom : 0;
}

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl)
{
    assert((fl & ~kSupportedPosFlags) == 0);
    Window* window = Find(hwnd);
    if (!window || ((fl & SWP_SIZE) && (cx < 0 || cy < 0))) {
        return FALSE;
    }
    RECTL rcl = window->rect;
    if (fl & SWP_MOVE) {
        // The move keeps the size and comes first, so the new size is measured from the new lower
        // left corner. A window at 10,10 to 110,60 moved to 50,40 becomes 50,40 to 150,90; sized
        // to 200 by 100 as well, it ends at 250,140.
        rcl = RECTL{x, y, x + pm::win::Width(rcl), y + pm::win::Height(rcl)};
    }
    if (fl & SWP_SIZE) {
        rcl.xRight = rcl.xLeft + cx;
        rcl.yTop = rcl.yBottom + cy;
    }
    SetWindowRect(hwnd, rcl);
    // WM_SIZE may have destroyed it.
    window = Find(hwnd);
    if (!window) {
        // The request was carried out as far as it could be, so this is no failure.
        return TRUE;
    }
    // Showing a window that is already visible does not make it paint again.
    if ((fl & SWP_SHOW) && !window->visible) {
        window->visible = true;
        InvalidateShown(hwnd);
    }
    // Comes after the show, so with both flags the window ends up hidden.
    if (fl & SWP_HIDE) {
        window->visible = false;
    }
    // Children have no place in the stacking order and cannot be active, so both flags are ignored
    // for them.
    if (pm::win::IsTopLevel(*window)) {
        if (fl & SWP_ZORDER) {
            Restack(hwnd, hwndInsertBehind);
        }
        if (fl & SWP_ACTIVATE) {
            St().active = hwnd;
            // Activation comes second and raises the window, overriding a place that SWP_ZORDER
            // has just given it.
            Restack(hwnd, HWND_TOP);
        }
    }
    pm::win::NotifyChanged(hwnd);
    return TRUE;
}

// Looks at direct children only and returns the first match in the order of the list.
HWND WinWindowFromID(HWND hwndParent, ULONG id)
{
    const Window* parent = Find(hwndParent);
    if (!parent) {
        return NULLHANDLE;
    }
    for (HWND child : parent->children) {
        if (Find(child)->id == id) {
            return child;
        }
    }
    return NULLHANDLE;
}

// The answer is in the window's own coordinates, always starting at 0,0: a window at 50,40 to
// 250,140 gives 0,0 to 200,100. WinQueryWindowPos tells where it stands.
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest)
{
    if (prclDest == nullptr) {
        return FALSE;
    }
    if (hwnd == HWND_DESKTOP) {
        const SIZEL size = pm::ActiveHost().DesktopSize();
        *prclDest = RECTL{0, 0, size.cx, size.cy};
        return TRUE;
    }
    const Window* window = Find(hwnd);
    if (!window) {
        return FALSE;
    }
    *prclDest = RECTL{0, 0, pm::win::Width(window->rect), pm::win::Height(window->rect)};
    return TRUE;
}

// Reports the window's own visible flag, whatever its parent's, and the position within the
// parent. The place in the stacking order is not reported: that field is NULLHANDLE.
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp)
{
    const Window* window = Find(hwnd);
    if (!window || pswp == nullptr) {
        return FALSE;
    }
    *pswp = SWP{window->visible ? SWP_SHOW : SWP_HIDE,
                pm::win::Height(window->rect),
                pm::win::Width(window->rect),
                window->rect.yBottom,
                window->rect.xLeft,
                NULLHANDLE,
                hwnd};
    return TRUE;
}

namespace pm {

// A snapshot of the window; its hwnd is NULLHANDLE for an unknown handle.
WindowInfo QueryWindow(HWND hwnd)
{
    WindowInfo info;
    const win::Window* window = Find(hwnd);
    if (!window) {
        return info;
    }
    info.hwnd = window->hwnd;
    info.parent = window->parent;
    info.owner = window->owner;
    info.kind = window->kind;
    info.id = window->id;
    info.style = window->style;
    info.frameFlags = window->frameFlags;
    info.text = window->text;
    info.edited = window->edited;
    info.rect = window->rect;
    info.visible = window->visible;
    info.modal = window->modal;
    // Activity is one handle in the shared state, not a flag in each window, so at most one window
    // has it.
    info.active = St().active == hwnd;
    info.iconId = window->iconId;
    info.surface = window->surface;
    info.zoom = window->zoom;
    info.menu = window->menu;
    info.children = window->children;
    info.focusOutline = window->focusOutline;
    info.accessible = window->accessible;
    return info;
}

// Returns a copy, bottom window first, so a caller such as InputSaveApplication can send messages
// while walking it. Handles in it may die meanwhile and need a fresh Find.
std::vector<HWND> TopLevelWindows()
{
    return St().topLevels;
}

} // namespace pm
