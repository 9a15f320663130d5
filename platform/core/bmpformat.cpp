// Readers of the platform's picture formats: a bitmap array entry holding one bitmap, and the
// colour icon (a 1-bpp AND/XOR mask bitmap followed by a colour bitmap). Every offset and size
// is checked against the data before it is used.
#include "bmpformat.h"

#include "bmplayout.h"

#include <cstring>

namespace pm {
namespace {

// Larger pictures than this are refused rather than decoded.
constexpr std::uint32_t kMaxDimension = 4096;

// Copies the record at offset; false when it does not lie wholly within the data.
template <typename T>
bool ReadRecord(const std::uint8_t* data, std::size_t size, std::size_t offset, T* out)
{
    if (offset > size || size - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(out, data + offset, sizeof(T));
    return true;
}

// One bitmap of an entry, its pixels still palette indexes.
struct IndexedBitmap {
    int width = 0;
    int height = 0;
    int xHotspot = 0;
    int yHotspot = 0;
    int bitCount = 0;
    std::vector<std::uint32_t> palette; // 0x00RRGGBB
    std::vector<std::uint8_t> indexes;  // width * height, row 0 at the bottom
    std::size_t afterPalette = 0;       // where a following file header would start
};

// Reads the file header at offset (which must carry the given type), its info header, palette
// and pixel rows. Returns false for anything malformed or unsupported.
bool ReadBitmap(const std::uint8_t* data, std::size_t size, std::size_t offset, std::uint16_t type,
                IndexedBitmap* out)
{
    bmp::FileHeader file;
    if (!ReadRecord(data, size, offset, &file) || file.usType != type) {
        return false;
    }
    const std::size_t infoOffset = offset + sizeof file;
    std::uint32_t cbFix = 0;
    if (!ReadRecord(data, size, infoOffset, &cbFix)) {
        return false;
    }
    if (cbFix < bmp::kMinInfoHeaderSize || cbFix > sizeof(bmp::InfoHeader) ||
        size - infoOffset < cbFix) {
        return false;
    }
    bmp::InfoHeader info{};
    std::memcpy(&info, data + infoOffset, cbFix);

    if (info.cPlanes != 1 || info.ulCompression != 0) {
        return false;
    }
    if (info.cBitCount != 1 && info.cBitCount != 4 && info.cBitCount != 8) {
        return false;
    }
    if (info.cx == 0 || info.cy == 0 || info.cx > kMaxDimension || info.cy > kMaxDimension) {
        return false;
    }

    const std::uint32_t maxColors = 1u << info.cBitCount;
    const std::uint32_t colors = info.cclrUsed == 0 ? maxColors : info.cclrUsed;
    if (colors > maxColors) {
        return false;
    }
    const std::size_t paletteOffset = infoOffset + cbFix;
    if ((size - paletteOffset) / sizeof(bmp::Rgb2) < colors) {
        return false;
    }
    out->palette.resize(colors);
    for (std::uint32_t i = 0; i < colors; ++i) {
        bmp::Rgb2 rgb;
        std::memcpy(&rgb, data + paletteOffset + i * sizeof rgb, sizeof rgb);
        out->palette[i] = static_cast<std::uint32_t>(rgb.bRed) << 16 |
                          static_cast<std::uint32_t>(rgb.bGreen) << 8 | rgb.bBlue;
    }
    out->afterPalette = paletteOffset + colors * sizeof(bmp::Rgb2);

    // Both dimensions are at most kMaxDimension, so none of this can overflow.
    const std::uint64_t rowBytes = bmp::RowBytes(info.cx, info.cBitCount);
    const std::uint64_t imageBytes = rowBytes * info.cy;
    if (file.offBits > size || size - file.offBits < imageBytes) {
        return false;
    }

    const unsigned bits = info.cBitCount;
    const unsigned mask = maxColors - 1;
    out->indexes.resize(static_cast<std::size_t>(info.cx) * info.cy);
    for (std::uint32_t y = 0; y < info.cy; ++y) {
        const std::uint8_t* row = data + file.offBits + y * rowBytes;
        for (std::uint32_t x = 0; x < info.cx; ++x) {
            // The leftmost pixel sits in the most significant bits of its byte.
            const std::uint32_t bit = x * bits;
            const unsigned shift = 8 - bits - bit % 8;
            const std::uint8_t index = static_cast<std::uint8_t>(row[bit / 8] >> shift & mask);
            if (index >= colors) {
                return false;
            }
            out->indexes[static_cast<std::size_t>(y) * info.cx + x] = index;
        }
    }

    out->width = static_cast<int>(info.cx);
    out->height = static_cast<int>(info.cy);
    out->xHotspot = file.xHotspot;
    out->yHotspot = file.yHotspot;
    out->bitCount = info.cBitCount;
    return true;
}

// True when the data opens with a bitmap array header.
bool HasArrayHeader(const std::uint8_t* data, std::size_t size)
{
    bmp::ArrayFileHeader array;
    return ReadRecord(data, size, 0, &array) && array.usType == bmp::kTypeArray;
}

} // namespace

bool DecodeBitmapArray(const std::uint8_t* data, std::size_t size, DecodedBitmap* out)
{
    IndexedBitmap bitmap;
    if (!HasArrayHeader(data, size) ||
        !ReadBitmap(data, size, sizeof(bmp::ArrayFileHeader), bmp::kTypeBitmap, &bitmap)) {
        return false;
    }
    out->width = bitmap.width;
    out->height = bitmap.height;
    out->xHotspot = bitmap.xHotspot;
    out->yHotspot = bitmap.yHotspot;
    out->pixels.resize(bitmap.indexes.size());
    for (std::size_t i = 0; i < bitmap.indexes.size(); ++i) {
        out->pixels[i] = bitmap.palette[bitmap.indexes[i]];
    }
    return true;
}

bool DecodeColorIcon(const std::uint8_t* data, std::size_t size, DecodedIcon* out)
{
    // The mask bitmap is twice as high as the icon: the AND mask on top of the XOR mask.
    IndexedBitmap mask;
    if (!HasArrayHeader(data, size) ||
        !ReadBitmap(data, size, sizeof(bmp::ArrayFileHeader), bmp::kTypeColorIcon, &mask)) {
        return false;
    }
    if (mask.bitCount != 1 || mask.height % 2 != 0) {
        return false;
    }
    IndexedBitmap color;
    if (!ReadBitmap(data, size, mask.afterPalette, bmp::kTypeColorIcon, &color)) {
        return false;
    }
    if (color.width != mask.width || color.height != mask.height / 2) {
        return false;
    }

    const std::size_t count = color.indexes.size();
    out->width = color.width;
    out->height = color.height;
    out->xHotspot = mask.xHotspot;
    out->yHotspot = mask.yHotspot;
    out->pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const bool andBit = mask.indexes[count + i] != 0;
        const bool xorBit = mask.indexes[i] != 0;
        // AND 1 with XOR 0 leaves the screen as it is. AND 1 with XOR 1 would invert it, which
        // ARGB cannot say; such pixels show the colour bitmap like the opaque ones.
        out->pixels[i] = andBit && !xorBit ? 0u : 0xFF000000u | color.palette[color.indexes[i]];
    }
    return true;
}

} // namespace pm
