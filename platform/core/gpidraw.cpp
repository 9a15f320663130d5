// Drawing through a window's presentation space: lines, polylines, areas and filled rectangles,
// by the rasterizer into the window's surface.
#include "gpiobjects.h"

#include "pm/pmwin.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using pm::gpi::ChangePS;
using pm::gpi::DrawPS;
using pm::gpi::PresentationSpace;
namespace raster = pm::raster;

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

// Inside an area bracket the line only becomes an edge of the area.
LONG GpiLine(HPS hps, PPOINTL pptlEndPoint)
{
    if (pptlEndPoint == nullptr || !raster::InRange(*pptlEndPoint)) {
        return GPI_ERROR;
    }
    const bool done =
        DrawPS(hps, [&](PresentationSpace& ps, const raster::Canvas& canvas, RECTL& damage) {
            const raster::Segment segment{ps.position, *pptlEndPoint};
            ps.position = *pptlEndPoint;
            if (ps.inArea) {
                ps.area.push_back(segment);
            } else {
                damage = raster::DrawSegment(canvas, segment, ps.brush.color, ps.brush.mix, false,
                                             false);
            }
            return true;
        });
    return done ? GPI_OK : GPI_ERROR;
}

LONG GpiPolyLine(HPS hps, LONG lCount, PPOINTL aptlPoints)
{
    if (lCount < 1 || aptlPoints == nullptr) {
        return GPI_ERROR;
    }
    const auto count = static_cast<std::size_t>(lCount);
    for (std::size_t i = 0; i < count; ++i) {
        if (!raster::InRange(aptlPoints[i])) {
            return GPI_ERROR;
        }
    }
    const bool done =
        DrawPS(hps, [&](PresentationSpace& ps, const raster::Canvas& canvas, RECTL& damage) {
            const POINTL start = ps.position;
            ps.position = aptlPoints[count - 1];
            if (ps.inArea) {
                // The edges appended in one piece, each straight from the caller's points: the
                // last point carried over in a variable went through memory and made each edge
                // wait for the one before.
                const std::size_t first = ps.area.size();
                ps.area.resize(first + count);
                raster::Segment* const edges = ps.area.data() + first;
                edges[0] = raster::Segment{start, aptlPoints[0]};
                for (std::size_t i = 1; i < count; ++i) {
                    edges[i] = raster::Segment{aptlPoints[i - 1], aptlPoints[i]};
                }
                return true;
            }
            // After the first segment each one leaves out its first pixel, and a segment that
            // comes back to the start leaves out its last, so that every pixel is touched once
            // under XOR.
            POINTL from = start;
            for (std::size_t i = 0; i < count; ++i) {
                const raster::Segment segment{from, aptlPoints[i]};
                const bool later = i > 0;
                Unite(damage, raster::DrawSegment(canvas, segment, ps.brush.color, ps.brush.mix,
                                                  later, later && aptlPoints[i] == start));
                from = aptlPoints[i];
            }
            return true;
        });
    return done ? GPI_OK : GPI_ERROR;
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
    const bool done =
        DrawPS(hps, [](PresentationSpace& ps, const raster::Canvas& canvas, RECTL& damage) {
            if (!ps.inArea) {
                return false;
            }
            CloseFigure(ps);
            ps.inArea = false;
            damage = raster::FillArea(canvas, ps.area, ps.brush, ps.scratch);
            ps.area.clear();
            return true;
        });
    return done ? GPI_OK : GPI_ERROR;
}

BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor)
{
    if (prcl == nullptr) {
        return FALSE;
    }
    const RECTL rcl = *prcl;
    const bool done =
        DrawPS(hps, [&](PresentationSpace& ps, const raster::Canvas& canvas, RECTL& damage) {
            std::uint32_t rgb = 0;
            if (!pm::gpi::ResolveColor(ps, lColor, &rgb)) {
                return false;
            }
            damage = raster::FillRect(canvas, rcl, rgb);
            return true;
        });
    return done ? TRUE : FALSE;
}
