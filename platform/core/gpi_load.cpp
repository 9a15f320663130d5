// Loading the program's bitmap resources: the resource's bytes are decoded from the bitmap-array
// format into pixels. Kept apart from the drawing calls so that code which only draws does not
// pull in the resource table.
#include "bmpformat.h"
#include "gpi_internal.h"
#include "gpifaults.h"
#include "raster.h"

#include "pm/pmgpi.h"
#include "pm/pmres.h"

HBITMAP GpiLoadBitmap(HPS hps, HMODULE hmod, ULONG ulBitmapID, LONG lWidth, LONG lHeight)
{
    // Bitmaps load at their own size only: nothing is stretched.
    if (!pm::IsPresentationSpace(hps) || hmod != NULLHANDLE || lWidth != 0 || lHeight != 0 ||
        !pm::gpi::CallAllowed(pm::gpi::GpiStep::LoadBitmap, hps, ulBitmapID)) {
        return NULLHANDLE;
    }
    const RESOURCE* resource = PmFindResource(RT_BITMAP, ulBitmapID);
    if (resource == nullptr || resource->data == nullptr) {
        return NULLHANDLE;
    }
    pm::DecodedBitmap decoded;
    if (!pm::DecodeBitmapArray(static_cast<const std::uint8_t*>(resource->data), resource->size,
                               &decoded) ||
        decoded.width <= 0 || decoded.height <= 0 ||
        decoded.pixels.size() != pm::raster::PixelCount(decoded.width, decoded.height)) {
        return NULLHANDLE;
    }
    return pm::CreateBitmap(decoded.width, decoded.height, decoded.pixels.data());
}
