// The exact integer rasterizer: one row rule for segments (EdgeWalk) serves both line drawing
// and the edges of area fills, so an outline and the fill of the same figure agree to the pixel.
// Every primitive clips to the canvas first and then walks rows, and every mix comes from the
// one helper (OpFor over MixPixel): keep that shape, it keeps each primitive short and exact.
#include "raster.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace pm::raster {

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

// Every mix works bit by bit, so with a fixed source colour it comes down to
// (dst & keep) ^ put: keep holds the bits that follow the pixel already there, put the bits that
// are then set or flipped. Working this out once per primitive keeps the mix out of pixel loops.
struct MixOp {
    std::uint32_t keep;
    std::uint32_t put;
};

// Returns the op that gives MixPixel(mix, dst, src) for every dst.
static MixOp OpFor(Mix mix, std::uint32_t src)
{
    const std::uint32_t fromZero = MixPixel(mix, 0, src);
    const std::uint32_t fromOne = MixPixel(mix, ~std::uint32_t{0}, src);
    return MixOp{fromZero ^ fromOne, fromZero};
}

RECTL DrawSegment(const Canvas& canvas, const Segment& segment, std::uint32_t color, Mix mix,
                  bool skipFrom, bool skipTo)
{
    // Local copies: a pixel store could otherwise alias the caller's coordinates and sizes and
    // make the compiler read them again on every row.
    const POINTL from = segment.from;
    const POINTL to = segment.to;
    const Canvas target = canvas;
    const LONG y0 = std::max<LONG>(std::min(from.y, to.y), 0);
    const LONG y1 = std::min<LONG>(std::max(from.y, to.y), target.height - 1);
    if (y0 > y1 || target.width <= 0) {
        return kNoDamage;
    }
    const MixOp op = OpFor(mix, color);
    // The spans of a segment move one way only, row after row, so the first and the last span
    // drawn bound the damage.
    Span first{0, -1};
    Span last{0, -1};
    LONG yFirst = -1;
    LONG yLast = -1;
    const auto draw = [&](LONG y, Span span) {
        if (!ClipSpan(span, target.width)) {
            return;
        }
        std::uint32_t* row = target.Row(y);
        for (LONG x = span.xLeft; x <= span.xRight; ++x) {
            row[x] = (row[x] & op.keep) ^ op.put;
        }
        if (yFirst < 0) {
            yFirst = y;
            first = span;
        }
        yLast = y;
        last = span;
    };
    // A skipped end lies on the segment's lowest or highest row, so only rows y0 and y1 can lose
    // a pixel; the rows between them are drawn in one walk.
    const auto trimmed = [&](LONG y, Span span) {
        if (skipFrom && y == from.y) {
            TrimEnd(span, from.x);
        }
        if (skipTo && y == to.y) {
            TrimEnd(span, to.x);
        }
        return span;
    };
    EdgeWalk walk(Segment{from, to}, y0);
    draw(y0, trimmed(y0, walk.CurrentSpan()));
    if (y1 > y0) {
        walk.Advance();
        if (y0 + 1 < y1) {
            walk.ForEachRow(y1 - 1, draw);
            walk.Advance();
        }
        draw(y1, trimmed(y1, walk.CurrentSpan()));
    }
    if (yLast < 0) {
        return kNoDamage;
    }
    return RECTL{std::min(first.xLeft, last.xLeft), yFirst, std::max(first.xRight, last.xRight) + 1,
                 yLast + 1};
}

static bool SameBrush(const Brush& a, const Brush& b)
{
    // The pattern's eight bytes compared as one word: an array comparison calls memcmp.
    return a.color == b.color && a.backColor == b.backColor && a.mix == b.mix &&
           a.backOverpaint == b.backOverpaint &&
           std::bit_cast<std::uint64_t>(a.pattern) == std::bit_cast<std::uint64_t>(b.pattern);
}

// Works out the ops of the brush's pattern, once while the brush stays among the last used.
static const PatternOps& OpsOf(const Brush& brush, FillScratch& scratch)
{
    if (scratch.ops.empty()) {
        scratch.ops.resize(FillScratch::kBrushes);
    }
    // Cells of one terrain often come one after another.
    if (scratch.opsLast < scratch.opsCount &&
        SameBrush(brush, scratch.opsBrushes[scratch.opsLast])) {
        return scratch.ops[scratch.opsLast];
    }
    for (std::size_t i = 0; i < scratch.opsCount; ++i) {
        if (SameBrush(brush, scratch.opsBrushes[i])) {
            scratch.opsLast = i;
            return scratch.ops[i];
        }
    }
    std::size_t slot = scratch.opsCount;
    if (slot < FillScratch::kBrushes) {
        ++scratch.opsCount;
    } else {
        slot = scratch.opsNext;
        scratch.opsNext = (slot + 1) % FillScratch::kBrushes;
    }
    scratch.opsBrushes[slot] = brush;
    scratch.opsLast = slot;
    PatternOps& ops = scratch.ops[slot];
    constexpr std::size_t kPeriod = PatternOps::kPeriod;
    const MixOp fore = OpFor(brush.mix, brush.color);
    const MixOp back =
        brush.backOverpaint ? OpFor(Mix::Overpaint, brush.backColor) : OpFor(Mix::LeaveAlone, 0);
    ops.overpaintsAll = true;
    for (std::size_t row = 0; row < kPeriod; ++row) {
        const unsigned bits = brush.pattern[row];
        std::uint32_t* keep = ops.keep[row];
        std::uint32_t* put = ops.put[row];
        ops.overpaints[row] = (fore.keep == 0 || bits == 0) && (back.keep == 0 || bits == 0xFF);
        ops.overpaintsAll = ops.overpaintsAll && ops.overpaints[row];
        for (std::size_t i = 0; i < PatternOps::kRow; ++i) {
            const bool set = (bits & (0x80u >> (i % kPeriod))) != 0;
            put[i] = set ? fore.put : back.put;
            keep[i] = set ? fore.keep : back.keep;
        }
    }
    return ops;
}

// Copies count pixels, 1 to 32, from from to out (which do not overlap) with two copies of a
// fixed size that between them cover the run, the second ending where the run ends: the
// compiler makes each a few vector moves, where a call of the library's copy for a few dozen
// bytes costs more than the copy. Pixels both copies cover are written twice with the same value.
static inline void CopyShortRun(std::uint32_t* out, const std::uint32_t* from, std::size_t count)
{
    const auto copyTwice = [out, from, count](auto size) {
        constexpr std::size_t kPixels = decltype(size)::value;
        std::memcpy(out, from, kPixels * sizeof *out);
        std::memcpy(out + count - kPixels, from + count - kPixels, kPixels * sizeof *out);
    };
    if (count >= 16) {
        copyTwice(std::integral_constant<std::size_t, 16>{});
    } else if (count >= 8) {
        copyTwice(std::integral_constant<std::size_t, 8>{});
    } else if (count >= 4) {
        copyTwice(std::integral_constant<std::size_t, 4>{});
    } else {
        out[0] = from[0];
        out[count / 2] = from[count / 2];
        out[count - 1] = from[count - 1];
    }
}

// Overpaints count pixels (at least one) from out with a pattern row's colours laid out from
// out's column on.
static inline void CopyRun(std::uint32_t* out, std::size_t count, const std::uint32_t* put)
{
    constexpr std::size_t kRun = PatternOps::kRun;
    for (; count > kRun; count -= kRun, out += kRun) {
        std::memcpy(out, put, kRun * sizeof *put);
    }
    CopyShortRun(out, put, count);
}

// Paints pixels x0..x1 (inclusive, within the canvas) of row y with the prepared ops, a run
// at a time from the row laid out from x0's column on: an overpainted row is copied.
static inline void PaintSpan(std::uint32_t* row, LONG x0, LONG x1, LONG y, const PatternOps& ops)
{
    constexpr std::size_t kRun = PatternOps::kRun;
    const std::size_t patternRow = static_cast<std::size_t>(y) % PatternOps::kPeriod;
    const std::size_t phase = static_cast<std::size_t>(x0) % PatternOps::kPeriod;
    std::uint32_t* out = row + x0;
    std::size_t count = static_cast<std::size_t>(x1 - x0) + 1;
    const std::uint32_t* const put = ops.put[patternRow] + phase;
    if (ops.overpaints[patternRow]) {
        CopyRun(out, count, put);
        return;
    }
    const std::uint32_t* const keep = ops.keep[patternRow] + phase;
    for (; count > 0; out += kRun) {
        const std::size_t n = std::min(kRun, count);
        for (std::size_t j = 0; j < n; ++j) {
            out[j] = (out[j] & keep[j]) ^ put[j];
        }
        count -= n;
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
    // The same figure is often filled at many places (every cell of a map): its spans are
    // remembered relative to its first point, since the row rule only depends on differences.
    // A figure met before needs neither its bounds nor its rows worked out again.
    const POINTL origin = edges.front().from;
    const std::vector<RowSpan>* spans = &scratch.memoSpans;
    POINTL offset = origin;
    if (!SameShape(edges, scratch.memoShape, origin)) {
        LONG yMin = origin.y;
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
        if (yMax - yMin < kMemoRows) {
            scratch.memoShape.clear();
            for (const Segment& edge : edges) {
                scratch.memoShape.push_back(
                    Segment{{edge.from.x - origin.x, edge.from.y - origin.y},
                            {edge.to.x - origin.x, edge.to.y - origin.y}});
            }
            scratch.memoSpans.clear();
            ScanRows(scratch.memoShape, yMin - origin.y, yMax - origin.y, scratch,
                     scratch.memoSpans);
            scratch.memoBounds = kNoDamage;
            scratch.memoRuns.clear();
            scratch.memoFirstRow = scratch.memoSpans.empty() ? 0 : scratch.memoSpans.front().y;
            LONG previousRow = scratch.memoFirstRow;
            for (const RowSpan& rowSpan : scratch.memoSpans) {
                Extend(scratch.memoBounds, rowSpan.span.xLeft, rowSpan.span.xRight, rowSpan.y);
                scratch.memoRuns.push_back(FillScratch::MemoRun{
                    static_cast<std::size_t>(rowSpan.y - previousRow), rowSpan.span.xLeft,
                    static_cast<std::size_t>(rowSpan.span.xRight - rowSpan.span.xLeft) + 1});
                previousRow = rowSpan.y;
            }
        } else {
            scratch.rowSpans.clear();
            ScanRows(edges, y0, y1, scratch, scratch.rowSpans);
            spans = &scratch.rowSpans;
            offset = POINTL{0, 0};
        }
    }

    const PatternOps& ops = OpsOf(brush, scratch);
    if (spans == &scratch.memoSpans) {
        // A figure wholly inside the canvas needs no clip, and its damage is its bounds.
        const RECTL bounds{
            scratch.memoBounds.xLeft + offset.x, scratch.memoBounds.yBottom + offset.y,
            scratch.memoBounds.xRight + offset.x, scratch.memoBounds.yTop + offset.y};
        if (!IsEmpty(bounds) && bounds.xLeft >= 0 && bounds.yBottom >= 0 &&
            bounds.xRight <= canvas.width && bounds.yTop <= canvas.height) {
            // Locals: a pixel store could otherwise alias the canvas, the offset and the spans'
            // bounds and make the compiler read them again on every row.
            const Canvas target = canvas;
            const POINTL shift = offset;
            const RowSpan* const end = spans->data() + spans->size();
            if (ops.overpaintsAll) {
                // Every row is copied: the loop does nothing else (the usual map cell), stepping
                // a row pointer by the stride.
                constexpr std::size_t kMask = PatternOps::kPeriod - 1;
                const auto stride = static_cast<std::size_t>(target.width);
                const LONG firstRow = scratch.memoFirstRow + shift.y;
                auto y = static_cast<std::size_t>(firstRow);
                std::uint32_t* row = target.Row(firstRow) + shift.x;
                for (const FillScratch::MemoRun& run : scratch.memoRuns) {
                    y += run.rowStep;
                    row += run.rowStep * stride;
                    const LONG x0 = run.xLeft + shift.x;
                    CopyRun(row + run.xLeft, run.count,
                            ops.put[y & kMask] + (static_cast<std::size_t>(x0) & kMask));
                }
                return bounds;
            }
            for (const RowSpan* rowSpan = spans->data(); rowSpan != end; ++rowSpan) {
                const LONG y = rowSpan->y + shift.y;
                PaintSpan(target.Row(y), rowSpan->span.xLeft + shift.x,
                          rowSpan->span.xRight + shift.x, y, ops);
            }
            return bounds;
        }
    }
    for (const RowSpan& rowSpan : *spans) {
        const LONG y = rowSpan.y + offset.y;
        Span span{rowSpan.span.xLeft + offset.x, rowSpan.span.xRight + offset.x};
        if (y < 0 || y >= canvas.height || !ClipSpan(span, canvas.width)) {
            continue;
        }
        PaintSpan(canvas.Row(y), span.xLeft, span.xRight, y, ops);
        Extend(damage, span.xLeft, span.xRight, y);
    }
    return damage;
}

RECTL FillRect(const Canvas& canvas, const RECTL& rcl, std::uint32_t color)
{
    const LONG x0 = std::max<LONG>(rcl.xLeft, 0);
    const LONG x1 = std::min<LONG>(rcl.xRight, canvas.width);
    const LONG y0 = std::max<LONG>(rcl.yBottom, 0);
    const LONG y1 = std::min<LONG>(rcl.yTop, canvas.height);
    if (x0 >= x1 || y0 >= y1) {
        return kNoDamage;
    }
    const auto width = static_cast<std::size_t>(x1 - x0);
    const auto rows = static_cast<std::size_t>(y1 - y0);
    // Whole rows lie one after the other: one fill covers them all.
    const bool wholeRows = x0 == 0 && x1 == canvas.width;
    // A colour of four equal bytes (black, say) is filled by memset, which the C library makes
    // faster than any loop the compiler writes.
    const std::uint32_t lowByte = color & 0xFFu;
    if (color == lowByte * 0x01010101u) {
        const int byte = static_cast<int>(lowByte);
        if (wholeRows) {
            std::memset(canvas.Row(y0), byte, width * rows * sizeof color);
        } else {
            for (LONG y = y0; y < y1; ++y) {
                std::memset(canvas.Row(y) + x0, byte, width * sizeof color);
            }
        }
    } else if (wholeRows) {
        std::fill_n(canvas.Row(y0), width * rows, color);
    } else {
        for (LONG y = y0; y < y1; ++y) {
            std::fill_n(canvas.Row(y) + x0, width, color);
        }
    }
    return RECTL{x0, y0, x1, y1};
}

// Combines h rows of w source pixels into the target with a mix fixed at compile time. Rows are
// strides apart in each buffer; a source is a bitmap of its own, so the two never overlap.
template <Mix M>
static void BlitRows(std::uint32_t* dst, std::size_t dstStride, const std::uint32_t* src,
                     std::size_t srcStride, std::size_t w, std::size_t h)
{
    for (std::size_t row = 0; row < h; ++row, dst += dstStride, src += srcStride) {
        for (std::size_t x = 0; x < w; ++x) {
            dst[x] = MixPixel(M, dst[x], src[x]);
        }
    }
}

static void BlitWithMix(Mix mix, std::uint32_t* dst, std::size_t dstStride,
                        const std::uint32_t* src, std::size_t srcStride, std::size_t w,
                        std::size_t h)
{
    switch (mix) {
    case Mix::Overpaint:
        BlitRows<Mix::Overpaint>(dst, dstStride, src, srcStride, w, h);
        break;
    case Mix::Xor:
        BlitRows<Mix::Xor>(dst, dstStride, src, srcStride, w, h);
        break;
    case Mix::And:
        BlitRows<Mix::And>(dst, dstStride, src, srcStride, w, h);
        break;
    case Mix::Or:
        BlitRows<Mix::Or>(dst, dstStride, src, srcStride, w, h);
        break;
    case Mix::LeaveAlone:
        break;
    }
}

// The part of a blit that lies on both the target and a source of sourceWidth x sourceHeight:
// w x h pixels from target (tx, ty) and source (sx, sy) on. Empty when w or h is 0.
struct BlitArea {
    LONG tx = 0;
    LONG ty = 0;
    LONG sx = 0;
    LONG sy = 0;
    LONG w = 0;
    LONG h = 0;
};

static BlitArea ClipBlit(const Canvas& target, const RECTL& targetRect, int sourceWidth,
                         int sourceHeight, POINTL sourceOrigin)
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
    const std::int64_t w =
        std::min({std::int64_t{targetRect.xRight}, std::int64_t{target.width}}) - tx;
    const std::int64_t h =
        std::min({std::int64_t{targetRect.yTop}, std::int64_t{target.height}}) - ty;
    const std::int64_t wClipped = std::min(w, sourceWidth - sx);
    const std::int64_t hClipped = std::min(h, sourceHeight - sy);
    if (wClipped <= 0 || hClipped <= 0) {
        return BlitArea{};
    }
    // Every coordinate now lies within its buffer.
    return BlitArea{static_cast<LONG>(tx),       static_cast<LONG>(ty),
                    static_cast<LONG>(sx),       static_cast<LONG>(sy),
                    static_cast<LONG>(wClipped), static_cast<LONG>(hClipped)};
}

static RECTL DamageOf(const BlitArea& area)
{
    if (area.w == 0) {
        return kNoDamage;
    }
    return RECTL{area.tx, area.ty, area.tx + area.w, area.ty + area.h};
}

RECTL Blit(const Canvas& target, const RECTL& targetRect, const Image& source, POINTL sourceOrigin,
           Mix mix)
{
    const BlitArea area = ClipBlit(target, targetRect, source.width, source.height, sourceOrigin);
    if (area.w != 0) {
        BlitWithMix(mix, target.Row(area.ty) + area.tx, static_cast<std::size_t>(target.width),
                    source.Row(area.sy) + area.sx, static_cast<std::size_t>(source.width),
                    static_cast<std::size_t>(area.w), static_cast<std::size_t>(area.h));
    }
    return DamageOf(area);
}

// Copies count pixels from from to out (which do not overlap): a short run inline.
static void CopyPixels(std::uint32_t* out, const std::uint32_t* from, std::size_t count)
{
    if (count == 0) {
        return;
    }
    if (count <= PatternOps::kRun) {
        CopyShortRun(out, from, count);
        return;
    }
    std::memcpy(out, from, count * sizeof *out);
}

void Precombine(const Image& mask, const Image& picture, MaskedPicture* combined)
{
    combined->width = mask.width;
    combined->height = mask.height;
    combined->rows.clear();
    combined->others.clear();
    const auto width = static_cast<LONG>(mask.width);
    for (int y = 0; y < mask.height; ++y) {
        const std::uint32_t* const m = mask.Row(y);
        const std::uint32_t* const p = picture.Row(y);
        // The longest run of clear mask pixels is copied; any other pixel that changes what is
        // there is kept apart.
        LONG copyFrom = 0;
        LONG copyTo = 0;
        for (LONG x = 0; x < width;) {
            if (m[x] != 0) {
                ++x;
                continue;
            }
            const LONG start = x;
            while (x < width && m[x] == 0) {
                ++x;
            }
            if (x - start > copyTo - copyFrom) {
                copyFrom = start;
                copyTo = x;
            }
        }
        MaskedPicture::Row row{copyFrom, copyTo, combined->others.size(), 0};
        for (LONG x = 0; x < width; ++x) {
            const bool copied = x >= copyFrom && x < copyTo;
            const bool keeps = (m[x] | 0xFF000000u) == 0xFFFFFFFFu && p[x] == 0;
            if (!copied && !keeps) {
                combined->others.push_back(MaskedPicture::Other{x, m[x], p[x]});
            }
        }
        row.othersTo = combined->others.size();
        combined->rows.push_back(row);
    }
}

RECTL BlitMaskedPicture(const Canvas& target, const RECTL& targetRect,
                        const MaskedPicture& combined, const Image& picture, POINTL sourceOrigin)
{
    const BlitArea area =
        ClipBlit(target, targetRect, combined.width, combined.height, sourceOrigin);
    if (area.w == 0) {
        return kNoDamage;
    }
    const auto dstStride = static_cast<std::size_t>(target.width);
    const MaskedPicture::Other* const others = combined.others.data();
    const auto pictureStride = static_cast<std::size_t>(picture.width);
    if (area.sx == 0 && area.w == combined.width) {
        // Whole rows of the source, the usual case: no column is clipped.
        std::uint32_t* dst = target.Row(area.ty) + area.tx;
        const std::uint32_t* p = picture.Row(area.sy);
        const MaskedPicture::Row* row = combined.rows.data() + area.sy;
        const MaskedPicture::Row* const end = row + area.h;
        for (; row != end; ++row, dst += dstStride, p += pictureStride) {
            CopyPixels(dst + row->copyFrom, p + row->copyFrom,
                       static_cast<std::size_t>(row->copyTo - row->copyFrom));
            for (std::size_t i = row->othersFrom; i < row->othersTo; ++i) {
                std::uint32_t& pixel = dst[others[i].x];
                pixel = (pixel & others[i].mask) | others[i].picture;
            }
        }
        return DamageOf(area);
    }
    // Source column x lands on target column tx + x - sx.
    const LONG sx = area.sx;
    const LONG sxEnd = area.sx + area.w;
    std::uint32_t* dst = target.Row(area.ty) + area.tx;
    for (LONG y = area.sy; y < area.sy + area.h; ++y, dst += dstStride) {
        const MaskedPicture::Row& row = combined.rows[static_cast<std::size_t>(y)];
        const std::uint32_t* const p = picture.Row(y);
        const LONG from = std::max(row.copyFrom, sx);
        const LONG to = std::min(row.copyTo, sxEnd);
        if (from < to) {
            CopyPixels(dst + (from - sx), p + from, static_cast<std::size_t>(to - from));
        }
        for (std::size_t i = row.othersFrom; i < row.othersTo; ++i) {
            const MaskedPicture::Other& other = others[i];
            if (other.x >= sx && other.x < sxEnd) {
                std::uint32_t& pixel = dst[other.x - sx];
                pixel = (pixel & other.mask) | other.picture;
            }
        }
    }
    return DamageOf(area);
}

} // namespace pm::raster
