// Indexing the row-major pixel buffers, masks and tables that tests read: coordinates are the
// platform's signed ints, the containers take unsigned indexes.
#pragma once

#include <cassert>
#include <cstddef>

// A coordinate or count that indexes a container; it must not be negative.
inline std::size_t ToIndex(int i)
{
    assert(i >= 0);
    return static_cast<std::size_t>(i);
}

// The index of pixel (x, y) in a buffer `width` pixels wide; the pixel must lie in a row.
inline std::size_t PixelIndex(int x, int y, int width)
{
    assert(x < width);
    return ToIndex(y) * ToIndex(width) + ToIndex(x);
}

// The number of pixels of a width x height buffer.
inline std::size_t PixelCount(int width, int height)
{
    return ToIndex(width) * ToIndex(height);
}
