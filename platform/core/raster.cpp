// The exact integer rasterizer: one row rule for segments (EdgeWalk) serves both line drawing
// and the edges of area fills, so an outline and the fill of the same figure agree to the pixel.
// Every primitive clips to the canvas first and then walks rows.
#include "raster.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pm::raster {

EdgeWalk::EdgeWalk(const Segment& segment, LONG y)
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

Span EdgeWalk::CurrentSpan() const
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

void EdgeWalk::Advance()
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

void Extend(RECTL& rcl, LONG x0, LONG x1, LONG y)
{
    if (IsEmpty(rcl)) {
        rcl = RECTL{x0, y, x1 + 1, y + 1};
        return;
    }
    rcl.xLeft = std::min(rcl.xLeft, x0);
    rcl.xRight = std::max(rcl.xRight, x1 + 1);
    rcl.yBottom = std::min(rcl.yBottom, y);
    rcl.yTop = std::max(rcl.yTop, y + 1);
}

// Leaves pixel x out of the span; x is one of the span's ends or not in it.
static void TrimEnd(Span& span, LONG x)
{
    if (span.xLeft == x) {
        ++span.xLeft;
    } else if (span.xRight == x) {
        --span.xRight;
    }
}

// Clips the span to the canvas columns; returns false when nothing is left.
static bool ClipSpan(Span& span, int width)
{
    span.xLeft = std::max<LONG>(span.xLeft, 0);
    span.xRight = std::min<LONG>(span.xRight, width - 1);
    return span.xLeft <= span.xRight;
}

RECTL DrawSegment(const Canvas& canvas, const Segment& segment, std::uint32_t color, Mix mix,
                  bool skipFrom, bool skipTo)
{
    RECTL damage = kNoDamage;
    const LONG yLow = std::min(segment.from.y, segment.to.y);
    const LONG yHigh = std::max(segment.from.y, segment.to.y);
    const LONG y0 = std::max<LONG>(yLow, 0);
    const LONG y1 = std::min<LONG>(yHigh, canvas.height - 1);
    if (y0 > y1 || canvas.width <= 0) {
        return damage;
    }
    EdgeWalk walk(segment, y0);
    for (LONG y = y0;; ++y) {
        Span span = walk.CurrentSpan();
        if (skipFrom && y == segment.from.y) {
            TrimEnd(span, segment.from.x);
        }
        if (skipTo && y == segment.to.y) {
            TrimEnd(span, segment.to.x);
        }
        if (ClipSpan(span, canvas.width)) {
            std::uint32_t* row = canvas.Row(y);
            for (LONG x = span.xLeft; x <= span.xRight; ++x) {
                row[x] = MixPixel(mix, row[x], color);
            }
            Extend(damage, span.xLeft, span.xRight, y);
        }
        if (y == y1) {
            break;
        }
        walk.Advance();
    }
    return damage;
}

// Paints pixels x0..x1 (inclusive, within the canvas) of row y with the brush.
static void PaintSpan(std::uint32_t* row, LONG x0, LONG x1, LONG y, const Brush& brush)
{
    const unsigned bits = brush.pattern[static_cast<std::size_t>(y & 7)];
    if (brush.mix == Mix::Overpaint && (bits == 0xFF || brush.backOverpaint)) {
        // Every pixel is overpainted: whole pattern cells are copied eight pixels at a time.
        std::uint32_t colors[8];
        for (unsigned i = 0; i < 8; ++i) {
            colors[i] = ((bits >> (7 - i)) & 1) != 0 ? brush.color : brush.backColor;
        }
        LONG x = x0;
        for (; x <= x1 && (x & 7) != 0; ++x) {
            row[x] = colors[x & 7];
        }
        for (; x + 7 <= x1; x += 8) {
            std::memcpy(row + x, colors, sizeof colors);
        }
        for (; x <= x1; ++x) {
            row[x] = colors[x & 7];
        }
        return;
    }
    for (LONG x = x0; x <= x1; ++x) {
        if (((bits >> (7 - (x & 7))) & 1) != 0) {
            row[x] = MixPixel(brush.mix, row[x], brush.color);
        } else if (brush.backOverpaint) {
            row[x] = brush.backColor;
        }
    }
}

// Sorts spans by their left end; a row holds only a handful, so insertion sort suits.
static void SortSpans(std::vector<Span>& spans)
{
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const Span span = spans[i];
        std::size_t j = i;
        for (; j > 0 && spans[j - 1].xLeft > span.xLeft; --j) {
            spans[j] = spans[j - 1];
        }
        spans[j] = span;
    }
}

// Collects the row's spans from the active edges: the pixels between each pair of crossings,
// which cover the two crossing edges' own pixels, and the pixels of edges that do not cross the
// row (horizontal ones, and those whose upper end lies on it).
static void CollectSpans(LONG y, FillScratch& scratch)
{
    scratch.crossings.clear();
    scratch.spans.clear();
    for (const EdgeWalk& edge : scratch.active) {
        const Span span = edge.CurrentSpan();
        if (!edge.IsHorizontal() && y < edge.Top()) {
            scratch.crossings.push_back(span);
        } else {
            scratch.spans.push_back(span);
        }
    }
    SortSpans(scratch.crossings);
    for (std::size_t i = 0; i + 1 < scratch.crossings.size(); i += 2) {
        const Span& left = scratch.crossings[i];
        const Span& right = scratch.crossings[i + 1];
        scratch.spans.push_back(Span{left.xLeft, std::max(left.xRight, right.xRight)});
    }
    SortSpans(scratch.spans);
}

// Scans rows y0..y1 of the figure and appends each row's merged spans to out, in row order.
static void ScanRows(const std::vector<Segment>& edges, LONG y0, LONG y1, FillScratch& scratch,
                     std::vector<RowSpan>& out)
{
    // Edges that reach the rows, by the row where each starts to count.
    auto startRow = [y0](const Segment& edge) {
        return std::max(std::min(edge.from.y, edge.to.y), y0);
    };
    scratch.pending.clear();
    for (const Segment& edge : edges) {
        if (std::max(edge.from.y, edge.to.y) >= y0 && std::min(edge.from.y, edge.to.y) <= y1) {
            scratch.pending.push_back(edge);
        }
    }
    std::sort(
        scratch.pending.begin(), scratch.pending.end(),
        [&startRow](const Segment& a, const Segment& b) { return startRow(a) < startRow(b); });
    scratch.active.clear();

    std::size_t next = 0;
    for (LONG y = y0; y <= y1; ++y) {
        while (next < scratch.pending.size() && startRow(scratch.pending[next]) == y) {
            scratch.active.emplace_back(scratch.pending[next], y);
            ++next;
        }
        CollectSpans(y, scratch);
        std::size_t i = 0;
        while (i < scratch.spans.size()) {
            Span merged = scratch.spans[i];
            for (++i; i < scratch.spans.size() && scratch.spans[i].xLeft <= merged.xRight + 1;
                 ++i) {
                merged.xRight = std::max(merged.xRight, scratch.spans[i].xRight);
            }
            out.push_back(RowSpan{y, merged});
        }
        // Edges that end on this row leave; the others step to the next row.
        std::size_t e = 0;
        while (e < scratch.active.size()) {
            if (scratch.active[e].Top() > y) {
                scratch.active[e].Advance();
                ++e;
            } else {
                scratch.active[e] = scratch.active.back();
                scratch.active.pop_back();
            }
        }
    }
}

// True when edges are the memo's figure moved by offset.
static bool SameShape(const std::vector<Segment>& edges, const std::vector<Segment>& shape,
                      POINTL offset)
{
    if (edges.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Segment& a = edges[i];
        const Segment& b = shape[i];
        if (a.from.x - offset.x != b.from.x || a.from.y - offset.y != b.from.y ||
            a.to.x - offset.x != b.to.x || a.to.y - offset.y != b.to.y) {
            return false;
        }
    }
    return true;
}

// Figures up to this many rows high are remembered whole.
constexpr LONG kMemoRows = 512;

RECTL FillArea(const Canvas& canvas, const std::vector<Segment>& edges, const Brush& brush,
               FillScratch& scratch)
{
    RECTL damage = kNoDamage;
    if (edges.empty() || canvas.width <= 0) {
        return damage;
    }
    LONG yMin = edges.front().from.y;
    LONG yMax = yMin;
    for (const Segment& edge : edges) {
        yMin = std::min({yMin, edge.from.y, edge.to.y});
        yMax = std::max({yMax, edge.from.y, edge.to.y});
    }
    const LONG y0 = std::max<LONG>(yMin, 0);
    const LONG y1 = std::min<LONG>(yMax, canvas.height - 1);
    if (y0 > y1) {
        return damage;
    }

    // The same figure is often filled at many places (every cell of a map): its spans are
    // remembered relative to its first point, since the row rule only depends on differences.
    const POINTL origin = edges.front().from;
    POINTL offset{0, 0};
    const std::vector<RowSpan>* spans = &scratch.memoSpans;
    if (SameShape(edges, scratch.memoShape, origin)) {
        offset = origin;
    } else if (yMax - yMin < kMemoRows) {
        scratch.memoShape.clear();
        for (const Segment& edge : edges) {
            scratch.memoShape.push_back(Segment{{edge.from.x - origin.x, edge.from.y - origin.y},
                                                {edge.to.x - origin.x, edge.to.y - origin.y}});
        }
        scratch.memoSpans.clear();
        ScanRows(scratch.memoShape, yMin - origin.y, yMax - origin.y, scratch, scratch.memoSpans);
        offset = origin;
    } else {
        scratch.rowSpans.clear();
        ScanRows(edges, y0, y1, scratch, scratch.rowSpans);
        spans = &scratch.rowSpans;
    }

    for (const RowSpan& rowSpan : *spans) {
        const LONG y = rowSpan.y + offset.y;
        Span span{rowSpan.span.xLeft + offset.x, rowSpan.span.xRight + offset.x};
        if (y < y0 || y > y1 || !ClipSpan(span, canvas.width)) {
            continue;
        }
        PaintSpan(canvas.Row(y), span.xLeft, span.xRight, y, brush);
        Extend(damage, span.xLeft, span.xRight, y);
    }
    return damage;
}

RECTL FillRect(const Canvas& canvas, const RECTL& rcl, std::uint32_t color)
{
    RECTL damage = kNoDamage;
    const LONG x0 = std::max<LONG>(rcl.xLeft, 0);
    const LONG x1 = std::min<LONG>(rcl.xRight, canvas.width);
    const LONG y0 = std::max<LONG>(rcl.yBottom, 0);
    const LONG y1 = std::min<LONG>(rcl.yTop, canvas.height);
    if (x0 >= x1 || y0 >= y1) {
        return damage;
    }
    for (LONG y = y0; y < y1; ++y) {
        std::uint32_t* row = canvas.Row(y);
        std::fill(row + x0, row + x1, color);
    }
    return RECTL{x0, y0, x1, y1};
}

RECTL Blit(const Canvas& target, const RECTL& targetRect, const Image& source, POINTL sourceOrigin,
           Mix mix)
{
    // Move the lower left corner in until it lies on both the target and the source.
    std::int64_t tx = targetRect.xLeft;
    std::int64_t ty = targetRect.yBottom;
    std::int64_t sx = sourceOrigin.x;
    std::int64_t sy = sourceOrigin.y;
    const std::int64_t shiftX = std::max<std::int64_t>({0, -tx, -sx});
    const std::int64_t shiftY = std::max<std::int64_t>({0, -ty, -sy});
    tx += shiftX;
    sx += shiftX;
    ty += shiftY;
    sy += shiftY;
    const std::int64_t width =
        std::min({static_cast<std::int64_t>(targetRect.xRight), std::int64_t{target.width}}) - tx;
    const std::int64_t height =
        std::min({static_cast<std::int64_t>(targetRect.yTop), std::int64_t{target.height}}) - ty;
    const std::int64_t w = std::min(width, source.width - sx);
    const std::int64_t h = std::min(height, source.height - sy);
    if (w <= 0 || h <= 0) {
        return kNoDamage;
    }
    for (std::int64_t row = 0; row < h; ++row) {
        std::uint32_t* dst = target.Row(static_cast<int>(ty + row)) + tx;
        const std::uint32_t* src = source.Row(static_cast<int>(sy + row)) + sx;
        if (mix == Mix::Overpaint) {
            std::copy(src, src + w, dst);
            continue;
        }
        for (std::int64_t x = 0; x < w; ++x) {
            dst[x] = MixPixel(mix, dst[x], src[x]);
        }
    }
    return RECTL{static_cast<LONG>(tx), static_cast<LONG>(ty), static_cast<LONG>(tx + w),
                 static_cast<LONG>(ty + h)};
}

} // namespace pm::raster
