// The map scene as plain loops: the hexagon's rows are worked out from its vertices once, the
// pictures are decoded once, and every cell becomes a list of pixel runs in drawing order.
#include "plainmap.h"

#include "dialog.h"
#include "hexes.h"

#include "bmpformat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace {

constexpr int BOX_WIDTH = kBoxWidth;
constexpr int BOX_HEIGHT = kBoxHeight;
constexpr LONG BOX_LEFT = kBoxLeft;
// Terrains 7..10 are the buildings, drawn from pictures 200..203.
constexpr LONG FIRST_BUILDING = 7;
constexpr std::uint32_t WHITE = 0xFFFFFF;

using Pattern = std::array<std::uint8_t, 8>;

// The 8 x 8 fill patterns of the terrain table, bottom row first, the most significant bit at
// the left: a set bit takes the terrain's colour, a clear one the white background.
std::optional<Pattern> FindPattern(BYTE bPattern)
{
    switch (bPattern) {
    case PATSYM_DEFAULT:
        return Pattern{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    case PATSYM_DENSE3:
        return Pattern{0xAA, 0x77, 0xAA, 0xDD, 0xAA, 0x77, 0xAA, 0xDD};
    case PATSYM_DENSE5:
        return Pattern{0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11};
    case PATSYM_DENSE6:
        return Pattern{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22};
    case PATSYM_DIAG4:
        return Pattern{0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88};
    default:
        return std::nullopt;
    }
}

// The 29 x 25 pixels of picture id, or nothing when it cannot be read.
std::optional<std::vector<std::uint32_t>> PicturePixels(ULONG id)
{
    std::optional<pm::DecodedBitmap> bmp = DecodePicture(id);
    if (!bmp) {
        return std::nullopt;
    }
    return std::move(bmp->pixels);
}

// Adds the 25 rows of the picture box of the cell whose base point is ptl; false when it does
// not fit the surface.
bool AddPictureRuns(PlainScene* scene, POINTL ptl, const std::vector<std::uint32_t>& picture)
{
    const LONG x = ptl.x + BOX_LEFT;
    const LONG y = ptl.y;
    if (x < 0 || y < 0 || x + BOX_WIDTH > scene->width || y + BOX_HEIGHT > scene->height) {
        return false;
    }
    scene->cells.push_back(PlainCell{static_cast<std::uint32_t>(ptl.y * scene->width + ptl.x),
                                     static_cast<std::uint32_t>(ptl.x),
                                     static_cast<std::uint32_t>(ptl.y), 0, picture.data()});
    for (int by = 0; by < BOX_HEIGHT; by++) {
        const std::size_t i = static_cast<std::size_t>(by) * BOX_WIDTH;
        scene->runs.push_back(PlainRun{static_cast<std::uint32_t>((y + by) * scene->width + x),
                                       BOX_WIDTH, nullptr, scene->mask.data() + i,
                                       picture.data() + i});
    }
    return true;
}

// Adds the rows of a hexagon filled with terrain iTerrain whose base point is ptl; false when it
// does not fit the surface.
bool AddFillRuns(PlainScene* scene, const HexRows& rows, POINTL ptl, LONG iTerrain)
{
    for (LONG dy = 0; dy < BOX_HEIGHT; dy++) {
        const RowExtent& row = rows[static_cast<std::size_t>(dy)];
        const LONG y = ptl.y + dy;
        const LONG xLeft = ptl.x + row.xLeft;
        const LONG xRight = ptl.x + row.xRight;
        if (y < 0 || y >= scene->height || xLeft < 0 || xRight >= scene->width ||
            xRight - xLeft + 1 > static_cast<LONG>(PlainScene::kFillRun)) {
            return false;
        }
        const auto& colours =
            scene->fills[static_cast<std::size_t>(iTerrain)][static_cast<std::size_t>(y % 8)];
        scene->runs.push_back(PlainRun{static_cast<std::uint32_t>(y * scene->width + xLeft),
                                       static_cast<std::uint32_t>(xRight - xLeft + 1),
                                       colours.data() + xLeft % 8, nullptr, nullptr});
    }
    scene->cells.push_back(PlainCell{
        static_cast<std::uint32_t>(ptl.y * scene->width + ptl.x), static_cast<std::uint32_t>(ptl.x),
        static_cast<std::uint32_t>(ptl.y), static_cast<std::uint32_t>(iTerrain), nullptr});
    return true;
}

} // namespace

// The hexagon's rows from its outline. Each side is walked from its lower end: a side at least
// as tall as it is wide has one pixel per row, at the exact x rounded to the nearest pixel, a
// tie going to the lower end; a level side covers all its pixels. The hexagon is convex, so a
// row runs from its leftmost outline pixel to its rightmost. Returns false for a side that is
// wider than tall, which the hexagon does not have.
bool HexagonRows(HexRows* rows)
{
    std::array<bool, BOX_HEIGHT> seen{};
    const auto cover = [&](LONG dy, LONG xLeft, LONG xRight) {
        RowExtent& row = (*rows)[static_cast<std::size_t>(dy)];
        const std::size_t i = static_cast<std::size_t>(dy);
        row.xLeft = seen[i] ? std::min(row.xLeft, xLeft) : xLeft;
        row.xRight = seen[i] ? std::max(row.xRight, xRight) : xRight;
        seen[i] = true;
    };
    for (std::size_t i = 0; i < 6; i++) {
        POINTL low = aptlHex[i];
        POINTL high = aptlHex[(i + 1) % 6];
        if (high.y < low.y || (high.y == low.y && high.x < low.x)) {
            std::swap(low, high);
        }
        if (low.y < 0 || high.y >= BOX_HEIGHT) {
            return false;
        }
        const LONG dx = high.x - low.x;
        const LONG dy = high.y - low.y;
        const LONG a = std::abs(dx);
        if (dy == 0) {
            cover(low.y, low.x, high.x);
            continue;
        }
        if (a > dy) {
            return false;
        }
        for (LONG k = 0; k <= dy; k++) {
            const LONG x = low.x + (dx < 0 ? -1 : 1) * ((2 * a * k + dy - 1) / (2 * dy));
            cover(low.y + k, x, x);
        }
    }
    return std::all_of(seen.begin(), seen.end(), [](bool f) { return f; });
}

std::optional<pm::DecodedBitmap> DecodePicture(ULONG id)
{
    const RESOURCE* pres = PmFindResource(RT_BITMAP, id);
    pm::DecodedBitmap bmp;
    if (pres == nullptr ||
        !pm::DecodeBitmapArray(static_cast<const std::uint8_t*>(pres->data), pres->size, &bmp) ||
        bmp.width != BOX_WIDTH || bmp.height != BOX_HEIGHT) {
        return std::nullopt;
    }
    return bmp;
}

bool PlainMapPrepare(int width, int height, PlainScene* scene)
{
    scene->width = width;
    scene->height = height;
    scene->runs.clear();
    scene->cells.clear();

    if (zorv.iDirection < 0 || zorv.iDirection >= 6) {
        return false;
    }
    HexRows rows;
    std::optional<std::vector<std::uint32_t>> mask = PicturePixels(IDB_HEXMASK);
    std::optional<std::vector<std::uint32_t>> unit =
        PicturePixels(IDB_ZORV + static_cast<ULONG>(zorv.iDirection));
    if (!HexagonRows(&rows) || !mask || !unit) {
        return false;
    }
    scene->hexRows = rows;
    scene->mask = std::move(*mask);
    scene->unitPicture = std::move(*unit);

    for (LONG t = 0; t < TERRAIN_COUNT; t++) {
        const TERRAIN& ter = ater[t];
        const std::size_t i = static_cast<std::size_t>(t);
        scene->terrainPictures[i].clear();
        if (ter.hbm != NULLHANDLE) {
            std::optional<std::vector<std::uint32_t>> picture =
                PicturePixels(IDB_LIGHT_BUILDING + static_cast<ULONG>(t - FIRST_BUILDING));
            if (!picture) {
                return false;
            }
            scene->terrainPictures[i] = std::move(*picture);
            continue;
        }
        const std::optional<Pattern> pattern = FindPattern(ter.bPattern);
        if (!pattern || ter.bColor >= kIndexColors.size()) {
            return false;
        }
        for (std::size_t py = 0; py < 8; py++) {
            for (std::size_t px = 0; px < scene->fills[i][py].size(); px++) {
                const bool fSet = ((*pattern)[py] & (0x80u >> (px % 8))) != 0;
                scene->fills[i][py][px] = fSet ? kIndexColors[ter.bColor] : WHITE;
            }
        }
    }

    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            const LONG iTerrain = amap[c][r].iTerrain;
            if (iTerrain < 0 || iTerrain >= TERRAIN_COUNT) {
                return false;
            }
            const POINTL ptl = HexCoord(HEXINDEX{c, r});
            const std::vector<std::uint32_t>& picture =
                scene->terrainPictures[static_cast<std::size_t>(iTerrain)];
            const bool fFits = picture.empty() ? AddFillRuns(scene, rows, ptl, iTerrain)
                                               : AddPictureRuns(scene, ptl, picture);
            if (!fFits) {
                return false;
            }
        }
    }
    const POINTL ptlUnit = HexCoord(zorv.hi);
    return AddPictureRuns(scene, ptlUnit, scene->unitPicture);
}

void PlainMapDraw(const PlainScene& scene, std::uint32_t* pixels)
{
    const auto width = static_cast<std::size_t>(scene.width);
    std::memset(pixels, 0, width * static_cast<std::size_t>(scene.height) * sizeof *pixels);
    for (const PlainCell& cell : scene.cells) {
        std::uint32_t* out = pixels + cell.offset;
        if (cell.picture == nullptr) {
            const auto& colours = scene.fills[cell.terrain];
            for (std::size_t dy = 0; dy < BOX_HEIGHT; dy++, out += width) {
                const RowExtent& row = scene.hexRows[dy];
                const auto x = static_cast<std::uint32_t>(static_cast<LONG>(cell.x) + row.xLeft);
                const std::uint32_t* const from = colours[(cell.y + dy) % 8].data() + x % 8;
                std::memcpy(out + row.xLeft, from,
                            static_cast<std::size_t>(row.xRight - row.xLeft + 1) * sizeof *out);
            }
            continue;
        }
        out += BOX_LEFT;
        const std::uint32_t* mask = scene.mask.data();
        const std::uint32_t* picture = cell.picture;
        for (std::size_t dy = 0; dy < BOX_HEIGHT;
             dy++, out += width, mask += BOX_WIDTH, picture += BOX_WIDTH) {
            for (std::size_t i = 0; i < BOX_WIDTH; i++) {
                out[i] = (out[i] & mask[i]) | picture[i];
            }
        }
    }
}

void PlainMapDrawIndexed(const PlainScene& scene, std::uint32_t* pixels)
{
    std::memset(pixels, 0,
                static_cast<std::size_t>(scene.width) * static_cast<std::size_t>(scene.height) *
                    sizeof *pixels);
    for (const PlainRun& run : scene.runs) {
        std::uint32_t* const out = pixels + run.offset;
        const std::uint32_t count = run.count;
        if (run.fill != nullptr) {
            std::uint32_t colours[8];
            std::memcpy(colours, run.fill, sizeof colours);
            for (std::uint32_t i = 0; i < count; i++) {
                out[i] = colours[i % 8];
            }
        } else {
            const std::uint32_t* const mask = run.mask;
            const std::uint32_t* const picture = run.picture;
            for (std::uint32_t i = 0; i < count; i++) {
                out[i] = (out[i] & mask[i]) | picture[i];
            }
        }
    }
}
