// Damage to client surfaces, coalesced: it comes from any thread, is gathered per client, and is
// handed over on the GUI thread at most once a frame: the first damage after a quiet frame by a
// posted call, damage that keeps coming by a timer that ticks once a frame, so that a steady
// stream of damage wakes the GUI thread once a frame and nothing more.
#pragma once

#include "host.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <unordered_map>

class QObject;
class QTimer;

namespace pm {

class DamageQueue {
  public:
    using Present = std::function<void(HWND hwndClient, const RECTL& rcl)>;

    // Starts taking damage; present gets each client's union of it. GUI thread.
    void Start(Present present);
    // Drops what waits and takes no more damage until the next Start. GUI thread.
    void Stop();
    // Adds a rectangle (exclusive upper bounds) of a client's surface; an empty one is ignored,
    // and so is damage while stopped. Any thread.
    void Add(HWND hwndClient, const RECTL& rcl);

  private:
    void Schedule();
    void Tick();

    std::mutex mutex_;
    QObject* receiver_ = nullptr; // lives on the GUI thread; null while stopped
    // The GUI thread has been told that damage comes: it is presented by the timer from then on,
    // and Add posts nothing more until a frame passes without damage.
    bool awake_ = false;
    std::unordered_map<HWND, RECTL> damage_;
    // GUI thread: the timer ticks once a frame while damage keeps coming, and stops at the
    // first frame without any.
    QTimer* timer_ = nullptr;
    std::chrono::steady_clock::time_point lastFlush_;
    Present present_;
};

} // namespace pm
