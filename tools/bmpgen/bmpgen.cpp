// Build-time generator: reads the picture grids of res/ (one text file per picture, named by its
// resource identifier) and writes a C++ source holding each picture in the platform's bitmap
// array format, with the table PictureResources() that lists them.
//
// Usage: bmpgen OUTPUT.cpp [--bitmap GRID...] [--pointer GRID...]
#include "bmplayout.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using pm::bmp::ArrayFileHeader;
using pm::bmp::FileHeader;
using pm::bmp::InfoHeader;
using pm::bmp::Rgb2;

// A grid line's pixel of a pointer that lets the screen show through.
constexpr char kTransparent = '-';

// The 16-colour palette every picture carries, as 0xRRGGBB.
constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
    0xCCCCCC, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// The kind decides whether '-' is accepted in a grid, which encoder runs, and the array name and
// resource type that WriteSource emits.
enum class Kind { Bitmap, Pointer };

// Once ReadGrid returns, rows holds exactly height rows of width values each, and both are at
// least 1. The encoders index rows without checks and depend on this.
struct Grid {
    unsigned id = 0;
    Kind kind = Kind::Bitmap;
    std::size_t width = 0;
    std::size_t height = 0;
    // Starts as a copy of the shared palette, so a "palette" line changes the colours of this one
    // picture only.
    std::array<std::uint32_t, 16> palette = kPalette;
    // Row 0 at the bottom: palette indexes, or -1 for a transparent pointer pixel.
    std::vector<std::vector<int>> rows;
};

struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& where, int line, const std::string& what)
{
    throw InputError(where + ":" + std::to_string(line) + ": " + what);
}

// The palette index a grid character stands for, or -1 for transparent; throws for others.
int PixelValue(char c, Kind kind, const std::string& path, int line)
{
    if (c == '.') {
        return 0;
    }
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // For a bitmap '-' falls through to the error, so EncodeBitmap never meets a -1 and can cast
    // every value to unsigned.
    if (c == kTransparent && kind == Kind::Pointer) {
        return -1;
    }
    Fail(path, line, std::string("unexpected character '") + c + "'");
}

// Applies a "palette INDEX RRGGBB" line.
void ReadPaletteLine(const std::string& text, Grid* grid, const std::string& path, int line)
{
    std::istringstream in(text);
    std::string word;
    unsigned index = 0;
    std::string rgb;
    in >> word >> index >> rgb;
    // Exactly six hex digits are demanded so that the stoul below can neither throw nor exceed 24
    // bits. An index of 16 or more would write past the palette.
    if (!in || index >= grid->palette.size() || rgb.size() != 6 ||
        rgb.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        Fail(path, line, "expected: palette INDEX RRGGBB");
    }
    grid->palette[index] = static_cast<std::uint32_t>(std::stoul(rgb, nullptr, 16));
}

// Reads one grid file; its name without extension is the resource identifier.
Grid ReadGrid(const std::string& path, Kind kind)
{
    Grid grid;
    grid.kind = kind;
    const std::string stem = std::filesystem::path(path).stem().string();
    // Nine digits at most keep the number within a 32-bit unsigned: 999999999 fits, while ten
    // digits could overflow. A name such as 104.txt gives identifier 104.
    if (stem.empty() || stem.find_first_not_of("0123456789") != std::string::npos ||
        stem.size() > 9) {
        Fail(path, 0, "the file name must be the resource identifier");
    }
    grid.id = static_cast<unsigned>(std::stoul(stem));

    std::ifstream in(path);
    if (!in) {
        Fail(path, 0, "cannot read the file");
    }
    std::vector<std::vector<int>> topDown;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        // Skipped lines are counted too, so error messages give the line's real position in the
        // file.
        ++line;
        // A file with CRLF line ends would otherwise carry a '\r' that counts as one more pixel.
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        if (!text.empty() && text.front() == '#') {
            continue;
        }
        // No grid row can be mistaken for this, as 'p' is not a pixel character. The line may
        // stand anywhere in the file, even after the pixels, because encoding starts only when the
        // whole grid is read.
        if (text.starts_with("palette ")) {
            ReadPaletteLine(text, &grid, path, line);
            continue;
        }
        if (text.empty()) {
            Fail(path, line, "empty grid line");
        }
        // The first grid line fixes the width for the rest.
        if (!topDown.empty() && text.size() != topDown.front().size()) {
            Fail(path, line, "every grid line must be as long as the first");
        }
        std::vector<int> row;
        for (char c : text) {
            row.push_back(PixelValue(c, kind, path, line));
        }
        topDown.push_back(std::move(row));
    }
    if (topDown.empty()) {
        Fail(path, line, "no grid lines");
    }
    grid.width = topDown.front().size();
    grid.height = topDown.size();
    // The text runs top down but the bitmap format stores the bottom row first. Lines A, B, C
    // become rows[0] = C, rows[1] = B, rows[2] = A.
    grid.rows.assign(topDown.rbegin(), topDown.rend());
    return grid;
}

// Copies the record's memory as it stands, so field layout, padding and byte order in the output
// are those of T on the machine that runs the generator. T must be trivially copyable.
template <typename T>
void Append(std::vector<std::uint8_t>* bytes, const T& record)
{
    const std::size_t at = bytes->size();
    bytes->resize(at + sizeof record);
    std::memcpy(bytes->data() + at, &record, sizeof record);
}

// Each colour is written lowest byte first, then a zero: 0xFF8000 gives 00, 80, FF, 00.
void AppendPalette(std::vector<std::uint8_t>* bytes, const std::uint32_t* colors, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        Append(bytes,
               Rgb2{static_cast<std::uint8_t>(colors[i]), static_cast<std::uint8_t>(colors[i] >> 8),
                    static_cast<std::uint8_t>(colors[i] >> 16), 0});
    }
}

// Pixel rows bottom up, each padded to four bytes; bits(x, y) gives the value of one pixel.
template <typename Bits>
void AppendRows(std::vector<std::uint8_t>* bytes, std::size_t width, std::size_t height,
                unsigned bitCount, Bits bits)
{
    const auto rowBytes = static_cast<std::size_t>(pm::bmp::RowBytes(width, bitCount));
    for (std::size_t y = 0; y < height; ++y) {
        // Starting from zero matters twice: pixels are ORed in, and the padding bytes are never
        // written otherwise.
        std::vector<std::uint8_t> row(rowBytes, 0);
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned bit = static_cast<unsigned>(x) * bitCount;
            // The leftmost pixel takes the highest bits of its byte. At 4 bpp, x = 0 shifts by 4
            // and x = 1 by 0; at 1 bpp, x = 10 is bit 10, so byte 1 with shift 8 - 1 - 2 = 5. This
            // needs a bitCount that divides 8 and values that fit in bitCount bits, or they would
            // spill into a neighbour.
            const unsigned shift = 8 - bitCount - bit % 8;
            row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | bits(x, y) << shift);
        }
        bytes->insert(bytes->end(), row.begin(), row.end());
    }
}

// The hot spot is the middle of the picture, 16,16 for a 32 by 32 grid. offBits counts from the
// start of the whole encoded picture, array header included, not from this header.
FileHeader MakeFileHeader(std::uint16_t type, const Grid& grid, std::size_t offBits)
{
    return FileHeader{
        type, sizeof(FileHeader) + sizeof(InfoHeader), static_cast<std::int16_t>(grid.width / 2),
        static_cast<std::int16_t>(grid.height / 2), static_cast<std::uint32_t>(offBits)};
}

InfoHeader MakeInfoHeader(std::size_t width, std::size_t height, unsigned bitCount, unsigned colors)
{
    // Fields not set below stay zero.
    InfoHeader info{};
    info.cbFix = sizeof(InfoHeader);
    info.cx = static_cast<std::uint32_t>(width);
    info.cy = static_cast<std::uint32_t>(height);
    info.cPlanes = 1;
    info.cBitCount = static_cast<std::uint16_t>(bitCount);
    // Counts the padded rows: 32 by 32 at 4 bpp is 16 * 32 = 512 bytes.
    info.cbImage = static_cast<std::uint32_t>(pm::bmp::RowBytes(width, bitCount) * height);
    info.cclrUsed = colors;
    return info;
}

ArrayFileHeader MakeArrayHeader()
{
    return ArrayFileHeader{pm::bmp::kTypeArray,
                           sizeof(ArrayFileHeader) + sizeof(FileHeader) + sizeof(InfoHeader), 0, 0,
                           0};
}

// A bitmap array entry holding one 4-bpp bitmap.
std::vector<std::uint8_t> EncodeBitmap(const Grid& grid)
{
    // Must equal the number of bytes appended before AppendRows; adding or moving a header or
    // palette below means changing this sum too.
    const std::size_t offBits =
        sizeof(ArrayFileHeader) + sizeof(FileHeader) + sizeof(InfoHeader) + 16 * sizeof(Rgb2);
    std::vector<std::uint8_t> bytes;
    Append(&bytes, MakeArrayHeader());
    Append(&bytes, MakeFileHeader(pm::bmp::kTypeBitmap, grid, offBits));
    Append(&bytes, MakeInfoHeader(grid.width, grid.height, 4, 16));
    AppendPalette(&bytes, grid.palette.data(), grid.palette.size());
    AppendRows(&bytes, grid.width, grid.height, 4, [&](std::size_t x, std::size_t y) {
        return static_cast<unsigned>(grid.rows[y][x]);
    });
    return bytes;
}

// A colour icon: the 1-bpp mask bitmap (AND mask over XOR mask, twice the height), then the
// 4-bpp colour bitmap. A transparent pixel has AND 1, XOR 0; every other pixel AND 0, XOR 0.
std::vector<std::uint8_t> EncodePointer(const Grid& grid)
{
    const std::uint32_t maskColors[2] = {0x000000, 0xFFFFFF};
    // Both sets of headers and palettes come first, then the mask pixels, then the colour pixels.
    // The three sums follow that order and must change with the appends below.
    const std::size_t maskHeaders =
        sizeof(ArrayFileHeader) + sizeof(FileHeader) + sizeof(InfoHeader) + 2 * sizeof(Rgb2);
    const std::size_t maskBits =
        maskHeaders + sizeof(FileHeader) + sizeof(InfoHeader) + 16 * sizeof(Rgb2);
    // The mask has two halves, hence the factor 2: for 32 by 32 its rows are 4 bytes, so the
    // colour pixels start 256 bytes after the mask's.
    const std::size_t colorBits =
        maskBits + static_cast<std::size_t>(pm::bmp::RowBytes(grid.width, 1)) * grid.height * 2;

    std::vector<std::uint8_t> bytes;
    Append(&bytes, MakeArrayHeader());
    // Takes the grid itself, not the doubled mask height, so both headers name the same hot spot.
    Append(&bytes, MakeFileHeader(pm::bmp::kTypeColorIcon, grid, maskBits));
    Append(&bytes, MakeInfoHeader(grid.width, grid.height * 2, 1, 2));
    AppendPalette(&bytes, maskColors, 2);
    Append(&bytes, MakeFileHeader(pm::bmp::kTypeColorIcon, grid, colorBits));
    Append(&bytes, MakeInfoHeader(grid.width, grid.height, 4, 16));
    AppendPalette(&bytes, grid.palette.data(), grid.palette.size());
    AppendRows(&bytes, grid.width, grid.height * 2, 1, [&](std::size_t x, std::size_t y) {
        // Rows go bottom up, so the XOR half is written first and the AND half after it. With
        // height 32, y = 3 and y = 35 both look at grid row 3, the first for XOR and the second
        // for AND.
        const bool andMask = y >= grid.height;
        const bool transparent = grid.rows[y % grid.height][x] < 0;
        return andMask && transparent ? 1u : 0u;
    });
    AppendRows(&bytes, grid.width, grid.height, 4, [&](std::size_t x, std::size_t y) {
        // The -1 of a transparent pixel must not reach AppendRows, where its set bits would
        // overwrite the neighbouring pixel. Index 0 is stored instead.
        return grid.rows[y][x] < 0 ? 0u : static_cast<unsigned>(grid.rows[y][x]);
    });
    return bytes;
}

void WriteArray(std::ostream& out, const std::string& name, const std::vector<std::uint8_t>& b)
{
    out << "static const std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < b.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ");
        // Room for the five characters of "0xFF," and the terminating null.
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X,", b[i]);
        out << hex;
    }
    out << "\n};\n\n";
}

void WriteSource(const std::string& path, const std::vector<Grid>& grids)
{
    // The text is built in memory first, so an exception while encoding leaves the output file
    // untouched.
    std::ostringstream out;
    out << "// Generated by bmpgen from the picture grids in res/; edit those, not this file.\n"
           "#include \"resources.h\"\n\n"
           "#include <cstdint>\n\n";
    for (const Grid& grid : grids) {
        const bool bitmap = grid.kind == Kind::Bitmap;
        WriteArray(out, (bitmap ? "abBitmap" : "abPointer") + std::to_string(grid.id),
                   bitmap ? EncodeBitmap(grid) : EncodePointer(grid));
    }
    out << "static const RESOURCE aresPictures[] = {\n";
    for (const Grid& grid : grids) {
        const bool bitmap = grid.kind == Kind::Bitmap;
        // Must form the same name as the first loop, since the table refers to those arrays and
        // takes their sizeof.
        const std::string name = (bitmap ? "abBitmap" : "abPointer") + std::to_string(grid.id);
        out << "    {" << (bitmap ? "RT_BITMAP" : "RT_POINTER") << ", " << grid.id << ", " << name
            << ", sizeof " << name << "},\n";
    }
    out << "};\n\n"
           "std::span<const RESOURCE> PictureResources()\n"
           "{\n"
           "    return aresPictures;\n"
           "}\n";

    // Binary mode keeps the line ends as '\n' on every host.
    std::ofstream file(path, std::ios::binary);
    file << out.str();
    // Flushing here brings out write errors that would otherwise stay hidden until the destructor.
    // A failed open is caught here as well.
    if (!file.flush()) {
        throw InputError(path + ": cannot write the file");
    }
}

} // namespace

// Exits with 2 for missing arguments, 1 for any failure while reading or writing, and 0 on
// success.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: bmpgen OUTPUT.cpp [--bitmap GRID...] [--pointer GRID...]\n";
        return 2;
    }
    try {
        std::vector<Grid> grids;
        // An option holds for all grids after it until the next one; grids named before any option
        // are bitmaps.
        Kind kind = Kind::Bitmap;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--bitmap") {
                kind = Kind::Bitmap;
            } else if (arg == "--pointer") {
                kind = Kind::Pointer;
            } else {
                Grid grid = ReadGrid(arg, kind);
                for (const Grid& other : grids) {
                    // A bitmap and a pointer may share an identifier, as their array names and
                    // resource types differ. Numbers are compared, so 7 and 007 clash.
                    if (other.kind == grid.kind && other.id == grid.id) {
                        throw InputError(arg + ": a second picture with identifier " +
                                         std::to_string(grid.id));
                    }
                }
                grids.push_back(std::move(grid));
            }
        }
        // Runs only after every grid was read and accepted.
        WriteSource(argv[1], grids);
    } catch (const std::exception& e) {
        std::cerr << "bmpgen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
