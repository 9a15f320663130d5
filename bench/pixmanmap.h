// The map scene drawn with pixman, the general-purpose 2D library under cairo and the X server,
// the fastest way we found to have it give the same pixels: every cell's pixels worked out once
// as a region of row boxes, each box of a fill or of a picture's inside written by pixman's own
// fill and copy (pixman_fill, pixman_blt: faster here than composites clipped to the region),
// from a solid colour, from the cell's pattern laid out over a box and one more tile each way
// (so that nothing repeats) or from its picture; the few pixels a picture sets outside its mask
// are then added in by a composite clipped to them. A second measuring stick for the program's
// full repaint.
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

// A region of pixman's that is freed with its owner.
class PixmanRegion {
  public:
    PixmanRegion() { pixman_region32_init(&region_); }
    PixmanRegion(const PixmanRegion&) = delete;
    PixmanRegion& operator=(const PixmanRegion&) = delete;
    ~PixmanRegion() { pixman_region32_fini(&region_); }

    pixman_region32_t* get() { return &region_; }
    const pixman_region32_t* get() const { return &region_; }

  private:
    pixman_region32_t region_;
};

// One step of the drawing over the box of kBoxWidth x kBoxHeight pixels at (x, y), which takes
// the source from (srcX, srcY) on: with PIXMAN_OP_SRC, the boxes of region filled with the
// pixel filler (no source) or copied from the source; else a composite of source onto the frame
// with op, clipped to region.
struct PixmanStep {
    std::uint32_t filler;
    pixman_op_t op;
    pixman_image_t* source;
    std::uint32_t* bits; // the source's pixels, stride 32-bit words a row
    int stride;
    const pixman_region32_t* region;
    int srcX;
    int srcY;
    int x;
    int y;
};

// The images, the regions and the steps, worked out once from the map, the terrain table and
// the unit. The frame wraps the caller's pixels; the other images wrap the pixels kept here.
struct PixmanScene {
    PixmanScene() = default;
    PixmanScene(const PixmanScene&) = delete;
    PixmanScene& operator=(const PixmanScene&) = delete;

    int width = 0;
    int height = 0;
    std::uint32_t* pixels = nullptr;
    PixmanImage frame;
    // Per terrain: a solid colour, or its pattern laid out over a box and one more tile each
    // way, or its picture.
    std::array<std::uint32_t, TERRAIN_COUNT> colours{};
    std::array<bool, TERRAIN_COUNT> solid{};
    std::array<PixmanImage, TERRAIN_COUNT> terrains;
    std::array<std::vector<std::uint32_t>, TERRAIN_COUNT> terrainBits;
    std::vector<std::uint32_t> unitBits;
    PixmanImage unit;
    // Per cell in drawing order: the pixels of its hexagon, or those inside its picture's mask
    // and those outside it that its picture sets.
    std::vector<std::unique_ptr<PixmanRegion>> regions;
    std::vector<PixmanStep> steps;
};

// Prepares *scene for the current map, terrain table and unit, drawing into pixels (width x
// height, row 0 at the bottom). Returns false when the plain scene cannot be had, an image or a
// region cannot be made, a cell does not fit, or the mask is not all black and white.
bool PixmanMapPrepare(int width, int height, std::uint32_t* pixels, PixmanScene* scene);

// Draws the scene into its pixels: black ground, then each step. Pixman keeps the byte above
// the colour as it likes: 0x00RRGGBB are the low 24 bits of each pixel.
void PixmanMapDraw(const PixmanScene& scene);
