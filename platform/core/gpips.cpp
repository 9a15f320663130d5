// Presentation spaces: a window's, drawing into its surface, and memory ones on a memory device
// context, their making, reuse and end, and their attributes (colour, mix, pattern, colour
// table).
#include "gpi_internal.h"
#include "gpifaults.h"
#include "gpiobjects.h"

#include <iterator>
#include <utility>

namespace pm {
namespace {

using gpi::PresentationSpace;
namespace raster = pm::raster;

// How many destroyed presentation spaces are kept for use again.
constexpr std::size_t kSpareSpaces = 8;

// Presentation spaces come and go, a window's for every picture drawn: destroyed ones wait here
// to be used again instead of being freed. Guarded by the handle table's lock.
std::vector<std::shared_ptr<PresentationSpace>>& Spare()
{
    static auto* spare = new std::vector<std::shared_ptr<PresentationSpace>>;
    return *spare;
}

// Gives a used space the attributes of a new one. Its fill scratch stays: its buffers and what
// they remember of the last figure and brush serve any space alike.
void ResetPS(PresentationSpace& ps)
{
    ps.surface.reset();
    ps.hdc = NULLHANDLE;
    ps.position = POINTL{0, 0};
    ps.rgb = false;
    ps.brush = raster::Brush{};
    ps.inArea = false;
    ps.figureStart = POINTL{0, 0};
    ps.area.clear();
    ps.hbm = NULLHANDLE;
    ps.bitmap = nullptr;
}

// A fresh presentation space with the default colours: a spare one that no call still holds,
// or a new one. The caller holds the handle table's lock.
std::shared_ptr<PresentationSpace> NewPS()
{
    auto& spare = Spare();
    std::shared_ptr<PresentationSpace> ps;
    // The space kept last is tried first: it is the likeliest to be still in the cache, and
    // taking it from the end moves no other.
    for (auto it = spare.rbegin(); it != spare.rend(); ++it) {
        // Only the spare list can hand out a share of a spare space, so a count of one stays one.
        if (it->use_count() == 1) {
            ps = std::move(*it);
            spare.erase(std::next(it).base());
            ResetPS(*ps);
            break;
        }
    }
    if (ps == nullptr) {
        ps = std::make_shared<PresentationSpace>();
    }
    ps->brush.color = gpi::kDefaultForeground;
    ps->brush.backColor = gpi::kDefaultBackground;
    return ps;
}

// Keeps a destroyed presentation space for use again, while there is room. The caller holds the
// handle table's lock.
void RecyclePS(std::shared_ptr<PresentationSpace> ps)
{
    // The selected bitmap and the surface go now, not when the space is used again.
    ps->hbm = NULLHANDLE;
    ps->bitmap = nullptr;
    ps->surface.reset();
    if (Spare().size() < kSpareSpaces) {
        Spare().push_back(std::move(ps));
    }
}

} // namespace

HPS CreateWindowPS(std::shared_ptr<Surface> surface)
{
    const HandleTable::Guard guard = Handles().Lock();
    return CreateWindowPS(guard, std::move(surface));
}

HPS CreateWindowPS(const HandleTable::Guard& guard, std::shared_ptr<Surface> surface)
{
    if (surface == nullptr) {
        return NULLHANDLE;
    }
    std::shared_ptr<PresentationSpace> ps = NewPS();
    ps->surface = std::move(surface);
    // Handed to the table, not copied: a space that gets no handle is freed with its share.
    return Handles().Add(guard, std::move(ps));
}

void DestroyWindowPS(HPS hps)
{
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    const PresentationSpace* ps = table.Find<PresentationSpace>(guard, hps);
    if (ps != nullptr && ps->surface != nullptr) {
        gpi::FinishHeldBlitOf(guard, hps, NULLHANDLE);
        RecyclePS(table.Take<PresentationSpace>(guard, hps));
    }
}

Surface* SurfaceOfPS(HPS hps)
{
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    const PresentationSpace* ps = table.Find<PresentationSpace>(guard, hps);
    return ps == nullptr ? nullptr : ps->surface.get();
}

bool IsPresentationSpace(HPS hps)
{
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    return table.Contains(guard, HandleKind::PresentationSpace, hps);
}

} // namespace pm

using pm::Handles;
using pm::HandleTable;
using pm::gpi::Bitmap;
using pm::gpi::ChangePS;
using pm::gpi::DeviceContext;
using pm::gpi::PresentationSpace;
using pm::raster::Mix;

HPS GpiCreatePS(HAB, HDC hdc, PSIZEL, ULONG flOptions)
{
    constexpr ULONG kRequired = PU_PELS | GPIA_ASSOC;
    if ((flOptions & kRequired) != kRequired || (flOptions & ~(kRequired | GPIT_MICRO)) != 0 ||
        !pm::gpi::CallAllowed(pm::gpi::GpiStep::CreatePS, hdc, 0)) {
        return NULLHANDLE;
    }
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    DeviceContext* dc = table.Find<DeviceContext>(guard, hdc);
    if (dc == nullptr || dc->hwnd != NULLHANDLE || dc->associated != NULLHANDLE) {
        return NULLHANDLE;
    }
    std::shared_ptr<PresentationSpace> ps = pm::NewPS();
    ps->hdc = hdc;
    const HPS hps = table.Add(guard, std::move(ps));
    if (hps == NULLHANDLE) {
        return NULLHANDLE;
    }
    dc->associated = hps;
    return hps;
}

BOOL GpiDestroyPS(HPS hps)
{
    if (!pm::gpi::CallAllowed(pm::gpi::GpiStep::DestroyPS, hps, 0)) {
        return FALSE;
    }
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    const PresentationSpace* ps = table.Find<PresentationSpace>(guard, hps);
    if (ps == nullptr || ps->surface != nullptr) {
        return FALSE;
    }
    if (ps->hbm != NULLHANDLE) {
        if (Bitmap* bitmap = table.Find<Bitmap>(guard, ps->hbm)) {
            bitmap->selectedIn = NULLHANDLE;
        }
    }
    if (DeviceContext* dc = table.Find<DeviceContext>(guard, ps->hdc)) {
        dc->associated = NULLHANDLE;
    }
    pm::RecyclePS(table.Take<PresentationSpace>(guard, hps));
    return TRUE;
}

BOOL GpiSetColor(HPS hps, LONG lColor)
{
    const bool set = ChangePS(hps, [lColor](PresentationSpace& ps) {
        return pm::gpi::ResolveColor(ps, lColor, &ps.brush.color);
    });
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
    pm::gpi::Pattern pattern{};
    if (!pm::gpi::FindPattern(lPatternSymbol, &pattern)) {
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
            ps.brush.color = pm::gpi::kDefaultForeground;
            ps.brush.backColor = pm::gpi::kDefaultBackground;
        }
        ps.rgb = lFormat == LCOLF_RGB;
        return true;
    });
    return switched ? TRUE : FALSE;
}
