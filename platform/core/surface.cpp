// A window's retained pixel surface: the pixels under the handle table's lock, and the listener
// that hears of every changed rectangle. The presentation spaces that draw into it live with the
// graphics calls (gpips.cpp).
#include "surface.h"

#include <algorithm>
#include <utility>

namespace pm {

namespace {

std::size_t PixelCount(int width, int height)
{
    // Widened before multiplying: 50000 x 50000 would overflow a 32-bit int.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

} // namespace

Surface::Surface(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(PixelCount(width_, height_), 0)
{
}

void Surface::Resize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Allocated before the lock is taken, so a failed allocation leaves the surface as it was.
    // Being declared before the guard, the vector also frees the old pixels, swapped into it
    // below, after the lock is released.
    std::vector<std::uint32_t> pixels(PixelCount(width, height), 0);
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    // A blit still held back must land in the old pixels first, or the copy below would miss it.
    table.FinishPending(guard);
    const auto keepWidth = static_cast<std::size_t>(std::min(width, width_));
    const int keepHeight = std::min(height, height_);
    // From 4x3 to 6x2, two rows of 4 pixels are kept, and row 1 moves from index 4 to 6. Row()
    // still counts with the old width_, so the members change only after the loop.
    for (int y = 0; y < keepHeight; ++y) {
        const std::uint32_t* from = Row(y);
        std::copy(from, from + keepWidth,
                  pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    }
    pixels_.swap(pixels);
    width_ = width;
    height_ = height;
}

void Surface::SetDamageListener(DamageListener listener)
{
    // Declared before the guard, so the old listener is destroyed after the lock is released.
    DamageListener previous;
    const HandleTable::Guard guard = Handles().Lock();
    previous.swap(listener_);
    listener_ = std::move(listener);
}

void Surface::ReportDamage(const RECTL& rcl)
{
    const HandleTable::Guard guard = Handles().Lock();
    ReportDamage(guard, rcl);
}

void Surface::ReportDamage(const HandleTable::Guard& guard, const RECTL& rcl)
{
    if (listener_) {
        listener_(guard, rcl);
    }
}

std::uint32_t Surface::PixelAt(int x, int y)
{
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    table.FinishPending(guard);
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    return Row(y)[x];
}

} // namespace pm
