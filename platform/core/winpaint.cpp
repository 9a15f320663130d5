// Painting: invalidating windows, the paint bracket and the presentation spaces and device
// context of a window. Only windows with a surface (clients of program classes) paint; the
// granularity of invalidation is the whole window.
#include "gpi_internal.h"
#include "winstate.h"

#include <algorithm>
#include <cassert>
#include <utility>

using pm::win::Find;
using pm::win::St;
using pm::win::Window;

namespace {

// A presentation space on the window's surface, remembered so that it goes with the window.
// The window is found and the space made under one lock of the handle table.
HPS NewWindowPS(HWND hwnd, bool paint)
{
    pm::HandleTable& table = pm::Handles();
    const pm::HandleTable::Guard guard = table.Lock();
    const Window* window = table.Find<Window>(guard, hwnd);
    if (!window || !window->surface) {
        return NULLHANDLE;
    }
    const HPS hps = pm::CreateWindowPS(guard, window->surface);
    if (hps != NULLHANDLE) {
        St().presentationSpaces.emplace_back(hps, pm::win::WindowPS{hwnd, paint});
    }
    return hps;
}

// Ends a presentation space of the kind given; returns the window it was for, or NULLHANDLE.
HWND EndWindowPS(HPS hps, bool paint)
{
    auto& spaces = St().presentationSpaces;
    const auto it = std::lower_bound(
        spaces.begin(), spaces.end(), hps,
        [](const std::pair<HPS, pm::win::WindowPS>& entry, HPS key) { return entry.first < key; });
    if (it == spaces.end() || it->first != hps || it->second.paint != paint) {
        return NULLHANDLE;
    }
    const HWND hwnd = it->second.hwnd;
    spaces.erase(it);
    pm::DestroyWindowPS(hps);
    return hwnd;
}

void Invalidate(HWND hwnd, bool includeChildren)
{
    Window* window = Find(hwnd);
    if (!window) {
        return;
    }
    if (window->surface) {
        window->invalid = true;
    }
    if (includeChildren) {
        for (HWND child : window->children) {
            Invalidate(child, true);
        }
    }
}

} // namespace

BOOL WinInvalidateRect(HWND hwnd, PRECTL, BOOL fIncludeChildren)
{
    if (!Find(hwnd)) {
        return FALSE;
    }
    Invalidate(hwnd, fIncludeChildren != FALSE);
    return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint)
{
    assert(hps == NULLHANDLE);
    if (hps != NULLHANDLE) {
        return NULLHANDLE;
    }
    const HPS paintPS = NewWindowPS(hwnd, true);
    if (paintPS != NULLHANDLE && prclPaint != nullptr) {
        WinQueryWindowRect(hwnd, prclPaint);
    }
    return paintPS;
}

BOOL WinEndPaint(HPS hps)
{
    const HWND hwnd = EndWindowPS(hps, true);
    if (hwnd == NULLHANDLE) {
        return FALSE;
    }
    if (Window* window = Find(hwnd)) {
        window->invalid = false;
    }
    return TRUE;
}

HPS WinGetPS(HWND hwnd)
{
    return NewWindowPS(hwnd, false);
}

BOOL WinReleasePS(HPS hps)
{
    return EndWindowPS(hps, false) != NULLHANDLE ? TRUE : FALSE;
}

HDC WinOpenWindowDC(HWND hwnd)
{
    return Find(hwnd) ? pm::OpenWindowDC(hwnd) : NULLHANDLE;
}
