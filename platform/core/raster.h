// The exact integer rasterizer behind the graphics calls: lines, area fills, rectangles and
// blits on a plain pixel buffer. Every primitive clips to the canvas, touches each pixel at most
// once and returns the rectangle it changed, so the same input gives the same pixels everywhere.
#pragma once

#include "pm/pmtypes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pm::raster {

// How a source colour combines with the pixel already there.
enum class Mix { Overpaint, Xor, And, Or, LeaveAlone };

// Returns the pixel that results from drawing src over dst with mix.
inline std::uint32_t MixPixel(Mix mix, std::uint32_t dst, std::uint32_t src)
{
    switch (mix) {
    case Mix::Overpaint:
        return src;
    case Mix::Xor:
        return dst ^ src;
    case Mix::And:
        return dst & src;
    case Mix::Or:
        return dst | src;
    case Mix::LeaveAlone:
        return dst;
    }
    return dst;
}

// Coordinates must lie strictly within +-kCoordinateLimit so that the integer arithmetic of the
// rules below cannot overflow; callers refuse points beyond it.
inline constexpr LONG kCoordinateLimit = 1 << 27;

// Returns true when the point's coordinates are within kCoordinateLimit.
inline bool InRange(POINTL ptl)
{
    return ptl.x > -kCoordinateLimit && ptl.x < kCoordinateLimit && ptl.y > -kCoordinateLimit &&
           ptl.y < kCoordinateLimit;
}

// A pixel buffer: width * height pixels, row 0 at the bottom, rows contiguous.
struct Canvas {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    std::uint32_t* Row(int y) const { return pixels + static_cast<std::size_t>(y) * width; }
};

// A read-only pixel buffer laid out like a Canvas: the source of a blit.
struct Image {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    const std::uint32_t* Row(int y) const { return pixels + static_cast<std::size_t>(y) * width; }
};

// What an area or a rectangle is painted with. A pattern is 8 rows of 8 bits, row 0 at the
// bottom, the most significant bit at the left; pixel (x, y) of the canvas takes bit x mod 8 of
// row y mod 8. Set bits are drawn in color with mix; clear bits in backColor when backOverpaint,
// otherwise they are left alone.
struct Brush {
    std::uint32_t color = 0;
    std::uint32_t backColor = 0xFFFFFF;
    Mix mix = Mix::Overpaint;
    bool backOverpaint = false;
    std::array<std::uint8_t, 8> pattern{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

struct Segment {
    POINTL from;
    POINTL to;
};

// Inclusive run of pixels in one row.
struct Span {
    LONG xLeft;
    LONG xRight;
};

// The rule for one segment, row by row. The segment is taken lower end first (left end first
// when horizontal), so it gives the same pixels in either direction. A segment at least as tall
// as it is wide has one pixel per row, at the exact x rounded to the nearest pixel; a wider one
// has one run per row, each column taking the exact y rounded to the nearest row. A tie goes to
// the pixel nearer the segment's lower end. Both ends are pixels of the segment.
class EdgeWalk {
  public:
    // Starts at row y, which must lie within the segment's rows.
    EdgeWalk(const Segment& segment, LONG y);

    LONG Bottom() const { return yBottom_; }
    LONG Top() const { return yTop_; }
    bool IsHorizontal() const { return dy_ == 0; }
    // The pixels of the segment in the current row.
    Span CurrentSpan() const;
    // Moves to the next row; the current row must be below Top().
    void Advance();

  private:
    LONG xStart_;
    LONG yBottom_;
    LONG yTop_;
    LONG step_; // +1 or -1: the direction of x from the lower end
    LONG a_;    // |dx|
    LONG dy_;
    bool wide_;
    LONG k_; // current row, counted from the lower end
    // floor((2 * a * k + bias) / (2 * dy)), kept as quotient and remainder.
    std::int64_t quotient_ = 0;
    std::int64_t remainder_ = 0;
    std::int64_t quotientStep_ = 0;
    std::int64_t remainderStep_ = 0;
    std::int64_t divisor_ = 1;
    LONG previousHigh_ = -1; // wide segments: the last offset of the row below
};

// An empty damage rectangle; Extend grows it.
inline constexpr RECTL kNoDamage{0, 0, 0, 0};
inline bool IsEmpty(const RECTL& rcl)
{
    return rcl.xLeft >= rcl.xRight || rcl.yBottom >= rcl.yTop;
}
// Grows rcl to cover pixels x0..x1 (inclusive) of row y.
void Extend(RECTL& rcl, LONG x0, LONG x1, LONG y);

// Draws the segment in color with mix, clipped to the canvas. skipFrom and skipTo leave out the
// pixel at that end, so that the segments of a polyline touch each shared pixel once. Returns
// the changed rectangle.
RECTL DrawSegment(const Canvas& canvas, const Segment& segment, std::uint32_t color, Mix mix,
                  bool skipFrom, bool skipTo);

// Pixels y, xLeft..xRight of a figure.
struct RowSpan {
    LONG y;
    Span span;
};

// Buffers an area fill reuses from call to call, so that steady drawing does not allocate, and
// the spans of the last figure filled, relative to its first point.
struct FillScratch {
    std::vector<Segment> pending;
    std::vector<EdgeWalk> active;
    std::vector<Span> crossings;
    std::vector<Span> spans;
    std::vector<RowSpan> rowSpans;
    std::vector<Segment> memoShape;
    std::vector<RowSpan> memoSpans;
};

// Fills the closed figures that the edges describe, clipped to the canvas: the pixels between
// pairs of crossings of each row (alternate rule, a segment counting for its rows from its lower
// end up to, not including, its upper end), together with every pixel of every edge. The edges
// of each figure must join up into a closed outline. Returns the changed rectangle.
RECTL FillArea(const Canvas& canvas, const std::vector<Segment>& edges, const Brush& brush,
               FillScratch& scratch);

// Fills [xLeft, xRight) x [yBottom, yTop) with color, clipped to the canvas. Returns the
// changed rectangle.
RECTL FillRect(const Canvas& canvas, const RECTL& rcl, std::uint32_t color);

// Combines the source's pixels into the target with mix: target [xLeft, xRight) x [yBottom,
// yTop) takes the source's pixels from sourceOrigin on, clipped to both. Returns the changed
// rectangle.
RECTL Blit(const Canvas& target, const RECTL& targetRect, const Image& source, POINTL sourceOrigin,
           Mix mix);

} // namespace pm::raster
