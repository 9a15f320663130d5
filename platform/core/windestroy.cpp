// Destroying windows: WinDestroyWindow and the tree walk behind it, which tells the host, sends
// WM_DESTROY and then ends the windows' presentation spaces and takes them out of the state.
#include "winstate.h"

#include <vector>

namespace pm::win {

namespace {

// Ends the window's presentation spaces and removes it. Drawing calls on those spaces fail from
// now on as for an unknown handle; a call already drawing finishes on its own share of the
// surface.
void FreeWindow(HWND hwnd)
{
    State& st = St();
    for (auto it = st.presentationSpaces.begin(); it != st.presentationSpaces.end();) {
        if (it->second.hwnd == hwnd) {
            DestroyWindowPS(it->first);
            it = st.presentationSpaces.erase(it);
        } else {
            ++it;
        }
    }
    RemoveWindow(hwnd);
}

} // namespace

void DestroyTree(HWND hwnd)
{
    State& st = St();
    Window* window = Find(hwnd);
    if (!window || window->destroying) {
        return;
    }
    const HWND top = TopLevelOf(hwnd);
    std::vector<HWND> tree;
    CollectTree(hwnd, tree);
    for (HWND h : tree) {
        Find(h)->destroying = true;
    }
    if (top == hwnd && st.announced.erase(hwnd) != 0) {
        ActiveHost().WindowDestroyed(hwnd);
    } else if (st.announced.contains(top)) {
        // The host may show a window with a surface inside a top-level window that stays.
        for (HWND h : tree) {
            if (Find(h)->surface) {
                ActiveHost().WindowDestroyed(h);
            }
        }
    }
    for (HWND h : tree) {
        if (Find(h)) {
            WinSendMsg(h, WM_DESTROY, MPVOID, MPVOID);
        }
    }
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        FreeWindow(*it);
    }
    if (top != hwnd) {
        NotifyChanged(top);
    }
}

void DestroyAllWindows()
{
    while (!St().topLevels.empty()) {
        DestroyTree(St().topLevels.back());
    }
}

} // namespace pm::win

BOOL WinDestroyWindow(HWND hwnd)
{
    if (!pm::win::Find(hwnd)) {
        return FALSE;
    }
    pm::win::DestroyTree(hwnd);
    return TRUE;
}
