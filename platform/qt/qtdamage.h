// Damage to client surfaces, coalesced: it comes from any thread, is gathered per client, and is
// handed over on the GUI thread by one posted call at a time, at most once a frame.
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
    void Flush();

    std::mutex mutex_;
    QObject* receiver_ = nullptr; // lives on the GUI thread; null while stopped
    bool posted_ = false;
    std::unordered_map<HWND, RECTL> damage_;
    // GUI thread: the timer holds back damage that comes sooner than a frame after the last
    // presentation, and runs only while damage waits.
    QTimer* timer_ = nullptr;
    std::chrono::steady_clock::time_point lastFlush_;
    Present present_;
};

} // namespace pm
