// The graphics objects behind the handles, and what the graphics sources (gpi*.cpp) share:
// the default colours, the look-up of a presentation space under the handle table's lock, and
// drawing into a surface under that same lock. Private to those sources.
#pragma once

#include "handles.h"
#include "raster.h"
#include "surface.h"

#include "pm/pmgpi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pm::gpi {

struct Bitmap {
    static constexpr HandleKind kHandleKind = HandleKind::Bitmap;

    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    HPS selectedIn = NULLHANDLE; // guarded by the handle table's lock
};

struct DeviceContext {
    static constexpr HandleKind kHandleKind = HandleKind::DeviceContext;

    HWND hwnd = NULLHANDLE;      // a window's DC; NULLHANDLE for a memory DC
    HPS associated = NULLHANDLE; // guarded by the handle table's lock
};

struct PresentationSpace {
    static constexpr HandleKind kHandleKind = HandleKind::PresentationSpace;

    // A window's PS draws here and holds a share of it, so the pixels stay while the space can
    // be found under the handle table's lock; null for a memory PS.
    std::shared_ptr<Surface> surface;
    HDC hdc = NULLHANDLE; // a memory PS's device context

    // Attributes and the area bracket belong to the one thread that draws through the PS.
    POINTL position{0, 0};
    bool rgb = false;
    raster::Brush brush; // colour, background colour, mix, background mix, pattern
    bool inArea = false;
    POINTL figureStart{0, 0};
    std::vector<raster::Segment> area;
    raster::FillScratch scratch;

    // The selected bitmap, guarded by the handle table's lock; the table keeps it, as a
    // selected bitmap cannot be deleted.
    HBITMAP hbm = NULLHANDLE;
    Bitmap* bitmap = nullptr;
};

// The default colour table, 0x00RRGGBB, from CLR_WHITE (-2) to CLR_PALEGRAY (15).
inline constexpr std::array<std::uint32_t, 18> kDefaultColors = {
    0xFFFFFF, 0x000000, 0xFFFFFF, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00,
    0x000000, 0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC,
};
inline constexpr std::uint32_t kDefaultForeground = kDefaultColors[CLR_NEUTRAL + 2];
inline constexpr std::uint32_t kDefaultBackground = kDefaultColors[CLR_BACKGROUND + 2];

// Turns a colour of the PS's current table into 0x00RRGGBB; false when it has no such colour.
bool ResolveColor(const PresentationSpace& ps, LONG color, std::uint32_t* rgb);

using Pattern = std::array<std::uint8_t, 8>;
// The 8 x 8 area pattern of symbol, bottom row first, most significant bit at the left; false
// for an unknown symbol.
bool FindPattern(LONG symbol, Pattern* pattern);

// Runs change(ps) on the presentation space of hps under the handle table's lock and returns
// its result; false for a handle that is not a presentation space. Holding the lock keeps the
// space alive without taking a share of it.
template <typename Change>
bool ChangePS(HPS hps, Change change)
{
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    PresentationSpace* ps = table.Find<PresentationSpace>(guard, hps);
    return ps != nullptr && change(*ps);
}

// Draws the blit held back for the call that may follow when it draws into hps or from hbm
// (either may be NULLHANDLE), before that space or bitmap ends. The caller holds the handle
// table's lock.
void FinishHeldBlitOf(const HandleTable::Guard& guard, HPS hps, HBITMAP hbm);

// The canvas of a window's surface; the caller holds the handle table's lock.
inline raster::Canvas CanvasOf(Surface& surface)
{
    return raster::Canvas{surface.Row(0), surface.Width(), surface.Height()};
}

// Runs draw(ps, canvas, damage) on a window's presentation space hps under the one lock of the
// handle table, which also guards the surface's pixels, after any pending work (a blit held back
// for the call that may follow, which draws first), then reports the damage draw gathered,
// once for the whole call. Returns draw's result; false for a handle that is not a window's
// presentation space.
template <typename Draw>
bool DrawPS(HPS hps, Draw draw)
{
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    table.FinishPending(guard);
    PresentationSpace* ps = table.Find<PresentationSpace>(guard, hps);
    if (ps == nullptr || ps->surface == nullptr) {
        return false;
    }
    Surface& surface = *ps->surface;
    RECTL damage = raster::kNoDamage;
    if (!draw(*ps, CanvasOf(surface), damage)) {
        return false;
    }
    if (!raster::IsEmpty(damage)) {
        surface.ReportDamage(guard, damage);
    }
    return true;
}

} // namespace pm::gpi
