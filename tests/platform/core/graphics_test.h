// Helpers shared by the graphics suites: the hexagon whose black mask rows the fills and outlines
// must match, and a pixel grid that prints as a picture.
#pragma once

#include "pixels.h"
#include "pm/pmtypes.h"
#include "pm_print.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

namespace graphics_test {

// The hexagon mask: row dy of a cell's 29 x 25 box is black from inset(dy) to 28 - inset(dy).
inline constexpr std::array<int, 25> kInset = {7, 6, 6, 5, 5, 4, 4, 3, 2, 2, 1, 1, 0,
                                               1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7};

// True when window pixel (x, y) lies in the mask of the hexagon with base point (x0, y0).
inline bool InHexagon(int x0, int y0, int x, int y)
{
    if (y < y0 || y > y0 + 24) {
        return false;
    }
    const std::size_t row = ToIndex(y - y0);
    return x >= x0 - 7 + kInset[row] && x <= x0 + 21 - kInset[row];
}

// True when (x, y) is in the mask and one of its four neighbours is not.
inline bool OnHexagonBoundary(int x0, int y0, int x, int y)
{
    return InHexagon(x0, y0, x, y) &&
           (!InHexagon(x0, y0, x - 1, y) || !InHexagon(x0, y0, x + 1, y) ||
            !InHexagon(x0, y0, x, y - 1) || !InHexagon(x0, y0, x, y + 1));
}

// The outline polyline of the hexagon with base point (x0, y0), after a move to the base point.
inline std::array<POINTL, 6> HexagonOutline(int x0, int y0)
{
    return {{{x0 + 14, y0},
             {x0 + 21, y0 + 12},
             {x0 + 14, y0 + 24},
             {x0, y0 + 24},
             {x0 - 7, y0 + 12},
             {x0, y0}}};
}

// The base points of every cell of the grid: (23c + 7, 13r), c and r of equal parity.
inline std::vector<POINTL> GridBasePoints()
{
    std::vector<POINTL> points;
    for (int c = 0; c <= 20; ++c) {
        for (int r = c % 2; r <= 28; r += 2) {
            points.push_back(POINTL{23 * c + 7, 13 * r});
        }
    }
    return points;
}

using PixelSet = std::set<std::pair<int, int>>;

} // namespace graphics_test
