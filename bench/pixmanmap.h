// The map scene drawn with pixman, the general-purpose 2D library under cairo and the X server,
// the way a program built on it would draw it: a fill is a composite of its pattern through an
// 8-bit hexagon mask, a picture the program's two steps (its mask, then the picture itself).
// A second measuring stick for the program's full repaint, and the same pixels as it.
#pragma once

#include "plainmap.h"

#include <pixman.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct PixmanImageUnref {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageUnref>;

// One composite of the drawing: source through mask (or none) onto the frame at (x, y),
// kBoxWidth x kBoxHeight pixels, the source read from (srcX, srcY) on.
struct PixmanStep {
    pixman_op_t op;
    pixman_image_t* source;
    pixman_image_t* mask;
    int srcX;
    int srcY;
    int x;
    int y;
};

// The images and the steps, worked out once from the map, the terrain table and the unit. The
// frame wraps the caller's pixels; the pictures' images wrap the pixels kept here.
struct PixmanScene {
    PixmanScene() = default;
    PixmanScene(const PixmanScene&) = delete;
    PixmanScene& operator=(const PixmanScene&) = delete;

    int width = 0;
    int height = 0;
    std::uint32_t* pixels = nullptr;
    PixmanImage frame;
    PixmanImage black;
    // Opaque where a cell's hexagon is filled, and where its picture mask lets a picture in.
    std::vector<std::uint8_t> fillMaskBits;
    std::vector<std::uint8_t> pictureMaskBits;
    PixmanImage fillMask;
    PixmanImage pictureMask;
    // Per terrain: its pattern (a solid colour or an 8 x 8 tile repeated), or its picture.
    std::array<PixmanImage, TERRAIN_COUNT> terrains;
    std::array<std::vector<std::uint32_t>, TERRAIN_COUNT> pictureBits;
    std::vector<std::uint32_t> unitBits;
    PixmanImage unit;
    // In drawing order: every cell of the grid, then the unit.
    std::vector<PixmanStep> steps;
};

// Prepares *scene for the current map, terrain table and unit, drawing into pixels (width x
// height, row 0 at the bottom). Returns false when the plain scene cannot be had, an image
// cannot be made or a cell does not fit.
bool PixmanMapPrepare(int width, int height, std::uint32_t* pixels, PixmanScene* scene);

// Draws the scene into its pixels: black ground, each cell's hexagon filled or its picture
// masked in, then the unit. Pixman keeps the byte above the colour as it likes: 0x00RRGGBB
// are the low 24 bits of each pixel.
void PixmanMapDraw(const PixmanScene& scene);
