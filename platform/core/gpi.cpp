// Presentation spaces, device contexts and bitmaps: one thread-safe table of handles, each
// presentation space's attributes and area bracket, and the calls that draw through a window's
// presentation space into its surface with the rasterizer.
#include "gpi_internal.h"
#include "host.h"
#include "raster.h"
#include "surface.h"

#include "pm/pmgpi.h"
#include "pm/pmwin.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pm {
namespace {

using raster::Mix;

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    HPS selectedIn = NULLHANDLE; // guarded by the table's mutex
};

struct DeviceContext {
    HWND hwnd = NULLHANDLE;      // a window's DC; NULLHANDLE for a memory DC
    HPS associated = NULLHANDLE; // guarded by the table's mutex
};

struct PresentationSpace {
    Surface* surface = nullptr; // a window's PS draws here; null for a memory PS
    HDC hdc = NULLHANDLE;       // a memory PS's device context

    // Attributes and the area bracket belong to the one thread that draws through the PS.
    POINTL position{0, 0};
    bool rgb = false;
    raster::Brush brush; // colour, background colour, mix, background mix, pattern
    bool inArea = false;
    POINTL figureStart{0, 0};
    std::vector<raster::Segment> area;
    raster::FillScratch scratch;

    // The selected bitmap; guarded by the table's mutex.
    HBITMAP hbm = NULLHANDLE;
    std::shared_ptr<const Bitmap> bitmap;
};

// Objects are shared so that a call in progress keeps its object alive while another thread
// destroys the handle.
struct HandleTable {
    std::mutex mutex;
    ULONG next = 0x00010000;
    std::unordered_map<ULONG, std::shared_ptr<PresentationSpace>> spaces;
    std::unordered_map<ULONG, std::shared_ptr<DeviceContext>> contexts;
    std::unordered_map<ULONG, std::shared_ptr<Bitmap>> bitmaps;
    std::unordered_map<HWND, HDC> windowContexts;

    // A new handle, never 0 nor HBM_ERROR; the caller holds the mutex.
    ULONG NewHandle()
    {
        while (next == NULLHANDLE || next == HBM_ERROR) {
            ++next;
        }
        return next++;
    }
};

HandleTable& Table()
{
    static HandleTable table;
    return table;
}

template <typename Map>
auto FindIn(Map& map, ULONG handle) -> typename Map::mapped_type
{
    std::lock_guard lock(Table().mutex);
    auto it = map.find(handle);
    if (it == map.end()) {
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<PresentationSpace> FindPS(HPS hps)
{
    return FindIn(Table().spaces, hps);
}

// A presentation space that draws into a window's surface, or null.
std::shared_ptr<PresentationSpace> FindWindowPS(HPS hps)
{
    std::shared_ptr<PresentationSpace> ps = FindPS(hps);
    if (ps == nullptr || ps->surface == nullptr) {
        return nullptr;
    }
    return ps;
}

std::shared_ptr<DeviceContext> FindDC(HDC hdc)
{
    return FindIn(Table().contexts, hdc);
}

// The default colour table, 0x00RRGGBB, from CLR_WHITE (-2) to CLR_PALEGRAY (15).
constexpr std::array<std::uint32_t, 18> kDefaultColors = {
    0xFFFFFF, 0x000000, 0xFFFFFF, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00,
    0x000000, 0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC,
};
constexpr std::uint32_t kDefaultForeground = kDefaultColors[CLR_NEUTRAL + 2];
constexpr std::uint32_t kDefaultBackground = kDefaultColors[CLR_BACKGROUND + 2];

// Turns a colour of the PS's current table into 0x00RRGGBB; false when it has no such colour.
bool ResolveColor(const PresentationSpace& ps, LONG color, std::uint32_t* rgb)
{
    if (ps.rgb) {
        if (color < 0 || color > 0xFFFFFF) {
            return false;
        }
        *rgb = static_cast<std::uint32_t>(color);
        return true;
    }
    if (color < CLR_WHITE || color > CLR_PALEGRAY) {
        return false;
    }
    *rgb = kDefaultColors[static_cast<std::size_t>(color + 2)];
    return true;
}

using Pattern = std::array<std::uint8_t, 8>;

// The 8 x 8 area patterns, bottom row first, most significant bit at the left. The dense ones
// thin out from DENSE1 (seven eighths set) to DENSE8 (one in sixteen).
bool FindPattern(LONG symbol, Pattern* pattern)
{
    static constexpr Pattern kSolid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr Pattern kNone = {0, 0, 0, 0, 0, 0, 0, 0};
    static constexpr std::array<Pattern, 14> kShades = {{
        {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF}, // DENSE1
        {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}, // DENSE2
        {0xAA, 0x77, 0xAA, 0xDD, 0xAA, 0x77, 0xAA, 0xDD}, // DENSE3
        {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, // DENSE4
        {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11}, // DENSE5
        {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}, // DENSE6
        {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}, // DENSE7
        {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00}, // DENSE8
        {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}, // VERT
        {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, // HORIZ
        {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // DIAG1: rising to the right
        {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11}, // DIAG2: rising, closer
        {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // DIAG3: falling to the right
        {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88}, // DIAG4: falling, closer
    }};
    if (symbol == PATSYM_DEFAULT || symbol == PATSYM_SOLID) {
        *pattern = kSolid;
    } else if (symbol >= PATSYM_DENSE1 && symbol <= PATSYM_DIAG4) {
        *pattern = kShades[static_cast<std::size_t>(symbol - PATSYM_DENSE1)];
    } else if (symbol == PATSYM_NOSHADE || symbol == PATSYM_BLANK) {
        *pattern = kNone;
    } else {
        return false;
    }
    return true;
}

// Runs draw(canvas) on the PS's surface under its lock, then reports what changed.
template <typename Draw>
void DrawOnSurface(const PresentationSpace& ps, Draw draw)
{
    Surface& surface = *ps.surface;
    RECTL damage;
    {
        std::lock_guard lock(surface.Mutex());
        const raster::Canvas canvas{surface.Row(0), surface.Width(), surface.Height()};
        damage = draw(canvas);
    }
    if (!raster::IsEmpty(damage)) {
        surface.ReportDamage(damage);
    }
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

HPS CreateWindowPS(Surface* surface)
{
    if (surface == nullptr) {
        return NULLHANDLE;
    }
    auto ps = std::make_shared<PresentationSpace>();
    ps->surface = surface;
    ps->brush.color = kDefaultForeground;
    ps->brush.backColor = kDefaultBackground;
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const HPS hps = table.NewHandle();
    table.spaces.emplace(hps, std::move(ps));
    return hps;
}

void DestroyWindowPS(HPS hps)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.spaces.find(hps);
    if (it != table.spaces.end() && it->second->surface != nullptr) {
        table.spaces.erase(it);
    }
}

Surface* SurfaceOfPS(HPS hps)
{
    std::shared_ptr<PresentationSpace> ps = FindPS(hps);
    return ps == nullptr ? nullptr : ps->surface;
}

bool IsPresentationSpace(HPS hps)
{
    return FindPS(hps) != nullptr;
}

HDC OpenWindowDC(HWND hwnd)
{
    if (hwnd == NULLHANDLE) {
        return NULLHANDLE;
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.windowContexts.find(hwnd);
    if (it != table.windowContexts.end()) {
        return it->second;
    }
    auto dc = std::make_shared<DeviceContext>();
    dc->hwnd = hwnd;
    const HDC hdc = table.NewHandle();
    table.contexts.emplace(hdc, std::move(dc));
    table.windowContexts.emplace(hwnd, hdc);
    return hdc;
}

HBITMAP CreateBitmap(int width, int height, const std::uint32_t* pixels)
{
    if (width <= 0 || height <= 0 || pixels == nullptr) {
        return NULLHANDLE;
    }
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const HBITMAP hbm = table.NewHandle();
    table.bitmaps.emplace(hbm, std::move(bitmap));
    return hbm;
}

} // namespace pm

using namespace pm;

HDC DevOpenDC(HAB, LONG lType, PCSZ, LONG, PDEVOPENDATA, HDC)
{
    if (lType != OD_MEMORY) {
        return NULLHANDLE;
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const HDC hdc = table.NewHandle();
    table.contexts.emplace(hdc, std::make_shared<DeviceContext>());
    return hdc;
}

// Returns 1 when the context is closed; 0 for an unknown one or one whose presentation space
// still exists.
HDC DevCloseDC(HDC hdc)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.contexts.find(hdc);
    if (it == table.contexts.end() || it->second->associated != NULLHANDLE) {
        return NULLHANDLE;
    }
    if (it->second->hwnd != NULLHANDLE) {
        table.windowContexts.erase(it->second->hwnd);
    }
    table.contexts.erase(it);
    return 1;
}

BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray)
{
    if (FindDC(hdc) == nullptr || alArray == nullptr || lStart != CAPS_COLORS || lCount != 1) {
        return FALSE;
    }
    alArray[0] = ActiveHost().ColorCount();
    return TRUE;
}

HPS GpiCreatePS(HAB, HDC hdc, PSIZEL, ULONG flOptions)
{
    constexpr ULONG kRequired = PU_PELS | GPIA_ASSOC;
    if ((flOptions & kRequired) != kRequired || (flOptions & ~(kRequired | GPIT_MICRO)) != 0) {
        return NULLHANDLE;
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.contexts.find(hdc);
    if (it == table.contexts.end() || it->second->hwnd != NULLHANDLE ||
        it->second->associated != NULLHANDLE) {
        return NULLHANDLE;
    }
    auto ps = std::make_shared<PresentationSpace>();
    ps->hdc = hdc;
    ps->brush.color = kDefaultForeground;
    ps->brush.backColor = kDefaultBackground;
    const HPS hps = table.NewHandle();
    it->second->associated = hps;
    table.spaces.emplace(hps, std::move(ps));
    return hps;
}

BOOL GpiDestroyPS(HPS hps)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.spaces.find(hps);
    if (it == table.spaces.end() || it->second->surface != nullptr) {
        return FALSE;
    }
    PresentationSpace& ps = *it->second;
    if (ps.hbm != NULLHANDLE) {
        auto bitmap = table.bitmaps.find(ps.hbm);
        if (bitmap != table.bitmaps.end()) {
            bitmap->second->selectedIn = NULLHANDLE;
        }
    }
    auto dc = table.contexts.find(ps.hdc);
    if (dc != table.contexts.end()) {
        dc->second->associated = NULLHANDLE;
    }
    table.spaces.erase(it);
    return TRUE;
}

BOOL GpiMove(HPS hps, PPOINTL pptlPoint)
{
    std::shared_ptr<PresentationSpace> ps = FindPS(hps);
    if (ps == nullptr || pptlPoint == nullptr || !raster::InRange(*pptlPoint)) {
        return FALSE;
    }
    if (ps->inArea) {
        CloseFigure(*ps);
        ps->figureStart = *pptlPoint;
    }
    ps->position = *pptlPoint;
    return TRUE;
}

LONG GpiLine(HPS hps, PPOINTL pptlEndPoint)
{
    std::shared_ptr<PresentationSpace> ps = FindWindowPS(hps);
    if (ps == nullptr || pptlEndPoint == nullptr || !raster::InRange(*pptlEndPoint)) {
        return GPI_ERROR;
    }
    const raster::Segment segment{ps->position, *pptlEndPoint};
    ps->position = *pptlEndPoint;
    if (ps->inArea) {
        ps->area.push_back(segment);
        return GPI_OK;
    }
    DrawOnSurface(*ps, [&](const raster::Canvas& canvas) {
        return raster::DrawSegment(canvas, segment, ps->brush.color, ps->brush.mix, false, false);
    });
    return GPI_OK;
}

LONG GpiPolyLine(HPS hps, LONG lCount, PPOINTL aptlPoints)
{
    std::shared_ptr<PresentationSpace> ps = FindWindowPS(hps);
    if (ps == nullptr || lCount < 1 || aptlPoints == nullptr) {
        return GPI_ERROR;
    }
    for (LONG i = 0; i < lCount; ++i) {
        if (!raster::InRange(aptlPoints[i])) {
            return GPI_ERROR;
        }
    }
    const POINTL start = ps->position;
    ps->position = aptlPoints[lCount - 1];
    if (ps->inArea) {
        POINTL from = start;
        for (LONG i = 0; i < lCount; ++i) {
            ps->area.push_back(raster::Segment{from, aptlPoints[i]});
            from = aptlPoints[i];
        }
        return GPI_OK;
    }
    // After the first segment each one leaves out its first pixel, and a segment that comes
    // back to the start leaves out its last, so that every pixel is touched once under XOR.
    DrawOnSurface(*ps, [&](const raster::Canvas& canvas) {
        RECTL damage = raster::kNoDamage;
        POINTL from = start;
        for (LONG i = 0; i < lCount; ++i) {
            const raster::Segment segment{from, aptlPoints[i]};
            const bool later = i > 0;
            Unite(damage, raster::DrawSegment(canvas, segment, ps->brush.color, ps->brush.mix,
                                              later, later && aptlPoints[i] == start));
            from = aptlPoints[i];
        }
        return damage;
    });
    return GPI_OK;
}

BOOL GpiSetColor(HPS hps, LONG lColor)
{
    std::shared_ptr<PresentationSpace> ps = FindPS(hps);
    std::uint32_t rgb = 0;
    if (ps == nullptr || !ResolveColor(*ps, lColor, &rgb)) {
        return FALSE;
    }
    ps->brush.color = rgb;
    return TRUE;
}

BOOL GpiSetMix(HPS hps, LONG lMixMode)
{
    std::shared_ptr<PresentationSpace> ps = FindPS(hps);
    if (ps == nullptr) {
        return FALSE;
    }
    switch (lMixMode) {
    case FM_DEFAULT:
    case FM_OVERPAINT:
        ps->brush.mix = Mix::Overpaint;
        return TRUE;
    case FM_OR:
        ps->brush.mix = Mix::Or;
        return TRUE;
    case FM_XOR:
        ps->brush.mix = Mix::Xor;
        return TRUE;
    case FM_LEAVEALONE:
        ps->brush.mix = Mix::LeaveAlone;
        return TRUE;
    case FM_AND:
        ps->brush.mix = Mix::And;
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL GpiSetBackMix(HPS hps, LONG lMixMode)
{
    std::shared_ptr<PresentationSpace> ps = FindPS(hps);
    if (ps == nullptr) {
        return FALSE;
    }
    if (lMixMode == BM_DEFAULT || lMixMode == BM_LEAVEALONE) {
        ps->brush.backOverpaint = false;
        return TRUE;
    }
    if (lMixMode == BM_OVERPAINT) {
        ps->brush.backOverpaint = true;
        return TRUE;
    }
    return FALSE;
}

BOOL GpiSetPattern(HPS hps, LONG lPatternSymbol)
{
    std::shared_ptr<PresentationSpace> ps = FindPS(hps);
    Pattern pattern{};
    if (ps == nullptr || !FindPattern(lPatternSymbol, &pattern)) {
        return FALSE;
    }
    ps->brush.pattern = pattern;
    return TRUE;
}

// Only the two switches the program makes are offered: to RGB values, and back to the default
// table (which resets the colours). Loading a table of one's own is refused.
BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                            PLONG alTable)
{
    std::shared_ptr<PresentationSpace> ps = FindPS(hps);
    if (ps == nullptr || (flOptions & ~LCOL_RESET) != 0 || lStart != 0 || lCount != 0 ||
        alTable != nullptr || (lFormat != LCOLF_RGB && lFormat != LCOLF_DEFAULT)) {
        return FALSE;
    }
    if ((flOptions & LCOL_RESET) != 0 || lFormat == LCOLF_DEFAULT) {
        ps->brush.color = kDefaultForeground;
        ps->brush.backColor = kDefaultBackground;
    }
    ps->rgb = lFormat == LCOLF_RGB;
    return TRUE;
}

BOOL GpiBeginArea(HPS hps, ULONG flOptions)
{
    std::shared_ptr<PresentationSpace> ps = FindWindowPS(hps);
    if (ps == nullptr || ps->inArea || flOptions != (BA_NOBOUNDARY | BA_ALTERNATE)) {
        return FALSE;
    }
    ps->inArea = true;
    ps->area.clear();
    ps->figureStart = ps->position;
    return TRUE;
}

LONG GpiEndArea(HPS hps)
{
    std::shared_ptr<PresentationSpace> ps = FindWindowPS(hps);
    if (ps == nullptr || !ps->inArea) {
        return GPI_ERROR;
    }
    CloseFigure(*ps);
    ps->inArea = false;
    DrawOnSurface(*ps, [&](const raster::Canvas& canvas) {
        return raster::FillArea(canvas, ps->area, ps->brush, ps->scratch);
    });
    ps->area.clear();
    return GPI_OK;
}

BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor)
{
    std::shared_ptr<PresentationSpace> ps = FindWindowPS(hps);
    std::uint32_t rgb = 0;
    if (ps == nullptr || prcl == nullptr || !ResolveColor(*ps, lColor, &rgb)) {
        return FALSE;
    }
    const RECTL rcl = *prcl;
    DrawOnSurface(*ps,
                  [&](const raster::Canvas& canvas) { return raster::FillRect(canvas, rcl, rgb); });
    return TRUE;
}

HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto space = table.spaces.find(hps);
    if (space == table.spaces.end() || space->second->surface != nullptr) {
        return HBM_ERROR;
    }
    PresentationSpace& ps = *space->second;
    std::shared_ptr<Bitmap> bitmap;
    if (hbm != NULLHANDLE) {
        auto found = table.bitmaps.find(hbm);
        if (found == table.bitmaps.end()) {
            return HBM_ERROR;
        }
        bitmap = found->second;
        if (bitmap->selectedIn != NULLHANDLE && bitmap->selectedIn != hps) {
            return HBM_ERROR;
        }
    }
    const HBITMAP previous = ps.hbm;
    if (previous != NULLHANDLE) {
        auto old = table.bitmaps.find(previous);
        if (old != table.bitmaps.end()) {
            old->second->selectedIn = NULLHANDLE;
        }
    }
    if (bitmap != nullptr) {
        bitmap->selectedIn = hps;
    }
    ps.hbm = hbm;
    ps.bitmap = std::move(bitmap);
    return previous;
}

BOOL GpiDeleteBitmap(HBITMAP hbm)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.bitmaps.find(hbm);
    if (it == table.bitmaps.end() || it->second->selectedIn != NULLHANDLE) {
        return FALSE;
    }
    table.bitmaps.erase(it);
    return TRUE;
}

// flOptions only matters when a blit stretches, which this one never does.
LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop, ULONG)
{
    std::shared_ptr<PresentationSpace> target = FindWindowPS(hpsTarget);
    std::shared_ptr<const Bitmap> bitmap;
    {
        std::lock_guard lock(Table().mutex);
        auto source = Table().spaces.find(hpsSource);
        if (source != Table().spaces.end()) {
            bitmap = source->second->bitmap;
        }
    }
    if (target == nullptr || bitmap == nullptr || lCount != 3 || aptlPoints == nullptr) {
        return GPI_ERROR;
    }
    Mix mix = Mix::Overpaint;
    if (lRop == ROP_SRCAND) {
        mix = Mix::And;
    } else if (lRop == ROP_SRCPAINT) {
        mix = Mix::Or;
    } else if (lRop != ROP_SRCCOPY) {
        return GPI_ERROR;
    }
    for (LONG i = 0; i < 3; ++i) {
        if (!raster::InRange(aptlPoints[i])) {
            return GPI_ERROR;
        }
    }
    const RECTL rect{aptlPoints[0].x, aptlPoints[0].y, aptlPoints[1].x, aptlPoints[1].y};
    if (rect.xRight < rect.xLeft || rect.yTop < rect.yBottom) {
        return GPI_ERROR;
    }
    const raster::Image image{bitmap->pixels.data(), bitmap->width, bitmap->height};
    const POINTL origin = aptlPoints[2];
    DrawOnSurface(*target, [&](const raster::Canvas& canvas) {
        return raster::Blit(canvas, rect, image, origin, mix);
    });
    return GPI_OK;
}
