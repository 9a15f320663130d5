// Damage to client surfaces, coalesced: it comes from any thread, is gathered per client, and is
// handed over on the GUI thread at most once a frame: the first damage after a quiet frame as soon
// as the queue's event file wakes the GUI thread, damage that keeps coming by a timer that ticks
// once a frame, so that a steady stream of damage wakes the GUI thread once a frame and nothing
// more. Damage comes under the handle table's lock, so the GUI thread is told of it through that
// event file, never through Qt.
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
    // and so is damage while stopped. Any thread; it calls nothing of Qt's.
    void Add(HWND hwndClient, const RECTL& rcl);

  private:
    void Schedule();
    void Tick();

    std::mutex mutex_;
    QObject* receiver_ = nullptr; // lives on the GUI thread; null while stopped
    int wakeFd_ = -1;             // an eventfd that the GUI thread watches while started
    // The GUI thread has been told of damage, which its timer hands over once a frame; Add tells
    // it again once a tick finds no damage.
    bool told_ = false;
    std::unordered_map<HWND, RECTL> damage_;
    // GUI thread: the timer ticks at the pace of the damage while it keeps coming, and stops at
    // the first tick without any.
    QTimer* timer_ = nullptr;
    std::chrono::steady_clock::time_point lastFlush_;
    Present present_;
};

} // namespace pm
