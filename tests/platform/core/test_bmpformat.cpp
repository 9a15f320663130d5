// Tests of the picture-format readers: pictures written here byte by byte in each supported
// depth, the colour icon's mask rules, and copies of the program's own resources that were
// truncated or corrupted, which must be refused without reading outside the bytes.
#include "bmpformat.h"
#include "bmplayout.h"
#include "pixels.h"
#include "pm/pmres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace bmp = pm::bmp;

// One bitmap to encode: rows top first, one hexadecimal digit (the palette index) per pixel.
struct Plane {
    std::uint16_t type = bmp::kTypeBitmap;
    // Each digit in rows must fit in this many bits; Encode doesn't check it.
    unsigned bitCount = 4;
    std::vector<std::uint32_t> palette; // 0xRRGGBB
    // At least one row, all of one length: Encode takes the width from the first.
    std::vector<std::string> rows;
    // Both the size stated in the info header and the number of its bytes written, so a smaller
    // value gives a really shorter header.
    std::uint32_t cbFix = sizeof(bmp::InfoHeader);
};

// Appends the first size bytes of the record as they lie in memory, so the records must have the
// file's layout and byte order. A size below sizeof(T) cuts the record short; a larger one would
// read past it.
template <typename T>
void Put(Bytes* bytes, const T& record, std::size_t size = sizeof(T))
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    bytes->insert(bytes->end(), p, p + size);
}

// A bitmap array entry holding the planes in order: every header and palette first, then every
// plane's pixel rows. Hotspot (3, 2).
Bytes Encode(const std::vector<Plane>& planes)
{
    // Adds up every header and palette to find where the first pixel row will lie. This must be
    // known before the first file header is written, as that header already holds the offset.
    std::size_t offBits = sizeof(bmp::ArrayFileHeader);
    for (const Plane& plane : planes) {
        offBits += sizeof(bmp::FileHeader) + plane.cbFix + plane.palette.size() * 4;
    }
    Bytes bytes;
    Put(&bytes, bmp::ArrayFileHeader{bmp::kTypeArray, 92, 0, 0, 0});
    Bytes bits;
    for (const Plane& plane : planes) {
        const auto width = static_cast<std::uint32_t>(plane.rows.front().size());
        const auto height = static_cast<std::uint32_t>(plane.rows.size());
        // Offsets count from the start of the array: the end of all headers plus the rows already
        // collected for earlier planes.
        Put(&bytes, bmp::FileHeader{plane.type, 78, 3, 2,
                                    static_cast<std::uint32_t>(offBits + bits.size())});
        bmp::InfoHeader info{};
        info.cbFix = plane.cbFix;
        info.cx = width;
        info.cy = height;
        info.cPlanes = 1;
        info.cBitCount = static_cast<std::uint16_t>(plane.bitCount);
        info.cclrUsed = static_cast<std::uint32_t>(plane.palette.size());
        // Fields beyond cbFix are dropped here, and the palette follows at once.
        Put(&bytes, info, plane.cbFix);
        for (std::uint32_t rgb : plane.palette) {
            // Stored as blue, green, red and a zero byte: 0x102030 becomes 30 20 10 00.
            Put(&bytes,
                bmp::Rgb2{static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                          static_cast<std::uint8_t>(rgb >> 16), 0});
        }
        for (std::uint32_t y = 0; y < height; ++y) {
            // Rows are stored bottom first, so y = 0 takes the last string.
            const std::string& row = plane.rows[height - 1 - y];
            // RowBytes sets the stored length, which may exceed the pixels; the bytes start at
            // zero, so padding and unused bits stay zero.
            Bytes stored(bmp::RowBytes(width, plane.bitCount), 0);
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned value =
                    static_cast<unsigned>(std::stoul(row.substr(x, 1), nullptr, 16));
                const unsigned bit = x * plane.bitCount;
                // The leftmost pixel takes the highest bits. At 4 bpp, x = 0 shifts by 4 and x = 1
                // by 0, sharing byte 0; at 1 bpp, x = 9 falls in byte 1 and shifts by 6.
                stored[bit / 8] |=
                    static_cast<std::uint8_t>(value << (8 - plane.bitCount - bit % 8));
            }
            bits.insert(bits.end(), stored.begin(), stored.end());
        }
    }
    bytes.insert(bytes.end(), bits.begin(), bits.end());
    return bytes;
}

// The decoded picture as rows of palette indexes, top row first, for readable failures.
std::vector<std::string> Indexes(const std::vector<std::uint32_t>& pixels, int width, int height,
                                 const std::vector<std::uint32_t>& palette)
{
    std::vector<std::string> rows;
    // Decoded pixels run from the bottom row up, so counting down gives the top row first, as in
    // Plane::rows.
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels[PixelIndex(x, y, width)];
            // Stays for a colour that isn't in the palette, so a wrong pixel shows up in the
            // printed row.
            char c = '?';
            for (std::size_t i = 0; i < palette.size(); ++i) {
                if (palette[i] == pixel) {
                    // The digits limit the palette to 16 colours, and they must differ: the first
                    // match wins, so a repeated colour would come back as the lower index.
                    c = "0123456789abcdef"[i];
                    break;
                }
            }
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

// Sixteen different colours, so Indexes can turn each one back into its digit.
const std::vector<std::uint32_t> kGrays = {
    0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777,
    0x888888, 0x999999, 0xAAAAAA, 0xBBBBBB, 0xCCCCCC, 0xDDDDDD, 0xEEEEEE, 0xFFFFFF};

struct DepthCase {
    unsigned bitCount;
    std::vector<std::uint32_t> palette;
    std::vector<std::string> rows;
};

// GoogleTest prints a failing parameter with this, for example "4 bpp, 7 x 3".
std::ostream& operator<<(std::ostream& os, const DepthCase& c)
{
    return os << c.bitCount << " bpp, " << c.rows.front().size() << " x " << c.rows.size();
}

class DepthTest : public testing::TestWithParam<DepthCase> {};

// A round trip: Encode writes the rows, the decoder reads them, and Indexes must give back the
// same strings. Rows of 10 pixels at 1 bpp use 10 bits, 7 at 4 bpp use 28 and 5 at 8 bpp use 40,
// none of which fills whole 32-bit words.
TEST_P(DepthTest, DecodesPixelsBottomUpLeftmostInHighBits)
{
    const DepthCase& c = GetParam();
    const Bytes bytes = Encode({{bmp::kTypeBitmap, c.bitCount, c.palette, c.rows}});
    pm::DecodedBitmap out;
    ASSERT_TRUE(pm::DecodeBitmapArray(bytes.data(), bytes.size(), &out));
    EXPECT_EQ(out.width, static_cast<int>(c.rows.front().size()));
    EXPECT_EQ(out.height, static_cast<int>(c.rows.size()));
    // The hotspot Encode writes into every file header.
    EXPECT_EQ(out.xHotspot, 3);
    EXPECT_EQ(out.yHotspot, 2);
    // Fatal on a mismatch, because Indexes below reads width times height pixels without checking.
    ASSERT_EQ(out.pixels.size(), PixelCount(out.width, out.height));
    EXPECT_EQ(Indexes(out.pixels, out.width, out.height, c.palette), c.rows);
}

// Widths that leave part of the last byte and of the row's padding unused.
INSTANTIATE_TEST_SUITE_P(
    Depths, DepthTest,
    testing::Values(DepthCase{1, {0x000000, 0xFFFFFF}, {"1000000001", "0110011010", "0000000000"}},
                    DepthCase{4, kGrays, {"0123456", "789abcd", "ef00f1e"}},
                    DepthCase{8, kGrays, {"f0e1d", "2c3b4", "a5968"}}));

TEST(DecodeBitmapArray, ReadsPaletteRightAfterAShortInfoHeader)
{
    Plane plane{bmp::kTypeBitmap, 1, {0x102030, 0x405060}, {"01", "10"}};
    // The palette now starts right after these few bytes; a reader that assumed a full header
    // would take its colours from the wrong place.
    plane.cbFix = static_cast<std::uint32_t>(bmp::kMinInfoHeaderSize);
    const Bytes bytes = Encode({plane});
    pm::DecodedBitmap out;
    ASSERT_TRUE(pm::DecodeBitmapArray(bytes.data(), bytes.size(), &out));
    // The bottom row "10" comes first, as 0x405060 and 0x102030, then the top row "01".
    EXPECT_EQ(out.pixels, (std::vector<std::uint32_t>{0x405060, 0x102030, 0x102030, 0x405060}));
}

TEST(DecodeBitmapArray, RefusesAPixelBeyondAShortPalette)
{
    // Three colours where 4 bits could index sixteen. Digits 0 to 2 decode, which shows that a
    // short palette is allowed in itself.
    Plane plane{bmp::kTypeBitmap, 4, {0x000000, 0xFFFFFF, 0x808080}, {"012", "210"}};
    Bytes bytes = Encode({plane});
    pm::DecodedBitmap out;
    ASSERT_TRUE(pm::DecodeBitmapArray(bytes.data(), bytes.size(), &out));

    // Only one digit changes, to index 3, the first one past the palette, so the refusal is due to
    // that pixel.
    plane.rows = {"013", "210"};
    bytes = Encode({plane});
    EXPECT_FALSE(pm::DecodeBitmapArray(bytes.data(), bytes.size(), &out));
}

TEST(DecodeBitmapArray, RefusesNoData)
{
    pm::DecodedBitmap out;
    EXPECT_FALSE(pm::DecodeBitmapArray(nullptr, 0, &out));
}

// A copy of one of the program's resources, in a buffer of exactly its size so that the address
// sanitizer sees any read past the end.
Bytes ResourceBytes(ULONG type, ULONG id)
{
    const RESOURCE* resource = PmFindResource(type, id);
    if (resource == nullptr) {
        // An empty copy doesn't decode, so a test that first asserts that the whole resource
        // decodes stops there.
        return {};
    }
    const auto* p = static_cast<const std::uint8_t*>(resource->data);
    return Bytes(p, p + resource->size);
}

bool DecodesAsBitmap(const Bytes& bytes)
{
    pm::DecodedBitmap out;
    return pm::DecodeBitmapArray(bytes.data(), bytes.size(), &out);
}

bool DecodesAsIcon(const Bytes& bytes)
{
    pm::DecodedIcon out;
    return pm::DecodeColorIcon(bytes.data(), bytes.size(), &out);
}

// Offsets into the program's bitmaps: array header, file header, info header, palette, rows.
constexpr std::size_t kFile = sizeof(bmp::ArrayFileHeader);
// Info header fields changed below, counted from here: cbFix at 0, width at 4, height at 8, planes
// at 12, bit count at 14, compression at 16 and colour count at 32.
constexpr std::size_t kInfo = kFile + sizeof(bmp::FileHeader);

// Callers name T so that exactly the field's width is written; a plain int over a 16-bit field
// would also change its neighbour. The copy goes through memcpy because the offsets need not be
// aligned, and offset plus the size of T must stay within the buffer.
template <typename T>
void Poke(Bytes* bytes, std::size_t offset, T value)
{
    std::memcpy(bytes->data() + offset, &value, sizeof value);
}

struct Corruption {
    const char* name;
    // Changes the bytes in place and leaves the length alone, so the other fields keep describing
    // the intact picture.
    std::function<void(Bytes*)> apply;
};

std::ostream& operator<<(std::ostream& os, const Corruption& c)
{
    return os << c.name;
}

// Picture 102 (which uses palette indexes up to 12), corrupted one way each.
const Corruption kCorruptions[] = {
    {"array signature", [](Bytes* b) { Poke<std::uint16_t>(b, 0, bmp::kTypeBitmap); }},
    {"bitmap signature", [](Bytes* b) { Poke<std::uint16_t>(b, kFile, bmp::kTypeColorIcon); }},
    {"signature byte order", [](Bytes* b) { Poke<std::uint16_t>(b, kFile, 0x424D); }},
    {"cbFix without the bit count", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo, 15); }},
    {"cbFix zero", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo, 0); }},
    {"cbFix beyond the header", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo, 65); }},
    {"cbFix huge", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo, 0xFFFFFFF0); }},
    {"no plane", [](Bytes* b) { Poke<std::uint16_t>(b, kInfo + 12, 0); }},
    {"two planes", [](Bytes* b) { Poke<std::uint16_t>(b, kInfo + 12, 2); }},
    {"0 bpp", [](Bytes* b) { Poke<std::uint16_t>(b, kInfo + 14, 0); }},
    {"2 bpp", [](Bytes* b) { Poke<std::uint16_t>(b, kInfo + 14, 2); }},
    {"24 bpp", [](Bytes* b) { Poke<std::uint16_t>(b, kInfo + 14, 24); }},
    {"compressed", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo + 16, 1); }},
    {"zero width", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo + 4, 0); }},
    {"zero height", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo + 8, 0); }},
    {"huge width", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo + 4, 0xFFFFFFFF); }},
    {"huge height", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo + 8, 0x80000001); }},
    {"rows beyond the data", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo + 8, 26); }},
    {"more colours than 4 bits hold", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo + 32, 17); }},
    {"colour count huge", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo + 32, 0xFFFFFFFF); }},
    {"pixels beyond the palette", [](Bytes* b) { Poke<std::uint32_t>(b, kInfo + 32, 8); }},
    {"offBits past the end", [](Bytes* b) { Poke<std::uint32_t>(b, kFile + 10, 0xFFFFFFF0); }},
    {"offBits one row late",
     [](Bytes* b) {
         // Leaves 384 bytes from the offset to the end, one row too few. The offset itself is
         // inside the data, so only a check of where the last row ends can refuse it.
         Poke<std::uint32_t>(b, kFile + 10, static_cast<std::uint32_t>(b->size() - 384));
     }},
};

class CorruptionTest : public testing::TestWithParam<Corruption> {};

TEST_P(CorruptionTest, IsRefused)
{
    Bytes bytes = ResourceBytes(RT_BITMAP, 102);
    // Shows that the copy was found and is good, so the refusal below comes from the single
    // change.
    ASSERT_TRUE(DecodesAsBitmap(bytes)) << "the uncorrupted copy must decode";
    GetParam().apply(&bytes);
    EXPECT_FALSE(DecodesAsBitmap(bytes));
}

INSTANTIATE_TEST_SUITE_P(Picture102, CorruptionTest, testing::ValuesIn(kCorruptions));

struct Truncated {
    ULONG type;
    ULONG id;
    // The decoder that suits the type, so bitmaps and icons share one test.
    bool (*decodes)(const Bytes&);
};

std::ostream& operator<<(std::ostream& os, const Truncated& t)
{
    return os << (t.type == RT_POINTER ? "icon " : "bitmap ") << t.id;
}

class TruncationTest : public testing::TestWithParam<Truncated> {};

TEST_P(TruncationTest, EveryShorterCopyIsRefused)
{
    const Bytes whole = ResourceBytes(GetParam().type, GetParam().id);
    ASSERT_TRUE(GetParam().decodes(whole));
    // Runs from no bytes to one byte short of the whole. This expects the pixel data to reach the
    // very end of the resource: with spare bytes at the end, a slightly shorter copy would still
    // decode.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        // A buffer of its own for each length, rather than a smaller length over the whole copy,
        // so that a read past the cut leaves the allocation.
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(GetParam().decodes(part));
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, TruncationTest,
                         testing::Values(Truncated{RT_BITMAP, 300, DecodesAsBitmap},
                                         Truncated{RT_BITMAP, 201, DecodesAsBitmap},
                                         Truncated{RT_POINTER, 1, DecodesAsIcon}));

// Every header byte of the icon set to values that break sizes and offsets: whatever the result,
// nothing is read outside the bytes (the address sanitizer watches) and a success is whole.
TEST(DecodeColorIcon, SurvivesEveryHeaderByteCorrupted)
{
    const Bytes whole = ResourceBytes(RT_POINTER, 1);
    ASSERT_TRUE(DecodesAsIcon(whole));
    // The array header, a file and an info header for each of the two bitmaps, and 18 palette
    // entries for both together; the pixel rows after them are left alone.
    const std::size_t headers = 2 * (sizeof(bmp::FileHeader) + sizeof(bmp::InfoHeader)) +
                                sizeof(bmp::ArrayFileHeader) + 18 * sizeof(bmp::Rgb2);
    for (std::size_t i = 0; i < headers; ++i) {
        // As the top byte of a 32-bit field, 0x7F and 0x80 lie on either side of the sign bit and
        // 0xFF comes close to the maximum; 0x00 and 0x01 give empty and tiny values.
        for (const std::uint8_t value : std::array<std::uint8_t, 5>{0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            // Copied afresh, so that only one byte differs from the good icon each time.
            Bytes bytes = whole;
            bytes[i] = value;
            pm::DecodedIcon out;
            // Either result is accepted: the value may equal the byte already there, or fall in a
            // field that doesn't affect decoding.
            if (pm::DecodeColorIcon(bytes.data(), bytes.size(), &out)) {
                SCOPED_TRACE(i);
                EXPECT_EQ(out.pixels.size(), PixelCount(out.width, out.height));
            }
        }
    }
}

// Black is index 0 and white index 1, so the digits of a mask row are its bits.
const std::vector<std::uint32_t> kMaskColors = {0x000000, 0xFFFFFF};
const std::vector<std::uint32_t> kIconColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// A 4 x 1 icon with every AND/XOR pair: (0,0) (0,1) (1,0) (1,1).
std::vector<Plane> FourPixelIcon()
{
    // The mask is twice as high as the icon: the upper half "0011" holds the AND bits and the
    // lower half "0101" the XOR bits.
    return {{bmp::kTypeColorIcon, 1, kMaskColors, {"0011", "0101"}},
            {bmp::kTypeColorIcon, 4, kIconColors, {"1231"}}};
}

TEST(DecodeColorIcon, IsTransparentOnlyWhereAndIsSetAndXorClear)
{
    const Bytes bytes = Encode(FourPixelIcon());
    pm::DecodedIcon out;
    ASSERT_TRUE(pm::DecodeColorIcon(bytes.data(), bytes.size(), &out));
    EXPECT_EQ(out.width, 4);
    // Half of the mask's two rows.
    EXPECT_EQ(out.height, 1);
    EXPECT_EQ(out.xHotspot, 3);
    EXPECT_EQ(out.yHotspot, 2);
    // The top byte is the opacity. AND 0 gives opaque red and green whatever XOR is; AND 1 with
    // XOR 0 clears the whole pixel, although its colour is blue; AND 1 with XOR 1 is opaque red
    // again.
    EXPECT_EQ(out.pixels,
              (std::vector<std::uint32_t>{0xFFFF0000, 0xFF00FF00, 0x00000000, 0xFFFF0000}));
}

// Alters the planes before they are encoded, unlike Corruption, which patches finished bytes: the
// offsets and sizes still agree, and only the icon's own rules are broken.
struct IconFault {
    const char* name;
    std::function<void(std::vector<Plane>*)> apply;
};

std::ostream& operator<<(std::ostream& os, const IconFault& f)
{
    return os << f.name;
}

class IconFaultTest : public testing::TestWithParam<IconFault> {};

TEST_P(IconFaultTest, IsRefused)
{
    // Unchanged, these planes decode in the test above, so each refusal comes from the fault
    // applied.
    std::vector<Plane> planes = FourPixelIcon();
    GetParam().apply(&planes);
    EXPECT_FALSE(DecodesAsIcon(Encode(planes)));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IconFaultTest,
    testing::Values(
        IconFault{"mask of 4 bpp",
                  [](std::vector<Plane>* p) {
                      (*p)[0] = {bmp::kTypeColorIcon, 4, kIconColors, {"0011", "0101"}};
                  }},
        IconFault{"mask of odd height",
                  [](std::vector<Plane>* p) { (*p)[0].rows.push_back("0000"); }},
        IconFault{"colour bitmap narrower", [](std::vector<Plane>* p) { (*p)[1].rows = {"123"}; }},
        IconFault{"colour bitmap as high as the mask",
                  [](std::vector<Plane>* p) {
                      (*p)[1].rows = {"1231", "1231"};
                  }},
        IconFault{"bitmap signatures",
                  [](std::vector<Plane>* p) { (*p)[0].type = (*p)[1].type = bmp::kTypeBitmap; }},
        IconFault{"no colour bitmap", [](std::vector<Plane>* p) { p->pop_back(); }}));

// Both kinds come wrapped in the same array and file headers and differ in the type recorded
// there, so each decoder has to check it.
TEST(DecodeColorIcon, RefusesABitmapAndViceVersa)
{
    EXPECT_FALSE(DecodesAsIcon(ResourceBytes(RT_BITMAP, 100)));
    EXPECT_FALSE(DecodesAsBitmap(ResourceBytes(RT_POINTER, 1)));
}

} // namespace
