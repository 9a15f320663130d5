// Byte layout of the platform's picture formats, shared by the decoders and by the build-time
// generator that writes the program's pictures. Every header is little-endian and unaligned, so
// these records are packed and copied to and from the bytes with memcpy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace pm::bmp {

static_assert(std::endian::native == std::endian::little,
              "the picture records are copied byte for byte from little-endian data");

inline constexpr std::uint16_t kTypeArray = 0x4142;     // "BA": bitmap array entry
inline constexpr std::uint16_t kTypeBitmap = 0x4D42;    // "BM": a bitmap
inline constexpr std::uint16_t kTypeColorIcon = 0x4943; // "CI": one half of a colour icon

#pragma pack(push, 1)

// Opens every bitmap array entry; the entry's first file header follows at once.
struct ArrayFileHeader {
    std::uint16_t usType;  // kTypeArray
    std::uint32_t cbSize;  // size of this header together with the file and info header after it
    std::uint32_t offNext; // offset of the next entry from the start of the data; 0 for the last
    std::uint16_t cxDisplay;
    std::uint16_t cyDisplay;
};

// Opens one bitmap; its info header follows at once, then the palette.
struct FileHeader {
    std::uint16_t usType; // kTypeBitmap or kTypeColorIcon
    std::uint32_t cbSize; // size of this header together with the info header after it
    std::int16_t xHotspot;
    std::int16_t yHotspot;
    std::uint32_t offBits; // offset of the pixel rows from the start of the data
};

// Describes one bitmap. cbFix may be as small as the fields up to cBitCount; the fields it
// leaves out read as zero. The palette follows cbFix bytes after the header's start.
struct InfoHeader {
    std::uint32_t cbFix;
    std::uint32_t cx;
    std::uint32_t cy;
    std::uint16_t cPlanes;
    std::uint16_t cBitCount;
    std::uint32_t ulCompression;
    std::uint32_t cbImage;
    std::uint32_t cxResolution;
    std::uint32_t cyResolution;
    std::uint32_t cclrUsed; // palette entries; 0 means 2 to the power of cBitCount
    std::uint32_t cclrImportant;
    std::uint16_t usUnits;
    std::uint16_t usReserved;
    std::uint16_t usRecording;
    std::uint16_t usRendering;
    std::uint32_t cSize1;
    std::uint32_t cSize2;
    std::uint32_t ulColorEncoding;
    std::uint32_t ulIdentifier;
};

// One palette entry.
struct Rgb2 {
    std::uint8_t bBlue;
    std::uint8_t bGreen;
    std::uint8_t bRed;
    std::uint8_t fcOptions;
};

#pragma pack(pop)

static_assert(sizeof(ArrayFileHeader) == 14);
static_assert(sizeof(FileHeader) == 14);
static_assert(sizeof(InfoHeader) == 64);
static_assert(sizeof(Rgb2) == 4);

// The smallest info header that still names the size, planes and bit count.
inline constexpr std::size_t kMinInfoHeaderSize = offsetof(InfoHeader, cBitCount) + 2;

// Bytes of one stored pixel row: rows are padded to a multiple of four bytes.
constexpr std::uint64_t RowBytes(std::uint64_t width, std::uint64_t bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}

} // namespace pm::bmp
