// The map scene drawn the way a plain program would draw it: straight loops over pixel runs
// worked out once beforehand, with no platform call while drawing. The measuring stick for the
// program's full repaint, and the same pixels as it.
#pragma once

#include "header.h"

#include "bmpformat.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The display's colours for the colour indexes 0..15 of the default colour table.
inline constexpr std::array<std::uint32_t, 16> kIndexColors = {
    0xFFFFFF, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000,
    0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC,
};

// A cell's picture box: 29 x 25 pixels, starting 7 pixels left of the cell's base point.
inline constexpr int kBoxWidth = 29;
inline constexpr int kBoxHeight = 25;
inline constexpr LONG kBoxLeft = -7;

// Inclusive columns of one row of the hexagon, relative to the cell's base point.
struct RowExtent {
    LONG xLeft = 0;
    LONG xRight = -1;
};
using HexRows = std::array<RowExtent, kBoxHeight>;

// The hexagon's rows from its outline, as the program's area fill gives them; false when the
// outline is not the one these rules were written for.
bool HexagonRows(HexRows* rows);

// The decoded 29 x 25 picture id from the program's resources, or nothing when it cannot be
// read or has another size.
std::optional<pm::DecodedBitmap> DecodePicture(ULONG id);

// One row of pixels to draw the indexed way: count pixels from offset (row y * width + x) on.
// A fill takes its colours from fill[0..7], pixel i taking fill[i % 8]; a picture row takes
// (pixel & mask[i]) | picture[i].
struct PlainRun {
    std::uint32_t offset;
    std::uint32_t count;
    const std::uint32_t* fill;
    const std::uint32_t* mask;
    const std::uint32_t* picture;
};

// A cell to draw: its base point and either its picture (a box from kBoxLeft on) or the terrain
// that fills its hexagon.
struct PlainCell {
    std::uint32_t offset; // of the base point: y * width + x
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t terrain;
    const std::uint32_t* picture;
};

// Everything the drawing needs, worked out once from the map, the terrain table and the unit.
// The runs point into the tables below, so the scene stays where it was prepared.
struct PlainScene {
    PlainScene() = default;
    PlainScene(const PlainScene&) = delete;
    PlainScene& operator=(const PlainScene&) = delete;

    int width = 0;
    int height = 0;
    // Per terrain, per pattern row (y % 8): the colours of pixels x % 8 = 0..7 and on, so that
    // a run of up to kFillRun pixels starting at any column reads its colours in one piece.
    static constexpr std::size_t kFillRun = 32;
    std::array<std::array<std::array<std::uint32_t, 8 + kFillRun>, 8>, TERRAIN_COUNT> fills{};
    // The hex mask, the picture of each building terrain (empty for the others) and the unit's
    // picture for its facing: 29 x 25 pixels each, row 0 at the bottom.
    std::vector<std::uint32_t> mask;
    std::array<std::vector<std::uint32_t>, TERRAIN_COUNT> terrainPictures;
    std::vector<std::uint32_t> unitPicture;
    // The hexagon's rows, and in drawing order every cell of the grid, then the unit; the same
    // as rows of pixels for the indexed drawing.
    HexRows hexRows{};
    std::vector<PlainCell> cells;
    std::vector<PlainRun> runs;
};

// Prepares *scene for the current map, terrain table and unit on a width x height surface.
// Returns false when a picture or a pattern cannot be had or a cell does not fit the surface.
bool PlainMapPrepare(int width, int height, PlainScene* scene);

// Draws the scene into pixels (width * height, 0x00RRGGBB, row 0 at the bottom): black ground,
// each cell's hexagon filled with its terrain or its picture masked in, then the unit. A fill
// row copies its laid-out pattern row with one memcpy, a picture row is masked in with one pass.
void PlainMapDraw(const PlainScene& scene, std::uint32_t* pixels);
// The same pixels the way the first baseline drew them, kept to measure the other against: a
// fill takes its colour per pixel as fill[i % 8], which GCC turns into an emulated gather.
void PlainMapDrawIndexed(const PlainScene& scene, std::uint32_t* pixels);
