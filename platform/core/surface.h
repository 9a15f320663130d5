// A window's pixel surface: 32-bit 0x00RRGGBB pixels (black all zero bits, white all one
// bits), row 0 at the bottom. Drawing may come from any thread: every primitive holds the lock
// for its own length and reports the rectangle it changed afterwards, outside the lock.
#pragma once

#include "handles.h"
#include "pm/pmtypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pm {

class Surface {
  public:
    using DamageListener = std::function<void(const RECTL&)>;

    Surface(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // The lock guards the pixels and the size.
    std::mutex& Mutex() { return mutex_; }
    // Row y (0 at the bottom); the caller holds the lock.
    std::uint32_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    const std::uint32_t* Row(int y) const
    {
        return pixels_.data() + static_cast<std::size_t>(y) * width_;
    }
    // Resizes to width x height, keeping the overlapping pixels; new pixels are black. Takes the
    // lock itself.
    void Resize(int width, int height);

    // Called after each primitive with the rectangle it changed (exclusive upper bounds).
    void SetDamageListener(DamageListener listener);
    void ReportDamage(const RECTL& rcl);

    // Reads one pixel, taking the lock; outside the surface yields 0.
    std::uint32_t PixelAt(int x, int y);

  private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
    std::mutex mutex_;
    std::mutex listenerMutex_;
    DamageListener listener_;
};

// A presentation space drawing into a window's surface, of which it holds a share: a call that
// draws keeps the pixels alive however the window goes. NULLHANDLE for a null surface. Any thread.
HPS CreateWindowPS(std::shared_ptr<Surface> surface);
// The same under a lock of the handle table that the caller holds.
HPS CreateWindowPS(const HandleTable::Guard& guard, std::shared_ptr<Surface> surface);
// Ends a window's presentation space; later calls on it fail as for an unknown handle.
void DestroyWindowPS(HPS hps);
// The surface a presentation space draws into, or null for a memory or unknown one.
Surface* SurfaceOfPS(HPS hps);

} // namespace pm
