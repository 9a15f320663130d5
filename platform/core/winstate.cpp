// The window tree and the message queue behind the window services: finding, adding and
// destroying windows, telling the host about them, and the one queue any thread may post to.
#include "winstate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace pm::win {

namespace {

// The queue and the set of windows that may receive posted messages, shared with other threads.
struct Queue {
    std::mutex mutex;
    std::deque<QMSG> messages;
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
    queue.live.erase(hwnd);
    std::erase_if(queue.messages, [hwnd](const QMSG& qmsg) { return qmsg.hwnd == hwnd; });
}

// The window and its descendants, parent before children.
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

void FreeWindow(HWND hwnd)
{
    State& st = St();
    Window* window = Find(hwnd);
    if (!window) {
        return;
    }
    for (auto it = st.presentationSpaces.begin(); it != st.presentationSpaces.end();) {
        if (it->second.hwnd == hwnd) {
            DestroyWindowPS(it->first);
            it = st.presentationSpaces.erase(it);
        } else {
            ++it;
        }
    }
    if (window->surface) {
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
    st.windows.erase(hwnd);
}

} // namespace

State& St()
{
    static State state;
    return state;
}

LHANDLE NewHandle()
{
    // Well above the reserved values HWND_DESKTOP, HWND_TOP and HWND_BOTTOM.
    static std::atomic<LHANDLE> next{0x100};
    return next++;
}

Window* Find(HWND hwnd)
{
    State& st = St();
    const auto it = st.windows.find(hwnd);
    return it == st.windows.end() ? nullptr : it->second.get();
}

Window& AddWindow(std::unique_ptr<Window> window)
{
    State& st = St();
    const HWND hwnd = window->hwnd;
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

bool IsTopLevel(const Window& window)
{
    return window.parent == HWND_DESKTOP;
}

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
    st.announced.insert(hwndTopLevel);
    ActiveHost().WindowCreated(hwndTopLevel);
    std::vector<HWND> tree;
    CollectTree(hwndTopLevel, tree);
    for (HWND hwnd : tree) {
        Window* window = Find(hwnd);
        if (window->surface) {
            window->surface->SetDamageListener(
                [hwnd](const RECTL& rcl) { ActiveHost().SurfaceDamaged(hwnd, rcl); });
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

ULONG MessageTime()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

LONG Width(const RECTL& rcl)
{
    return rcl.xRight - rcl.xLeft;
}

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

void ClearQueue()
{
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    queue.messages.clear();
}

} // namespace pm::win
