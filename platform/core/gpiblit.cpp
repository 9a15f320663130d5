// Bitmaps and blits: bitmaps made from pixels, selected into a memory presentation space, and
// copied with a raster operation into a window's surface.
#include "gpi_internal.h"
#include "gpiobjects.h"

#include <memory>
#include <utility>

namespace pm {

HBITMAP CreateBitmap(int width, int height, const std::uint32_t* pixels)
{
    if (width <= 0 || height <= 0 || pixels == nullptr) {
        return NULLHANDLE;
    }
    auto bitmap = std::make_shared<gpi::Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixels.assign(pixels, pixels + raster::PixelCount(width, height));
    return Handles().Add(std::move(bitmap));
}

} // namespace pm

using pm::Handles;
using pm::HandleTable;
using pm::Surface;
using pm::gpi::Bitmap;
using pm::gpi::CanvasOf;
using pm::gpi::PresentationSpace;
using pm::raster::Mix;
namespace raster = pm::raster;

HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm)
{
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    PresentationSpace* ps = table.Find<PresentationSpace>(guard, hps);
    if (ps == nullptr || ps->surface != nullptr) {
        return HBM_ERROR;
    }
    Bitmap* bitmap = nullptr;
    if (hbm != NULLHANDLE) {
        bitmap = table.Find<Bitmap>(guard, hbm);
        if (bitmap == nullptr) {
            return HBM_ERROR;
        }
        if (bitmap->selectedIn != NULLHANDLE && bitmap->selectedIn != hps) {
            return HBM_ERROR;
        }
    }
    const HBITMAP previous = ps->hbm;
    if (previous != NULLHANDLE) {
        if (Bitmap* old = table.Find<Bitmap>(guard, previous)) {
            old->selectedIn = NULLHANDLE;
        }
    }
    if (bitmap != nullptr) {
        bitmap->selectedIn = hps;
    }
    ps->hbm = hbm;
    ps->bitmap = bitmap;
    return previous;
}

BOOL GpiDeleteBitmap(HBITMAP hbm)
{
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    const Bitmap* bitmap = table.Find<Bitmap>(guard, hbm);
    if (bitmap == nullptr || bitmap->selectedIn != NULLHANDLE) {
        return FALSE;
    }
    table.Remove(guard, Bitmap::kHandleKind, hbm);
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
    // Both spaces are looked up, and the pixels copied, under the one lock of the handle table.
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    const PresentationSpace* source = table.Find<PresentationSpace>(guard, hpsSource);
    const PresentationSpace* target = table.Find<PresentationSpace>(guard, hpsTarget);
    if (source == nullptr || source->bitmap == nullptr || target == nullptr ||
        target->surface == nullptr) {
        return GPI_ERROR;
    }
    const Bitmap& bitmap = *source->bitmap;
    const raster::Image image{bitmap.pixels.data(), bitmap.width, bitmap.height};
    Surface& surface = *target->surface;
    const RECTL damage = raster::Blit(CanvasOf(surface), rect, image, aptlPoints[2], mix);
    if (!raster::IsEmpty(damage)) {
        surface.ReportDamage(guard, damage);
    }
    return GPI_OK;
}
