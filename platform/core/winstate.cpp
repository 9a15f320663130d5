// The window tree and the message queue behind the window services: finding, adding and
// removing windows, telling the host about them, and the one queue any thread may post to.
#include "winstate.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace pm::win {

namespace {

// The queue and the set of windows that may receive posted messages, shared with other threads.
struct Queue {
    // Guards both members below, so that a window's liveness and its messages change together.
    std::mutex mutex;
    std::deque<QMSG> messages;
    // Lets a posting thread check its target without touching State, which belongs to the GUI
    // thread.
    std::set<HWND> live;
};

Queue& TheQueue()
{
    static Queue queue;
    return queue;
}

void SetLive(HWND hwnd, bool live)
{
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    if (live) {
        queue.live.insert(hwnd);
        return;
    }
    // Both erasures happen under one lock. Otherwise a post could slip in between and leave a
    // message for a window that is gone.
    queue.live.erase(hwnd);
    std::erase_if(queue.messages, [hwnd](const QMSG& qmsg) { return qmsg.hwnd == hwnd; });
}

} // namespace

State& St()
{
    static State state;
    return state;
}

// The lock covers the lookup only, so the pointer is good just until RemoveWindow frees the
// window.
Window* Find(HWND hwnd)
{
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    return table.Find<Window>(guard, hwnd);
}

Window& AddWindow(std::unique_ptr<Window> window)
{
    State& st = St();
    // The table keeps a plain pointer while State::windows owns the object. Moving the unique_ptr
    // leaves the object where it is, so the pointer stays right.
    const HWND hwnd = Handles().AddUnowned(window.get());
    window->hwnd = hwnd;
    if (window->parent == HWND_DESKTOP) {
        st.topLevels.push_back(hwnd);
    } else if (Window* parent = Find(window->parent)) {
        parent->children.push_back(hwnd);
    }
    Window& stored = *window;
    st.windows.emplace(hwnd, std::move(window));
    SetLive(hwnd, true);
    return stored;
}

HWND TopLevelOf(HWND hwnd)
{
    const Window* window = Find(hwnd);
    while (window && !IsTopLevel(*window)) {
        window = Find(window->parent);
    }
    return window ? window->hwnd : NULLHANDLE;
}

// Children are not removed with it; they would keep a parent handle that no longer resolves.
void RemoveWindow(HWND hwnd)
{
    State& st = St();
    const Window* window = Find(hwnd);
    if (!window) {
        return;
    }
    if (window->surface) {
        // Presentation spaces share the surface and may outlive the window, so the listener is cut
        // here to stop damage reports for a removed handle.
        window->surface->SetDamageListener(nullptr);
    }
    if (Window* parent = Find(window->parent)) {
        std::erase(parent->children, hwnd);
    }
    std::erase(st.topLevels, hwnd);
    if (st.active == hwnd) {
        st.active = NULLHANDLE;
    }
    SetLive(hwnd, false);
    Handles().Remove(HandleKind::Window, hwnd);
    st.windows.erase(hwnd);
}

// Depth first: a frame with children A and B, where A holds C, gives frame, A, C, B.
void CollectTree(HWND hwnd, std::vector<HWND>& out)
{
    const Window* window = Find(hwnd);
    if (!window) {
        return;
    }
    out.push_back(hwnd);
    const std::vector<HWND> children = window->children;
    for (HWND child : children) {
        CollectTree(child, out);
    }
}

bool IsTopLevel(const Window& window)
{
    return window.parent == HWND_DESKTOP;
}

// The walk ends at the desktop, for which Find returns null, so a visible top-level window counts
// as showing.
bool IsShowing(const Window& window)
{
    const Window* w = &window;
    while (w) {
        if (!w->visible) {
            return false;
        }
        w = Find(w->parent);
    }
    return true;
}

void Announce(HWND hwndTopLevel)
{
    State& st = St();
    // Inserted before the host is told, so that a NotifyChanged made during WindowCreated gets
    // through.
    st.announced.insert(hwndTopLevel);
    ActiveHost().WindowCreated(hwndTopLevel);
    std::vector<HWND> tree;
    CollectTree(hwndTopLevel, tree);
    for (HWND hwnd : tree) {
        Window* window = Find(hwnd);
        if (window->surface) {
            // The listener captures the handle, not the Window pointer. Surfaces given to windows
            // after this loop get no listener from it.
            window->surface->SetDamageListener(
                [hwnd](const HandleTable::Guard& guard, const RECTL& rcl) {
                    ActiveHost().SurfaceDamaged(guard, hwnd, rcl);
                });
        }
    }
}

void NotifyChanged(HWND hwnd)
{
    const HWND top = TopLevelOf(hwnd);
    if (St().announced.contains(top)) {
        ActiveHost().WindowChanged(top);
    }
}

// Subtract two stamps as ULONG to get an interval; that stays right across a wrap, where comparing
// them directly would not.
ULONG MessageTime()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

LONG Width(const RECTL& rcl)
{
    return rcl.xRight - rcl.xLeft;
}

// The y axis runs upward: yBottom 20 and yTop 50 give 30.
LONG Height(const RECTL& rcl)
{
    return rcl.yTop - rcl.yBottom;
}

bool PostToQueue(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Queue& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        if (hwnd != NULLHANDLE && !queue.live.contains(hwnd)) {
            return false;
        }
        queue.messages.push_back(QMSG{hwnd, msg, mp1, mp2, MessageTime(), POINTL{0, 0}});
    }
    // Called after the lock is released, so the thread it wakes can take the message without
    // waiting for this one.
    ActiveHost().Wake();
    return true;
}

bool TakeFromQueue(QMSG& qmsg)
{
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    if (queue.messages.empty()) {
        return false;
    }
    qmsg = queue.messages.front();
    queue.messages.pop_front();
    return true;
}

// The live set is kept, so existing windows can still be posted to afterwards.
void ClearQueue()
{
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    queue.messages.clear();
}

} // namespace pm::win
