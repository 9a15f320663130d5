// The map scene through pixman composites, prepared from the plain scene's tables.
#include "pixmanmap.h"

#include "dialog.h"
#include "hexes.h"

#include <cstddef>
#include <cstdint>

namespace {

// Bytes per row of an 8-bit mask a box wide: pixman wants rows of whole 32-bit words.
constexpr int MASK_STRIDE = (kBoxWidth + 3) / 4 * 4;

// The image only wraps bits and does not copy them, so the pixels must outlive it and stay in
// place. Pixman takes the row stride in bytes, hence width * 4. The result is null when pixman
// cannot make the image.
PixmanImage Bits32(pixman_format_code_t format, int width, int height, std::uint32_t* bits)
{
    return PixmanImage(pixman_image_create_bits(format, width, height, bits,
                                                width * static_cast<int>(sizeof *bits)));
}

// The vector must already hold MASK_STRIDE * kBoxHeight bytes and must not be resized while the
// image lives. A 29-pixel row takes 32 bytes, the last three unused.
PixmanImage Mask8(std::vector<std::uint8_t>* bits)
{
    return PixmanImage(pixman_image_create_bits(PIXMAN_a8, kBoxWidth, kBoxHeight,
                                                reinterpret_cast<std::uint32_t*>(bits->data()),
                                                MASK_STRIDE));
}

pixman_color_t PixmanColor(std::uint32_t rgb)
{
    const auto channel = [rgb](int shift) {
        // Multiplying by 0x101 repeats the byte, so 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF,
        // and narrowing back to 8 bits gives the same colour.
        return static_cast<std::uint16_t>(((rgb >> shift) & 0xFFu) * 0x101u);
    };
    return pixman_color_t{channel(16), channel(8), channel(0), 0xFFFF};
}

// The terrain's fill: a solid colour when its pattern sets every pixel, else its 8 x 8 tile
// repeated, pixel (x, y) of the frame taking tile pixel (x % 8, y % 8).
PixmanImage TerrainFill(const PlainScene& plain, std::size_t t, std::vector<std::uint32_t>* tile)
{
    const auto& rows = plain.fills[t];
    tile->assign(64, 0);
    bool solid = true;
    for (std::size_t py = 0; py < 8; py++) {
        for (std::size_t px = 0; px < 8; px++) {
            (*tile)[py * 8 + px] = rows[py][px];
            // The first eight columns are enough, since the rest of a plain fill row only repeats
            // them.
            solid = solid && rows[py][px] == rows[0][0];
        }
    }
    if (solid) {
        const pixman_color_t colour = PixmanColor(rows[0][0]);
        return PixmanImage(pixman_image_create_solid_fill(&colour));
    }
    PixmanImage image = Bits32(PIXMAN_x8r8g8b8, 8, 8, tile->data());
    if (image != nullptr) {
        pixman_image_set_repeat(image.get(), PIXMAN_REPEAT_NORMAL);
    }
    return image;
}

} // namespace

// Draw the scene only after this returns true; a failure can leave it partly filled.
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
    scene->frame = Bits32(PIXMAN_x8r8g8b8, width, height, pixels);
    const pixman_color_t black = PixmanColor(0);
    scene->black = PixmanImage(pixman_image_create_solid_fill(&black));

    const auto size = static_cast<std::size_t>(MASK_STRIDE * kBoxHeight);
    scene->fillMaskBits.assign(size, 0);
    scene->pictureMaskBits.assign(size, 0);
    for (int by = 0; by < kBoxHeight; by++) {
        const RowExtent& row = rows[static_cast<std::size_t>(by)];
        for (int bx = 0; bx < kBoxWidth; bx++) {
            const std::size_t i = static_cast<std::size_t>(by * MASK_STRIDE + bx);
            const LONG x = bx + kBoxLeft;
            // Column bx = 0 stands for x = -7 from the base point, the origin that the row extents
            // use.
            scene->fillMaskBits[i] = x >= row.xLeft && x <= row.xRight ? 0xFF : 0;
            scene->pictureMaskBits[i] =
                plain.mask[static_cast<std::size_t>(by * kBoxWidth + bx)] == 0 ? 0xFF : 0;
        }
        // The masks cover only x = -7..21, so a wider row would lose pixels.
        if (row.xLeft < kBoxLeft || row.xRight >= kBoxLeft + kBoxWidth) {
            return false;
        }
    }
    scene->fillMask = Mask8(&scene->fillMaskBits);
    scene->pictureMask = Mask8(&scene->pictureMaskBits);

    for (std::size_t t = 0; t < TERRAIN_COUNT; t++) {
        if (plain.terrainPictures[t].empty()) {
            scene->terrains[t] = TerrainFill(plain, t, &scene->pictureBits[t]);
        } else {
            // The plain scene ends with this function, so the pixels are copied before an image
            // wraps them.
            scene->pictureBits[t] = plain.terrainPictures[t];
            scene->terrains[t] =
                Bits32(PIXMAN_x8r8g8b8, kBoxWidth, kBoxHeight, scene->pictureBits[t].data());
        }
        if (scene->terrains[t] == nullptr) {
            return false;
        }
    }
    scene->unitBits = plain.unitPicture;
    scene->unit = Bits32(PIXMAN_x8r8g8b8, kBoxWidth, kBoxHeight, scene->unitBits.data());
    if (scene->frame == nullptr || scene->black == nullptr || scene->fillMask == nullptr ||
        scene->pictureMask == nullptr || scene->unit == nullptr) {
        return false;
    }

    // A picture takes two steps: its mask blackens the hexagon, then the picture, black outside
    // the hexagon, is added in.
    const auto addPicture = [scene](pixman_image_t* picture, int x, int y) {
        // Opaque black through the mask clears the pixels where it is 0xFF and leaves the others
        // alone.
        scene->steps.push_back(
            PixmanStep{PIXMAN_OP_OVER, scene->black.get(), scene->pictureMask.get(), 0, 0, x, y});
        // Adding to black gives the picture's own colour, and adding its black surround changes
        // nothing, which matches (pixel & mask) | picture.
        scene->steps.push_back(PixmanStep{PIXMAN_OP_ADD, picture, nullptr, 0, 0, x, y});
    };
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            // PlainMapPrepare has already refused terrains outside the table, so the index needs
            // no check here.
            const auto t = static_cast<std::size_t>(amap[c][r].iTerrain);
            const POINTL ptl = HexCoord(HEXINDEX{c, r});
            const int x = ptl.x + kBoxLeft;
            const int y = ptl.y;
            // The whole box must fit, even for a fill, whose plain version tests only the
            // hexagon's own rows.
            if (x < 0 || y < 0 || x + kBoxWidth > width || y + kBoxHeight > height) {
                return false;
            }
            if (plain.terrainPictures[t].empty()) {
                // Reading the source from (x, y) ties the pattern to the frame, not the cell: a
                // box at x = 10 starts at tile column 2, so neighbouring fills join up.
                scene->steps.push_back(PixmanStep{PIXMAN_OP_OVER, scene->terrains[t].get(),
                                                  scene->fillMask.get(), x, y, x, y});
            } else {
                addPicture(scene->terrains[t].get(), x, y);
            }
        }
    }
    // The unit comes last to lie over its cell's terrain; PlainMapPrepare has already checked that
    // its box fits.
    const POINTL ptlUnit = HexCoord(zorv.hi);
    addPicture(scene->unit.get(), ptlUnit.x + kBoxLeft, ptlUnit.y);
    return true;
}

void PixmanMapDraw(const PixmanScene& scene)
{
    // Here the stride counts 32-bit words, not bytes, so it is the plain width.
    pixman_fill(scene.pixels, scene.width, 32, 0, 0, scene.width, scene.height, 0);
    for (const PixmanStep& step : scene.steps) {
        // Steps must run in list order, because each picture's ADD relies on the blackening just
        // before it.
        pixman_image_composite32(step.op, step.source, step.mask, scene.frame.get(), step.srcX,
                                 step.srcY, 0, 0, step.x, step.y, kBoxWidth, kBoxHeight);
    }
}
