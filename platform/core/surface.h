// A window's pixel surface: 32-bit 0x00RRGGBB pixels (black all zero bits, white all one
// bits), row 0 at the bottom. Drawing may come from any thread. The pixels, the size and the
// damage listener are guarded by the handle table's lock, so that a drawing call finds its
// presentation space, draws and reports what changed under the one lock it takes: the space's
// share of the surface cannot go while the lock is held, so no call copies it.
#pragma once

#include "handles.h"
#include "pm/pmtypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pm {

class Surface {
  public:
    // Runs under the handle table's lock: it must not call back into the core, nor talk to the
    // display.
    using DamageListener = std::function<void(const HandleTable::Guard&, const RECTL&)>;

    Surface(int width, int height);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Row y (0 at the bottom); the caller holds the handle table's lock, which guards the
    // pixels and the size. Under it alone, a blit held back for the call that may follow
    // (HandleTable::SetPending) may not be drawn yet: PixelAt draws it first.
    std::uint32_t* Row(int y) { return pixels_.data() + Offset(y); }
    const std::uint32_t* Row(int y) const { return pixels_.data() + Offset(y); }
    // Resizes to width x height, keeping the overlapping pixels; new pixels are black. Takes the
    // lock itself, and draws any pending work first.
    void Resize(int width, int height);

    // Called after each primitive with the rectangle it changed (exclusive upper bounds).
    void SetDamageListener(DamageListener listener);
    // Tells the listener, taking the lock.
    void ReportDamage(const RECTL& rcl);
    // The same under the lock the caller holds.
    void ReportDamage(const HandleTable::Guard& guard, const RECTL& rcl);

    // Reads one pixel, taking the lock and drawing any pending work first; outside the surface
    // yields 0.
    std::uint32_t PixelAt(int x, int y);

  private:
    std::size_t Offset(int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    }

    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
    DamageListener listener_;
};

// A presentation space drawing into a window's surface, of which it holds a share: the pixels
// stay while the space can be found. NULLHANDLE for a null surface. Any thread.
HPS CreateWindowPS(std::shared_ptr<Surface> surface);
// The same under a lock of the handle table that the caller holds.
HPS CreateWindowPS(const HandleTable::Guard& guard, std::shared_ptr<Surface> surface);
// Ends a window's presentation space; later calls on it fail as for an unknown handle.
void DestroyWindowPS(HPS hps);
// The surface a presentation space draws into, or null for a memory or unknown one.
Surface* SurfaceOfPS(HPS hps);

} // namespace pm
