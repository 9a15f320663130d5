// Fuzz target for the readers of the platform's picture formats: DecodeBitmapArray and
// DecodeColorIcon must never read outside the bytes (the address sanitizer watches), and what
// they accept must be a whole picture. A violation aborts, so the fuzzer keeps the input.
#include "bmpformat.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void Violation(const char* what)
{
    std::fprintf(stderr, "picture reader: %s\n", what);
    std::abort();
}

// Checks that an accepted picture has a size and exactly one pixel per position.
void CheckShape(int width, int height, const std::vector<std::uint32_t>& pixels, const char* what)
{
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "%s: %d x %d\n", what, width, height);
        Violation("accepted a picture without pixels");
    }
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        std::fprintf(stderr, "%s: %d x %d with %zu pixels\n", what, width, height, pixels.size());
        Violation("pixel count differs from width times height");
    }
}

} // namespace

// Runs both readers on one input and checks what they accept; returns 0 (worth keeping).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pm::DecodedBitmap bitmap;
    if (pm::DecodeBitmapArray(data, size, &bitmap)) {
        CheckShape(bitmap.width, bitmap.height, bitmap.pixels, "bitmap");
        for (const std::uint32_t pixel : bitmap.pixels) {
            if (pixel > 0x00FFFFFFu) {
                Violation("bitmap pixel is not 0x00RRGGBB");
            }
        }
    }
    pm::DecodedIcon icon;
    if (pm::DecodeColorIcon(data, size, &icon)) {
        CheckShape(icon.width, icon.height, icon.pixels, "icon");
        for (const std::uint32_t pixel : icon.pixels) {
            const std::uint32_t alpha = pixel >> 24;
            if (alpha != 0 && alpha != 0xFF) {
                Violation("icon pixel is neither opaque nor transparent");
            }
        }
    }
    return 0;
}
