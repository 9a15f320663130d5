// Drawing through a window's presentation space: lines, polylines, areas and filled rectangles,
// by the rasterizer into the window's surface.
#include "gpiobjects.h"

#include "pm/pmwin.h"

#include <algorithm>
#include <memory>

namespace {

using pm::Surface;
using pm::gpi::ChangePS;
using pm::gpi::DrawOnSurface;
using pm::gpi::PresentationSpace;
using pm::raster::Mix;
namespace raster = pm::raster;

// What a drawing call takes from its presentation space under the handle table's lock, so that
// it draws afterwards without holding the lock: a share of the surface, which keeps the pixels
// even when the window goes meanwhile, and the colour and mix.
struct Pen {
    std::shared_ptr<Surface> surface;
    std::uint32_t color = 0;
    Mix mix = Mix::Overpaint;
};

Pen PenOf(const PresentationSpace& ps)
{
    return Pen{ps.surface, ps.brush.color, ps.brush.mix};
}

// Ends the figure being defined in an area by joining the current position to its start.
void CloseFigure(PresentationSpace& ps)
{
    if (!(ps.position == ps.figureStart)) {
        ps.area.push_back(raster::Segment{ps.position, ps.figureStart});
    }
}

void Unite(RECTL& total, const RECTL& part)
{
    if (raster::IsEmpty(part)) {
        return;
    }
    if (raster::IsEmpty(total)) {
        total = part;
        return;
    }
    total.xLeft = std::min(total.xLeft, part.xLeft);
    total.yBottom = std::min(total.yBottom, part.yBottom);
    total.xRight = std::max(total.xRight, part.xRight);
    total.yTop = std::max(total.yTop, part.yTop);
}

} // namespace

BOOL GpiMove(HPS hps, PPOINTL pptlPoint)
{
    if (pptlPoint == nullptr || !raster::InRange(*pptlPoint)) {
        return FALSE;
    }
    const bool moved = ChangePS(hps, [&](PresentationSpace& ps) {
        if (ps.inArea) {
            CloseFigure(ps);
            ps.figureStart = *pptlPoint;
        }
        ps.position = *pptlPoint;
        return true;
    });
    return moved ? TRUE : FALSE;
}

LONG GpiLine(HPS hps, PPOINTL pptlEndPoint)
{
    if (pptlEndPoint == nullptr || !raster::InRange(*pptlEndPoint)) {
        return GPI_ERROR;
    }
    raster::Segment segment{};
    Pen pen; // stays without a surface inside an area bracket: nothing is drawn then
    const bool done = ChangePS(hps, [&](PresentationSpace& ps) {
        if (ps.surface == nullptr) {
            return false;
        }
        segment = raster::Segment{ps.position, *pptlEndPoint};
        ps.position = *pptlEndPoint;
        if (ps.inArea) {
            ps.area.push_back(segment);
        } else {
            pen = PenOf(ps);
        }
        return true;
    });
    if (!done) {
        return GPI_ERROR;
    }
    if (pen.surface != nullptr) {
        DrawOnSurface(*pen.surface, [&](const raster::Canvas& canvas) {
            return raster::DrawSegment(canvas, segment, pen.color, pen.mix, false, false);
        });
    }
    return GPI_OK;
}

LONG GpiPolyLine(HPS hps, LONG lCount, PPOINTL aptlPoints)
{
    if (lCount < 1 || aptlPoints == nullptr) {
        return GPI_ERROR;
    }
    for (LONG i = 0; i < lCount; ++i) {
        if (!raster::InRange(aptlPoints[i])) {
            return GPI_ERROR;
        }
    }
    POINTL start{0, 0};
    Pen pen; // stays without a surface inside an area bracket: nothing is drawn then
    const bool done = ChangePS(hps, [&](PresentationSpace& ps) {
        if (ps.surface == nullptr) {
            return false;
        }
        start = ps.position;
        ps.position = aptlPoints[lCount - 1];
        if (!ps.inArea) {
            pen = PenOf(ps);
            return true;
        }
        POINTL from = start;
        for (LONG i = 0; i < lCount; ++i) {
            ps.area.push_back(raster::Segment{from, aptlPoints[i]});
            from = aptlPoints[i];
        }
        return true;
    });
    if (!done) {
        return GPI_ERROR;
    }
    if (pen.surface == nullptr) {
        return GPI_OK;
    }
    // After the first segment each one leaves out its first pixel, and a segment that comes
    // back to the start leaves out its last, so that every pixel is touched once under XOR.
    DrawOnSurface(*pen.surface, [&](const raster::Canvas& canvas) {
        RECTL damage = raster::kNoDamage;
        POINTL from = start;
        for (LONG i = 0; i < lCount; ++i) {
            const raster::Segment segment{from, aptlPoints[i]};
            const bool later = i > 0;
            Unite(damage, raster::DrawSegment(canvas, segment, pen.color, pen.mix, later,
                                              later && aptlPoints[i] == start));
            from = aptlPoints[i];
        }
        return damage;
    });
    return GPI_OK;
}

BOOL GpiBeginArea(HPS hps, ULONG flOptions)
{
    if (flOptions != (BA_NOBOUNDARY | BA_ALTERNATE)) {
        return FALSE;
    }
    const bool begun = ChangePS(hps, [](PresentationSpace& ps) {
        if (ps.surface == nullptr || ps.inArea) {
            return false;
        }
        ps.inArea = true;
        ps.area.clear();
        ps.figureStart = ps.position;
        return true;
    });
    return begun ? TRUE : FALSE;
}

LONG GpiEndArea(HPS hps)
{
    // The space is shared for its area and scratch, the surface for the pixels: destroying the
    // window meanwhile takes the surface from the space.
    std::shared_ptr<PresentationSpace> ps;
    std::shared_ptr<Surface> surface;
    {
        pm::HandleTable& table = pm::Handles();
        const pm::HandleTable::Guard guard = table.Lock();
        ps = table.Share<PresentationSpace>(guard, hps);
        if (ps == nullptr || ps->surface == nullptr || !ps->inArea) {
            return GPI_ERROR;
        }
        surface = ps->surface;
    }
    CloseFigure(*ps);
    ps->inArea = false;
    DrawOnSurface(*surface, [&](const raster::Canvas& canvas) {
        return raster::FillArea(canvas, ps->area, ps->brush, ps->scratch);
    });
    ps->area.clear();
    return GPI_OK;
}

BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor)
{
    if (prcl == nullptr) {
        return FALSE;
    }
    std::shared_ptr<Surface> surface;
    std::uint32_t rgb = 0;
    const bool resolved = ChangePS(hps, [&](const PresentationSpace& ps) {
        surface = ps.surface;
        return surface != nullptr && pm::gpi::ResolveColor(ps, lColor, &rgb);
    });
    if (!resolved) {
        return FALSE;
    }
    const RECTL rcl = *prcl;
    DrawOnSurface(*surface,
                  [&](const raster::Canvas& canvas) { return raster::FillRect(canvas, rcl, rgb); });
    return TRUE;
}
