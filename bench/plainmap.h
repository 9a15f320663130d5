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

// The decoded 29 x 25 picture id from the program's resources, or nothing when it cannot be
// read or has another size.
std::optional<pm::DecodedBitmap> DecodePicture(ULONG id);

// One row of pixels to draw: count pixels from offset (row y * width + x) on. A fill takes its
// colours from fill[0..7], pixel i taking fill[i % 8]; a picture row takes
// (pixel & mask[i]) | picture[i].
struct PlainRun {
    std::uint32_t offset;
    std::uint32_t count;
    const std::uint32_t* fill;
    const std::uint32_t* mask;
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
    // Per terrain, per pattern row (y % 8): the colours of pixels x % 8 = 0..7, twice over, so
    // that a run starting at any column reads eight in a row.
    std::array<std::array<std::array<std::uint32_t, 16>, 8>, TERRAIN_COUNT> fills{};
    // The hex mask, the picture of each building terrain (empty for the others) and the unit's
    // picture for its facing: 29 x 25 pixels each, row 0 at the bottom.
    std::vector<std::uint32_t> mask;
    std::array<std::vector<std::uint32_t>, TERRAIN_COUNT> terrainPictures;
    std::vector<std::uint32_t> unitPicture;
    // In drawing order: every cell of the grid, then the unit.
    std::vector<PlainRun> runs;
};

// Prepares *scene for the current map, terrain table and unit on a width x height surface.
// Returns false when a picture or a pattern cannot be had or a cell does not fit the surface.
bool PlainMapPrepare(int width, int height, PlainScene* scene);

// Draws the scene into pixels (width * height, 0x00RRGGBB, row 0 at the bottom): black ground,
// each cell's hexagon filled with its terrain or its picture masked in, then the unit.
void PlainMapDraw(const PlainScene& scene, std::uint32_t* pixels);
