// The exact integer rasterizer behind the graphics calls: lines, area fills, rectangles and
// blits on a plain pixel buffer. Every primitive clips to the canvas, touches each pixel at most
// once and returns the rectangle it changed, so the same input gives the same pixels everywhere.
#pragma once

#include "pm/pmtypes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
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

// The number of pixels in rows rows of width pixels, neither of them negative: also where row
// number rows starts.
inline std::size_t PixelCount(int width, int rows)
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
}

// A pixel buffer: width * height pixels, row 0 at the bottom, rows contiguous.
struct Canvas {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    std::uint32_t* Row(int y) const { return pixels + PixelCount(width, y); }
};

// A read-only pixel buffer laid out like a Canvas: the source of a blit.
struct Image {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    const std::uint32_t* Row(int y) const { return pixels + PixelCount(width, y); }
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
    // Calls visit(y, span) for the current row and every row above it up to yEnd, which must
    // not lie above Top(), and ends on yEnd: the spans CurrentSpan and Advance would give, with
    // the segment's shape settled once for all rows rather than on each.
    template <typename Visit>
    void ForEachRow(LONG yEnd, Visit&& visit);

  private:
    // ForEachRow for one shape of segment: wide or not, x growing or shrinking upwards.
    template <bool kWide, bool kRightwards, typename Visit>
    void WalkRows(LONG yEnd, Visit& visit);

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

// The walk is defined here so that the loops that use it can keep it in registers.
inline EdgeWalk::EdgeWalk(const Segment& segment, LONG y)
{
    POINTL low = segment.from;
    POINTL high = segment.to;
    if (high.y < low.y || (high.y == low.y && high.x < low.x)) {
        std::swap(low, high);
    }
    const LONG dx = high.x - low.x;
    xStart_ = low.x;
    yBottom_ = low.y;
    yTop_ = high.y;
    step_ = dx < 0 ? -1 : 1;
    a_ = dx < 0 ? -dx : dx;
    dy_ = high.y - low.y;
    wide_ = a_ > dy_;
    k_ = y - yBottom_;
    if (dy_ == 0) {
        return;
    }
    // Tall: the x offset at row k is round-half-down(a * k / dy) = floor((2ak + dy - 1) / 2dy).
    // Wide: the last column offset of row k is the largest u whose round-half-down(dy * u / a)
    // is k, which is floor((2ak + a) / 2dy).
    divisor_ = 2 * static_cast<std::int64_t>(dy_);
    quotientStep_ = 2 * static_cast<std::int64_t>(a_) / divisor_;
    remainderStep_ = 2 * static_cast<std::int64_t>(a_) % divisor_;
    const std::int64_t bias = wide_ ? a_ : dy_ - 1;
    const std::int64_t numerator = 2 * static_cast<std::int64_t>(a_) * k_ + bias;
    quotient_ = numerator / divisor_;
    remainder_ = numerator % divisor_;
    if (wide_ && k_ > 0) {
        const std::int64_t below = 2 * static_cast<std::int64_t>(a_) * (k_ - 1) + bias;
        previousHigh_ = static_cast<LONG>(std::min<std::int64_t>(a_, below / divisor_));
    }
}

inline Span EdgeWalk::CurrentSpan() const
{
    LONG low = 0;
    LONG high = a_;
    if (dy_ != 0 && !wide_) {
        low = static_cast<LONG>(quotient_);
        high = low;
    } else if (dy_ != 0) {
        low = previousHigh_ + 1;
        high = static_cast<LONG>(std::min<std::int64_t>(a_, quotient_));
    }
    if (step_ > 0) {
        return Span{xStart_ + low, xStart_ + high};
    }
    return Span{xStart_ - high, xStart_ - low};
}

inline void EdgeWalk::Advance()
{
    if (wide_) {
        previousHigh_ = static_cast<LONG>(std::min<std::int64_t>(a_, quotient_));
    }
    ++k_;
    quotient_ += quotientStep_;
    remainder_ += remainderStep_;
    if (remainder_ >= divisor_) {
        ++quotient_;
        remainder_ -= divisor_;
    }
}

template <typename Visit>
void EdgeWalk::ForEachRow(LONG yEnd, Visit&& visit)
{
    if (dy_ == 0) {
        visit(yBottom_, CurrentSpan());
    } else if (wide_) {
        step_ > 0 ? WalkRows<true, true>(yEnd, visit) : WalkRows<true, false>(yEnd, visit);
    } else {
        step_ > 0 ? WalkRows<false, true>(yEnd, visit) : WalkRows<false, false>(yEnd, visit);
    }
}

template <bool kWide, bool kRightwards, typename Visit>
void EdgeWalk::WalkRows(LONG yEnd, Visit& visit)
{
    // Local copies keep the state in registers: the visitor's pixel stores could otherwise
    // alias the members and make the compiler read them again on every row.
    const LONG xStart = xStart_;
    const LONG a = a_;
    const std::int64_t quotientStep = quotientStep_;
    const std::int64_t remainderStep = remainderStep_;
    const std::int64_t divisor = divisor_;
    std::int64_t quotient = quotient_;
    std::int64_t remainder = remainder_;
    LONG previousHigh = previousHigh_;
    LONG y = yBottom_ + k_;
    for (;; ++y) {
        LONG low = static_cast<LONG>(quotient);
        LONG high = low;
        if constexpr (kWide) {
            low = previousHigh + 1;
            high = static_cast<LONG>(std::min<std::int64_t>(a, quotient));
        }
        if constexpr (kRightwards) {
            visit(y, Span{xStart + low, xStart + high});
        } else {
            visit(y, Span{xStart - high, xStart - low});
        }
        if (y == yEnd) {
            break;
        }
        previousHigh = high;
        quotient += quotientStep;
        remainder += remainderStep;
        if (remainder >= divisor) {
            ++quotient;
            remainder -= divisor;
        }
    }
    k_ = y - yBottom_;
    quotient_ = quotient;
    remainder_ = remainder;
    if constexpr (kWide) {
        previousHigh_ = previousHigh;
    }
}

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

// A brush's ops for every pixel of its pattern: for each of the eight pattern rows, the ops
// laid out from column 0 on over a period and a run's length, so that a run of up to kRun pixels
// from any column reads its ops in one piece. A pixel becomes (pixel & keep) ^ put.
struct PatternOps {
    static constexpr std::size_t kPeriod = 8;
    static constexpr std::size_t kRun = 32;
    static constexpr std::size_t kRow = kPeriod + kRun;
    std::uint32_t keep[kPeriod][kRow];
    std::uint32_t put[kPeriod][kRow];
    bool overpaints[kPeriod]; // every pixel of the row is overpainted: its keep is all zero
    bool overpaintsAll;       // so is every row
};

// Buffers an area fill reuses from call to call, so that steady drawing does not allocate; the
// spans of the last figure filled, relative to its first point, with their bounds; and the ops
// of the last brushes.
struct FillScratch {
    std::vector<Segment> pending;
    std::vector<EdgeWalk> active;
    std::vector<Span> crossings;
    std::vector<Span> spans;
    std::vector<RowSpan> rowSpans;
    std::vector<Segment> memoShape;
    std::vector<RowSpan> memoSpans;
    RECTL memoBounds = kNoDamage;
    // The memo's spans again for drawing them unclipped: each the rows up from the span before
    // (the first from row 0 of the figure's origin), its first column and its length.
    struct MemoRun {
        std::size_t rowStep;
        LONG xLeft;
        std::size_t count;
    };
    std::vector<MemoRun> memoRuns;
    LONG memoFirstRow = 0;
    // The ops of the brushes used last, so that filling a map whose cells take turns among a
    // few brushes works out each brush's ops once. Made on the first fill: most spaces never
    // fill, and the ops of all the brushes take some 40 kB.
    static constexpr std::size_t kBrushes = 16;
    std::array<Brush, kBrushes> opsBrushes{};
    std::vector<PatternOps> ops;
    std::size_t opsCount = 0; // entries in use
    std::size_t opsNext = 0;  // the entry to replace next once all are used
    std::size_t opsLast = 0;  // the entry used last, tried first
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

// A picture and its mask (of the same size) combined once, for masking the picture in: per row,
// the columns where the mask is all zero bits, which take the picture's pixels as they are, and
// the other pixels that change what is there, which take (pixel & mask) | picture. A mask pixel
// of 0x00FFFFFF or more over a picture pixel of 0 changes nothing, as canvas pixels carry no
// bits above the colour.
struct MaskedPicture {
    struct Row {
        LONG copyFrom; // the columns [copyFrom, copyTo) are copied
        LONG copyTo;
        std::size_t othersFrom; // others[othersFrom, othersTo) are the row's other pixels
        std::size_t othersTo;
    };
    struct Other {
        LONG x;
        std::uint32_t mask;
        std::uint32_t picture;
    };
    int width = 0;
    int height = 0;
    std::vector<Row> rows;
    std::vector<Other> others;
};

// Combines mask and picture, which must be of the same size, into *combined.
void Precombine(const Image& mask, const Image& picture, MaskedPicture* combined);

// Masks a picture in: what Blit with Mix::And from the mask and then Blit with Mix::Or from
// picture give, both from sourceOrigin on, combined being the two precombined. Both blits change
// the same rectangle, which is returned.
RECTL BlitMaskedPicture(const Canvas& target, const RECTL& targetRect,
                        const MaskedPicture& combined, const Image& picture, POINTL sourceOrigin);

} // namespace pm::raster
