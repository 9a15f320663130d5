// The map scene through pixman's fills, copies and composites over regions, prepared from the
// plain scene's tables.
#include "pixmanmap.h"

#include "dialog.h"
#include "hexes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// A pattern laid out over a box and one more tile each way: the box of a cell at (x, y) reads
// it from (x % 8, y % 8) on.
constexpr int kTileWidth = kBoxWidth + 8;
constexpr int kTileHeight = kBoxHeight + 8;

PixmanImage Bits32(int width, int height, std::uint32_t* bits)
{
    return PixmanImage(pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, bits,
                                                width * static_cast<int>(sizeof *bits)));
}

// True when the terrain's pattern sets every pixel to one colour.
bool IsSolid(const PlainScene& plain, std::size_t t)
{
    const auto& rows = plain.fills[t];
    bool solid = true;
    for (const auto& row : rows) {
        for (std::size_t px = 0; px < 8; px++) {
            solid = solid && row[px] == rows[0][0];
        }
    }
    return solid;
}

// The index of pixel (bx, by) of the box in a vector of the box's pixels, row by row.
std::size_t BoxIndex(int bx, int by)
{
    return static_cast<std::size_t>(by) * kBoxWidth + static_cast<std::size_t>(bx);
}

// The terrain's pattern laid out, pixel (x, y) of the frame taking pattern pixel (x % 8, y % 8).
PixmanImage TerrainFill(const PlainScene& plain, std::size_t t, std::vector<std::uint32_t>* tile)
{
    const auto& rows = plain.fills[t];
    tile->assign(static_cast<std::size_t>(kTileWidth) * kTileHeight, 0);
    for (std::size_t ty = 0; ty < kTileHeight; ty++) {
        for (std::size_t tx = 0; tx < kTileWidth; tx++) {
            (*tile)[ty * kTileWidth + tx] = rows[ty % 8][tx % 8];
        }
    }
    return Bits32(kTileWidth, kTileHeight, tile->data());
}

// The region of the box's pixels at (x, y) whose flag is set, a run of set flags in a row a box.
bool BoxRegion(const std::vector<bool>& set, int x, int y, pixman_region32_t* region)
{
    std::vector<pixman_box32_t> boxes;
    for (int by = 0; by < kBoxHeight; by++) {
        for (int bx = 0; bx < kBoxWidth;) {
            if (!set[BoxIndex(bx, by)]) {
                bx++;
                continue;
            }
            const int start = bx;
            while (bx < kBoxWidth && set[BoxIndex(bx, by)]) {
                bx++;
            }
            boxes.push_back(pixman_box32_t{x + start, y + by, x + bx, y + by + 1});
        }
    }
    return pixman_region32_init_rects(region, boxes.data(), static_cast<int>(boxes.size())) != 0;
}

} // namespace

bool PixmanMapPrepare(int width, int height, std::uint32_t* pixels, PixmanScene* scene)
{
    PlainScene plain;
    HexRows rows;
    if (!PlainMapPrepare(width, height, &plain) || !HexagonRows(&rows)) {
        return false;
    }
    scene->width = width;
    scene->height = height;
    scene->pixels = pixels;
    scene->steps.clear();
    scene->regions.clear();
    scene->frame = Bits32(width, height, pixels);

    // Which pixels of the box a fill, a picture and a picture's outside take.
    const auto size = static_cast<std::size_t>(kBoxWidth) * kBoxHeight;
    std::vector<bool> hexagon(size, false);
    std::vector<bool> inside(size, false);
    for (int by = 0; by < kBoxHeight; by++) {
        const RowExtent& row = rows[static_cast<std::size_t>(by)];
        if (row.xLeft < kBoxLeft || row.xRight >= kBoxLeft + kBoxWidth) {
            return false;
        }
        for (int bx = 0; bx < kBoxWidth; bx++) {
            const std::size_t i = BoxIndex(bx, by);
            const LONG x = bx + kBoxLeft;
            hexagon[i] = x >= row.xLeft && x <= row.xRight;
            inside[i] = plain.mask[i] == 0;
            if (plain.mask[i] != 0 && plain.mask[i] != 0xFFFFFF) {
                return false;
            }
        }
    }
    const auto outsideOf = [&inside](const std::vector<std::uint32_t>& picture) {
        std::vector<bool> outside(size, false);
        for (std::size_t i = 0; i < size; i++) {
            outside[i] = !inside[i] && picture[i] != 0;
        }
        return outside;
    };

    for (std::size_t t = 0; t < TERRAIN_COUNT; t++) {
        if (plain.terrainPictures[t].empty() && IsSolid(plain, t)) {
            scene->solid[t] = true;
            scene->colours[t] = plain.fills[t][0][0];
            continue;
        }
        if (plain.terrainPictures[t].empty()) {
            scene->terrains[t] = TerrainFill(plain, t, &scene->terrainBits[t]);
        } else {
            scene->terrainBits[t] = plain.terrainPictures[t];
            scene->terrains[t] = Bits32(kBoxWidth, kBoxHeight, scene->terrainBits[t].data());
        }
        if (scene->terrains[t] == nullptr) {
            return false;
        }
    }
    scene->unitBits = plain.unitPicture;
    scene->unit = Bits32(kBoxWidth, kBoxHeight, scene->unitBits.data());
    if (scene->frame == nullptr || scene->unit == nullptr) {
        return false;
    }

    // A step over the box at (x, y) clipped to the set flags; false when the region cannot be
    // made. A region with no pixels needs no step.
    const auto addStep = [scene](std::uint32_t filler, pixman_op_t op, pixman_image_t* source,
                                 const std::vector<bool>& set, int srcX, int srcY, int x, int y) {
        std::uint32_t* const bits = source == nullptr ? nullptr : pixman_image_get_data(source);
        const int stride = source == nullptr ? 0 : pixman_image_get_stride(source) / 4;
        auto region = std::make_unique<PixmanRegion>();
        if (!BoxRegion(set, x, y, region->get())) {
            return false;
        }
        if (pixman_region32_not_empty(region->get()) != 0) {
            scene->steps.push_back(
                PixmanStep{filler, op, source, bits, stride, region->get(), srcX, srcY, x, y});
            scene->regions.push_back(std::move(region));
        }
        return true;
    };
    // A picture is copied inside its mask; outside it, what it sets is added to what is there,
    // which pixman's ADD gives as the mask's OR for pixels whose channels do not carry over.
    const auto addPicture = [&](pixman_image_t* picture, const std::vector<std::uint32_t>& bits,
                                int x, int y) {
        return addStep(0, PIXMAN_OP_SRC, picture, inside, 0, 0, x, y) &&
               addStep(0, PIXMAN_OP_ADD, picture, outsideOf(bits), 0, 0, x, y);
    };
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            const auto t = static_cast<std::size_t>(amap[c][r].iTerrain);
            const POINTL ptl = HexCoord(HEXINDEX{c, r});
            const int x = ptl.x + kBoxLeft;
            const int y = ptl.y;
            if (x < 0 || y < 0 || x + kBoxWidth > width || y + kBoxHeight > height) {
                return false;
            }
            bool fits = false;
            if (scene->solid[t]) {
                fits = addStep(scene->colours[t], PIXMAN_OP_SRC, nullptr, hexagon, 0, 0, x, y);
            } else if (plain.terrainPictures[t].empty()) {
                fits = addStep(0, PIXMAN_OP_SRC, scene->terrains[t].get(), hexagon, x % 8, y % 8, x,
                               y);
            } else {
                fits = addPicture(scene->terrains[t].get(), scene->terrainBits[t], x, y);
            }
            if (!fits) {
                return false;
            }
        }
    }
    const POINTL ptlUnit = HexCoord(zorv.hi);
    return addPicture(scene->unit.get(), scene->unitBits, ptlUnit.x + kBoxLeft, ptlUnit.y);
}

void PixmanMapDraw(const PixmanScene& scene)
{
    pixman_image_t* const frame = scene.frame.get();
    pixman_image_set_clip_region32(frame, nullptr);
    pixman_fill(scene.pixels, scene.width, 32, 0, 0, scene.width, scene.height, 0);
    for (const PixmanStep& step : scene.steps) {
        if (step.op == PIXMAN_OP_SRC) {
            // Fills and copies are written straight into the pixels, box by box: the frame's
            // clip plays no part.
            int count = 0;
            const pixman_box32_t* boxes = pixman_region32_rectangles(step.region, &count);
            for (int i = 0; i < count; i++) {
                const pixman_box32_t& box = boxes[i];
                if (step.source == nullptr) {
                    pixman_fill(scene.pixels, scene.width, 32, box.x1, box.y1, box.x2 - box.x1,
                                box.y2 - box.y1, step.filler);
                } else {
                    pixman_blt(step.bits, scene.pixels, step.stride, scene.width, 32, 32,
                               box.x1 - step.x + step.srcX, box.y1 - step.y + step.srcY, box.x1,
                               box.y1, box.x2 - box.x1, box.y2 - box.y1);
                }
            }
            continue;
        }
        // Pixman copies the clip region; its parameter is not const all the same.
        pixman_image_set_clip_region32(frame, const_cast<pixman_region32_t*>(step.region));
        pixman_image_composite32(step.op, step.source, nullptr, frame, step.srcX, step.srcY, 0, 0,
                                 step.x, step.y, kBoxWidth, kBoxHeight);
    }
    pixman_image_set_clip_region32(frame, nullptr);
}
