// Presentation spaces, device contexts and bitmaps: one thread-safe table of handles, each
// presentation space's attributes and area bracket, and the calls that draw through a window's
// presentation space into its surface with the rasterizer.
#include "gpi_internal.h"
#include "gpifaults.h"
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
#include <utility>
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

// The objects of one kind, sorted by handle. Handles only grow, so a new one goes at the end
// and a lookup is a binary search over the few live objects; once the vector has grown, adding
// and removing allocate nothing. The caller holds the table's mutex.
template <typename T>
class HandleMap {
  public:
    using Entry = std::pair<ULONG, std::shared_ptr<T>>;

    // Returns the object of handle, or null; it stays valid while the caller holds the mutex.
    T* Find(ULONG handle) const
    {
        const std::size_t i = IndexOf(handle);
        return i < entries_.size() ? entries_[i].second.get() : nullptr;
    }
    // Returns a share of the object of handle, which keeps it alive after the mutex is released,
    // or null.
    std::shared_ptr<T> Share(ULONG handle) const
    {
        const std::size_t i = IndexOf(handle);
        return i < entries_.size() ? entries_[i].second : nullptr;
    }
    // Adds object under handle, which is not in the map.
    void Add(ULONG handle, std::shared_ptr<T> object)
    {
        const auto it =
            std::upper_bound(entries_.begin(), entries_.end(), handle,
                             [](ULONG key, const Entry& entry) { return key < entry.first; });
        entries_.emplace(it, handle, std::move(object));
    }
    // Removes handle; returns its object, or null when the map has no such handle.
    std::shared_ptr<T> Remove(ULONG handle)
    {
        const std::size_t i = IndexOf(handle);
        if (i == entries_.size()) {
            return nullptr;
        }
        std::shared_ptr<T> object = std::move(entries_[i].second);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        return object;
    }

  private:
    // The index of handle's entry, or the size when the map has no such handle.
    std::size_t IndexOf(ULONG handle) const
    {
        const auto it =
            std::lower_bound(entries_.begin(), entries_.end(), handle,
                             [](const Entry& entry, ULONG key) { return entry.first < key; });
        if (it == entries_.end() || it->first != handle) {
            return entries_.size();
        }
        return static_cast<std::size_t>(it - entries_.begin());
    }

    std::vector<Entry> entries_;
};

// Objects are shared so that a call in progress keeps its object alive while another thread
// destroys the handle.
struct HandleTable {
    std::mutex mutex;
    ULONG next = 0x00010000;
    HandleMap<PresentationSpace> spaces;
    HandleMap<DeviceContext> contexts;
    HandleMap<Bitmap> bitmaps;
    std::unordered_map<HWND, HDC> windowContexts;
    // Presentation spaces come and go, a window's for every picture drawn: destroyed ones wait
    // here to be used again instead of being freed.
    std::vector<std::shared_ptr<PresentationSpace>> spare;

    // A new handle, never 0 nor HBM_ERROR; the caller holds the mutex.
    ULONG NewHandle()
    {
        while (next == NULLHANDLE || next == HBM_ERROR) {
            ++next;
        }
        return next++;
    }
};

// How many destroyed presentation spaces are kept for use again.
constexpr std::size_t kSpareSpaces = 8;

HandleTable& Table()
{
    static HandleTable table;
    return table;
}

// A presentation space that draws into a window's surface, shared, or null.
std::shared_ptr<PresentationSpace> FindWindowPS(HPS hps)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    std::shared_ptr<PresentationSpace> ps = table.spaces.Share(hps);
    if (ps == nullptr || ps->surface == nullptr) {
        return nullptr;
    }
    return ps;
}

// Runs change(ps) on the presentation space of hps under the table's mutex and returns its
// result; false for an unknown handle. Holding the mutex keeps the space alive without taking a
// share of it; what is done this way is short: attributes read or set, a segment recorded.
template <typename Change>
bool ChangePS(HPS hps, Change change)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    PresentationSpace* ps = table.spaces.Find(hps);
    return ps != nullptr && change(*ps);
}

// A fresh presentation space: a spare one that no call still holds, or a new one. The caller
// holds the table's mutex.
std::shared_ptr<PresentationSpace> NewPS(HandleTable& table)
{
    for (auto it = table.spare.begin(); it != table.spare.end(); ++it) {
        // Only the spare list can hand out a share of a spare space, so a count of one stays one.
        if (it->use_count() == 1) {
            std::shared_ptr<PresentationSpace> ps = std::move(*it);
            table.spare.erase(it);
            *ps = PresentationSpace{};
            return ps;
        }
    }
    return std::make_shared<PresentationSpace>();
}

// Keeps a destroyed presentation space for use again, while there is room. The caller holds the
// table's mutex.
void RecyclePS(HandleTable& table, std::shared_ptr<PresentationSpace> ps)
{
    // The selected bitmap goes now, not when the space is used again.
    ps->hbm = NULLHANDLE;
    ps->bitmap.reset();
    if (table.spare.size() < kSpareSpaces) {
        table.spare.push_back(std::move(ps));
    }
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
    const LONG index = color - CLR_WHITE;
    *rgb = kDefaultColors[static_cast<std::size_t>(index)];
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

// Runs draw(canvas) on the surface under its lock, then reports what changed.
template <typename Draw>
void DrawOnSurface(Surface& surface, Draw draw)
{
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

// What a drawing call takes from its presentation space under the table's mutex, so that it
// draws afterwards without holding the space: the surface (a window's, which outlives its
// presentation spaces) and the colour and mix.
struct Pen {
    Surface* surface = nullptr;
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

HPS CreateWindowPS(Surface* surface)
{
    if (surface == nullptr) {
        return NULLHANDLE;
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    std::shared_ptr<PresentationSpace> ps = NewPS(table);
    ps->surface = surface;
    ps->brush.color = kDefaultForeground;
    ps->brush.backColor = kDefaultBackground;
    const HPS hps = table.NewHandle();
    table.spaces.Add(hps, std::move(ps));
    return hps;
}

void DestroyWindowPS(HPS hps)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const PresentationSpace* ps = table.spaces.Find(hps);
    if (ps != nullptr && ps->surface != nullptr) {
        RecyclePS(table, table.spaces.Remove(hps));
    }
}

Surface* SurfaceOfPS(HPS hps)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const PresentationSpace* ps = table.spaces.Find(hps);
    return ps == nullptr ? nullptr : ps->surface;
}

bool IsPresentationSpace(HPS hps)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    return table.spaces.Find(hps) != nullptr;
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
    table.contexts.Add(hdc, std::move(dc));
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
    table.bitmaps.Add(hbm, std::move(bitmap));
    return hbm;
}

} // namespace pm

using namespace pm;

HDC DevOpenDC(HAB, LONG lType, PCSZ, LONG, PDEVOPENDATA, HDC)
{
    if (lType != OD_MEMORY || !gpi::CallAllowed(gpi::GpiStep::OpenDC, NULLHANDLE, 0)) {
        return NULLHANDLE;
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const HDC hdc = table.NewHandle();
    table.contexts.Add(hdc, std::make_shared<DeviceContext>());
    return hdc;
}

// Returns 1 when the context is closed; 0 for an unknown one or one whose presentation space
// still exists.
HDC DevCloseDC(HDC hdc)
{
    if (!gpi::CallAllowed(gpi::GpiStep::CloseDC, hdc, 0)) {
        return NULLHANDLE;
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const DeviceContext* dc = table.contexts.Find(hdc);
    if (dc == nullptr || dc->associated != NULLHANDLE) {
        return NULLHANDLE;
    }
    if (dc->hwnd != NULLHANDLE) {
        table.windowContexts.erase(dc->hwnd);
    }
    table.contexts.Remove(hdc);
    return 1;
}

BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray)
{
    if (alArray == nullptr || lStart != CAPS_COLORS || lCount != 1) {
        return FALSE;
    }
    {
        HandleTable& table = Table();
        std::lock_guard lock(table.mutex);
        if (table.contexts.Find(hdc) == nullptr) {
            return FALSE;
        }
    }
    alArray[0] = ActiveHost().ColorCount();
    return TRUE;
}

HPS GpiCreatePS(HAB, HDC hdc, PSIZEL, ULONG flOptions)
{
    constexpr ULONG kRequired = PU_PELS | GPIA_ASSOC;
    if ((flOptions & kRequired) != kRequired || (flOptions & ~(kRequired | GPIT_MICRO)) != 0 ||
        !gpi::CallAllowed(gpi::GpiStep::CreatePS, hdc, 0)) {
        return NULLHANDLE;
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    DeviceContext* dc = table.contexts.Find(hdc);
    if (dc == nullptr || dc->hwnd != NULLHANDLE || dc->associated != NULLHANDLE) {
        return NULLHANDLE;
    }
    std::shared_ptr<PresentationSpace> ps = NewPS(table);
    ps->hdc = hdc;
    ps->brush.color = kDefaultForeground;
    ps->brush.backColor = kDefaultBackground;
    const HPS hps = table.NewHandle();
    dc->associated = hps;
    table.spaces.Add(hps, std::move(ps));
    return hps;
}

BOOL GpiDestroyPS(HPS hps)
{
    if (!gpi::CallAllowed(gpi::GpiStep::DestroyPS, hps, 0)) {
        return FALSE;
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const PresentationSpace* ps = table.spaces.Find(hps);
    if (ps == nullptr || ps->surface != nullptr) {
        return FALSE;
    }
    if (ps->hbm != NULLHANDLE) {
        if (Bitmap* bitmap = table.bitmaps.Find(ps->hbm)) {
            bitmap->selectedIn = NULLHANDLE;
        }
    }
    if (DeviceContext* dc = table.contexts.Find(ps->hdc)) {
        dc->associated = NULLHANDLE;
    }
    RecyclePS(table, table.spaces.Remove(hps));
    return TRUE;
}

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

BOOL GpiSetColor(HPS hps, LONG lColor)
{
    const bool set = ChangePS(
        hps, [lColor](PresentationSpace& ps) { return ResolveColor(ps, lColor, &ps.brush.color); });
    return set ? TRUE : FALSE;
}

BOOL GpiSetMix(HPS hps, LONG lMixMode)
{
    Mix mix = Mix::Overpaint;
    switch (lMixMode) {
    case FM_DEFAULT:
    case FM_OVERPAINT:
        mix = Mix::Overpaint;
        break;
    case FM_OR:
        mix = Mix::Or;
        break;
    case FM_XOR:
        mix = Mix::Xor;
        break;
    case FM_LEAVEALONE:
        mix = Mix::LeaveAlone;
        break;
    case FM_AND:
        mix = Mix::And;
        break;
    default:
        return FALSE;
    }
    const bool set = ChangePS(hps, [mix](PresentationSpace& ps) {
        ps.brush.mix = mix;
        return true;
    });
    return set ? TRUE : FALSE;
}

BOOL GpiSetBackMix(HPS hps, LONG lMixMode)
{
    if (lMixMode != BM_DEFAULT && lMixMode != BM_LEAVEALONE && lMixMode != BM_OVERPAINT) {
        return FALSE;
    }
    const bool set = ChangePS(hps, [lMixMode](PresentationSpace& ps) {
        ps.brush.backOverpaint = lMixMode == BM_OVERPAINT;
        return true;
    });
    return set ? TRUE : FALSE;
}

BOOL GpiSetPattern(HPS hps, LONG lPatternSymbol)
{
    Pattern pattern{};
    if (!FindPattern(lPatternSymbol, &pattern)) {
        return FALSE;
    }
    const bool set = ChangePS(hps, [&pattern](PresentationSpace& ps) {
        ps.brush.pattern = pattern;
        return true;
    });
    return set ? TRUE : FALSE;
}

// Only the two switches the program makes are offered: to RGB values, and back to the default
// table (which resets the colours). Loading a table of one's own is refused.
BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                            PLONG alTable)
{
    if ((flOptions & ~LCOL_RESET) != 0 || lStart != 0 || lCount != 0 || alTable != nullptr ||
        (lFormat != LCOLF_RGB && lFormat != LCOLF_DEFAULT)) {
        return FALSE;
    }
    const bool switched = ChangePS(hps, [flOptions, lFormat](PresentationSpace& ps) {
        if ((flOptions & LCOL_RESET) != 0 || lFormat == LCOLF_DEFAULT) {
            ps.brush.color = kDefaultForeground;
            ps.brush.backColor = kDefaultBackground;
        }
        ps.rgb = lFormat == LCOLF_RGB;
        return true;
    });
    return switched ? TRUE : FALSE;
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
    std::shared_ptr<PresentationSpace> ps = FindWindowPS(hps);
    if (ps == nullptr || !ps->inArea) {
        return GPI_ERROR;
    }
    CloseFigure(*ps);
    ps->inArea = false;
    DrawOnSurface(*ps->surface, [&](const raster::Canvas& canvas) {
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
    Surface* surface = nullptr;
    std::uint32_t rgb = 0;
    const bool resolved = ChangePS(hps, [&](const PresentationSpace& ps) {
        surface = ps.surface;
        return surface != nullptr && ResolveColor(ps, lColor, &rgb);
    });
    if (!resolved) {
        return FALSE;
    }
    const RECTL rcl = *prcl;
    DrawOnSurface(*surface,
                  [&](const raster::Canvas& canvas) { return raster::FillRect(canvas, rcl, rgb); });
    return TRUE;
}

HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    PresentationSpace* ps = table.spaces.Find(hps);
    if (ps == nullptr || ps->surface != nullptr) {
        return HBM_ERROR;
    }
    std::shared_ptr<Bitmap> bitmap;
    if (hbm != NULLHANDLE) {
        bitmap = table.bitmaps.Share(hbm);
        if (bitmap == nullptr) {
            return HBM_ERROR;
        }
        if (bitmap->selectedIn != NULLHANDLE && bitmap->selectedIn != hps) {
            return HBM_ERROR;
        }
    }
    const HBITMAP previous = ps->hbm;
    if (previous != NULLHANDLE) {
        if (Bitmap* old = table.bitmaps.Find(previous)) {
            old->selectedIn = NULLHANDLE;
        }
    }
    if (bitmap != nullptr) {
        bitmap->selectedIn = hps;
    }
    ps->hbm = hbm;
    ps->bitmap = std::move(bitmap);
    return previous;
}

BOOL GpiDeleteBitmap(HBITMAP hbm)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const Bitmap* bitmap = table.bitmaps.Find(hbm);
    if (bitmap == nullptr || bitmap->selectedIn != NULLHANDLE) {
        return FALSE;
    }
    table.bitmaps.Remove(hbm);
    return TRUE;
}

// flOptions only matters when a blit stretches, which this one never does.
LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop, ULONG)
{
    if (lCount != 3 || aptlPoints == nullptr) {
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
    // Both spaces are looked up under one lock; the share of the bitmap keeps its pixels after
    // it, and the target's surface outlives the target.
    Surface* surface = nullptr;
    std::shared_ptr<const Bitmap> bitmap;
    {
        HandleTable& table = Table();
        std::lock_guard lock(table.mutex);
        const PresentationSpace* source = table.spaces.Find(hpsSource);
        const PresentationSpace* target = table.spaces.Find(hpsTarget);
        if (source == nullptr || source->bitmap == nullptr || target == nullptr ||
            target->surface == nullptr) {
            return GPI_ERROR;
        }
        surface = target->surface;
        bitmap = source->bitmap;
    }
    const raster::Image image{bitmap->pixels.data(), bitmap->width, bitmap->height};
    const POINTL origin = aptlPoints[2];
    DrawOnSurface(*surface, [&](const raster::Canvas& canvas) {
        return raster::Blit(canvas, rect, image, origin, mix);
    });
    return GPI_OK;
}
