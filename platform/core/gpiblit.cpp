// Bitmaps and blits: bitmaps made from pixels, selected into a memory presentation space, and
// copied with a raster operation into a window's surface.
#include "gpi_internal.h"
#include "gpiobjects.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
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
    bitmap->pixels.resize(raster::PixelCount(width, height));
    std::transform(pixels, pixels + bitmap->pixels.size(), bitmap->pixels.begin(),
                   [](std::uint32_t pixel) { return pixel & 0xFFFFFFu; });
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

namespace {

// A blit with ROP_SRCAND waits for the next call: when that is a blit with ROP_SRCPAINT from the
// same thread over the same place from a bitmap of the same size, the way a picture is masked
// in, the two go over the pixels once, leaving what the two would. Otherwise the held blit is
// the handle table's pending work, drawn as it came by the next drawing call or read of a
// pixel, before its space ends or its mask is deleted, and before its thread waits. Guarded by
// the table's lock.
struct HeldBlit {
    HPS target = NULLHANDLE; // NULLHANDLE: none held
    HBITMAP mask = NULLHANDLE;
    RECTL rect{};
    POINTL origin{};
    std::thread::id thread;
};

HeldBlit& Held()
{
    static HeldBlit held;
    return held;
}

// Blits from bitmap into the surface and reports the damage.
void DrawBlit(const HandleTable::Guard& guard, Surface& surface, const RECTL& rect,
              const Bitmap& bitmap, POINTL origin, Mix mix)
{
    const raster::Image image{bitmap.pixels.data(), bitmap.width, bitmap.height};
    const RECTL damage = raster::Blit(CanvasOf(surface), rect, image, origin, mix);
    if (!raster::IsEmpty(damage)) {
        surface.ReportDamage(guard, damage);
    }
}

// The handle table's pending work while a blit is held: draws it as it came.
void FinishHeldBlit(const HandleTable::Guard& guard)
{
    HeldBlit& held = Held();
    HandleTable& table = Handles();
    // Ending the space and deleting the bitmap draw the blit first, so both are still there.
    const PresentationSpace* target = table.Find<PresentationSpace>(guard, held.target);
    const Bitmap* mask = table.Find<Bitmap>(guard, held.mask);
    held.target = NULLHANDLE;
    if (target != nullptr && target->surface != nullptr && mask != nullptr) {
        DrawBlit(guard, *target->surface, held.rect, *mask, held.origin, Mix::And);
    }
}

// Pictures and their masks combined, by the pair of bitmaps: a program masks in the same few
// pictures over and over. Bitmaps never change, and their handles are never used again, so an
// entry holds as long as both bitmaps are there; deleting one drops its entries. Guarded by the
// table's lock.
struct Precombined {
    HBITMAP mask = NULLHANDLE;
    HBITMAP picture = NULLHANDLE;
    raster::MaskedPicture combined;
};

class PrecombinedPictures {
  public:
    // The pair combined, worked out on first use.
    const raster::MaskedPicture& Of(HBITMAP hbmMask, const Bitmap& mask, HBITMAP hbmPicture,
                                    const Bitmap& picture)
    {
        for (std::size_t i = 0; i < used_; ++i) {
            if (entries_[i].mask == hbmMask && entries_[i].picture == hbmPicture) {
                return entries_[i].combined;
            }
        }
        std::size_t slot = used_;
        if (slot < kEntries) {
            ++used_;
        } else {
            slot = next_;
            next_ = (next_ + 1) % kEntries;
        }
        Precombined& entry = entries_[slot];
        entry.mask = hbmMask;
        entry.picture = hbmPicture;
        raster::Precombine(raster::Image{mask.pixels.data(), mask.width, mask.height},
                           raster::Image{picture.pixels.data(), picture.width, picture.height},
                           &entry.combined);
        return entry.combined;
    }
    // Forgets the pairs bitmap hbm is in.
    void Forget(HBITMAP hbm)
    {
        for (std::size_t i = 0; i < used_; ++i) {
            if (entries_[i].mask == hbm || entries_[i].picture == hbm) {
                entries_[i].mask = NULLHANDLE;
                entries_[i].picture = NULLHANDLE;
            }
        }
    }

  private:
    static constexpr std::size_t kEntries = 16;
    std::array<Precombined, kEntries> entries_;
    std::size_t used_ = 0;
    std::size_t next_ = 0; // the entry to replace next once all are used
};

PrecombinedPictures& Precombinations()
{
    static auto* pictures = new PrecombinedPictures;
    return *pictures;
}

// The held blit's mask when a blit from picture with ROP_SRCPAINT can be drawn together with it.
const Bitmap* HeldMaskFor(const HandleTable::Guard& guard, HPS hpsTarget, const RECTL& rect,
                          POINTL origin, const Bitmap& picture)
{
    const HeldBlit& held = Held();
    if (held.target != hpsTarget || held.target == NULLHANDLE || !(held.origin == origin) ||
        held.rect.xLeft != rect.xLeft || held.rect.yBottom != rect.yBottom ||
        held.rect.xRight != rect.xRight || held.rect.yTop != rect.yTop ||
        held.thread != std::this_thread::get_id()) {
        return nullptr;
    }
    const Bitmap* mask = Handles().Find<Bitmap>(guard, held.mask);
    if (mask == nullptr || mask->width != picture.width || mask->height != picture.height) {
        return nullptr;
    }
    return mask;
}

} // namespace

void pm::gpi::FinishHeldBlitOf(const HandleTable::Guard& guard, HPS hps, HBITMAP hbm)
{
    const HeldBlit& held = Held();
    if (held.target != NULLHANDLE &&
        ((hps != NULLHANDLE && held.target == hps) || (hbm != NULLHANDLE && held.mask == hbm))) {
        Handles().FinishPending(guard);
    }
}

// Selecting a bitmap touches no pixels and no bitmap a held blit uses (it keeps its own), so it
// leaves a held blit waiting: a picture is masked in by selecting the mask, blitting it,
// selecting the picture and blitting that.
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
    // The space keeps its bitmap, which cannot be deleted while selected: no look-up.
    if (ps->bitmap != nullptr) {
        ps->bitmap->selectedIn = NULLHANDLE;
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
    pm::gpi::FinishHeldBlitOf(guard, NULLHANDLE, hbm);
    Precombinations().Forget(hbm);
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
        table.FinishPending(guard);
        return GPI_ERROR;
    }
    const Bitmap& bitmap = *source->bitmap;
    Surface& surface = *target->surface;
    if (mix == Mix::Or) {
        if (const Bitmap* mask = HeldMaskFor(guard, hpsTarget, rect, aptlPoints[2], bitmap)) {
            table.TakePending(guard);
            Held().target = NULLHANDLE;
            const raster::MaskedPicture& combined =
                Precombinations().Of(Held().mask, *mask, source->hbm, bitmap);
            const raster::Image image{bitmap.pixels.data(), bitmap.width, bitmap.height};
            const RECTL damage =
                raster::BlitMaskedPicture(CanvasOf(surface), rect, combined, image, aptlPoints[2]);
            // The two blits change the same rectangle: it is reported once.
            if (!raster::IsEmpty(damage)) {
                surface.ReportDamage(guard, damage);
            }
            return GPI_OK;
        }
    }
    table.FinishPending(guard);
    if (mix == Mix::And) {
        Held() = HeldBlit{hpsTarget, source->hbm, rect, aptlPoints[2], std::this_thread::get_id()};
        table.SetPending(guard, FinishHeldBlit);
        return GPI_OK;
    }
    DrawBlit(guard, surface, rect, bitmap, aptlPoints[2], mix);
    return GPI_OK;
}
