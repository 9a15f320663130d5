// A window's retained pixel surface: the pixels under their lock, and the listener that hears of
// every changed rectangle. The presentation spaces that draw into it live with the graphics
// calls (gpips.cpp).
#include "surface.h"

#include <algorithm>
#include <utility>

namespace pm {

Surface::Surface(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * height_, 0)
{
}

void Surface::Resize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0);
    const int keepWidth = std::min(width, width_);
    const int keepHeight = std::min(height, height_);
    for (int y = 0; y < keepHeight; ++y) {
        const std::uint32_t* from = Row(y);
        std::copy(from, from + keepWidth, pixels.data() + static_cast<std::size_t>(y) * width);
    }
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
}

void Surface::SetDamageListener(DamageListener listener)
{
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
}

void Surface::ReportDamage(const RECTL& rcl)
{
    std::lock_guard lock(listenerMutex_);
    if (listener_) {
        listener_(rcl);
    }
}

std::uint32_t Surface::PixelAt(int x, int y)
{
    std::lock_guard lock(mutex_);
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    return Row(y)[x];
}

} // namespace pm
