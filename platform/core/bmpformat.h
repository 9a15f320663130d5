// Readers of the platform's picture formats: the bitmap array holding one bitmap (a
// BITMAPINFOHEADER2 bitmap), and the colour icon with its monochrome mask pair. Malformed data
// (a wrong signature, sizes that do not add up, offsets beyond the data) is refused; nothing is
// ever read outside the given bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pm {

struct DecodedBitmap {
    int width = 0;
    int height = 0;
    int xHotspot = 0;
    int yHotspot = 0;
    // width * height pixels, 0x00RRGGBB, row 0 at the bottom.
    std::vector<std::uint32_t> pixels;
};

// Returns false, leaving *out unspecified, for anything but a well-formed bitmap.
bool DecodeBitmapArray(const std::uint8_t* data, std::size_t size, DecodedBitmap* out);

struct DecodedIcon {
    int width = 0;
    int height = 0;
    int xHotspot = 0;
    int yHotspot = 0;
    // width * height pixels, 0xAARRGGBB (alpha 0 where the mask makes the icon transparent),
    // row 0 at the bottom.
    std::vector<std::uint32_t> pixels;
};

// Returns false, leaving *out unspecified, for anything but a well-formed colour icon: a 1-bpp
// mask bitmap twice the icon's height (AND mask over XOR mask), then the colour bitmap.
bool DecodeColorIcon(const std::uint8_t* data, std::size_t size, DecodedIcon* out);

} // namespace pm
