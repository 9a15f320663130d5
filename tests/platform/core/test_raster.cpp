// The rasterizer on plain pixel buffers: the row rule of segments (exact pixels, ties, both
// directions, clipping far outside), area fills (alternate rule, holes, concave figures, brush
// patterns), rectangles and blits.
#include "graphics_test.h"
#include "pixels.h"
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace pm::raster;
using graphics_test::PixelSet;

namespace {

// Whether the brush pattern sets pixel (x, y): rows repeat every 8 pixels up, bit 7 is the
// leftmost column.
bool PatternSets(const std::array<std::uint8_t, 8>& pattern, int x, int y)
{
    // The remainders take the pixel to its place in the 8 x 8 pattern, and the shift brings its
    // bit down to bit 0. For row value 0x80, x = 0 and x = 8 both shift by 7 and give 1, while x =
    // 1 shifts by 6 and gives 0. x and y must not be negative, since % would then give a negative
    // index or shift.
    return ((pattern[ToIndex(y % 8)] >> (7 - x % 8)) & 1) != 0;
}

// A canvas with its own pixels, all black at first.
struct TestCanvas {
    // Must stay declared before canvas: members are initialised in order of declaration, and
    // canvas takes its pointer from this vector.
    std::vector<std::uint32_t> pixels;
    // Points into pixels without owning them. Where a test assigns a new vector to pixels, it
    // points canvas.pixels at the data again.
    Canvas canvas;

    TestCanvas(int width, int height)
        : pixels(::PixelCount(width, height), 0), canvas{pixels.data(), width, height}
    {
    }
    std::uint32_t At(int x, int y) const { return pixels[PixelIndex(x, y, canvas.width)]; }
    // The pixels that are not black.
    PixelSet Lit() const
    {
        // Lit means not zero, so tests that use this set draw with a colour other than 0. A pixel
        // XORed twice with the same colour returns to 0 and is missing from the set.
        PixelSet lit;
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) {
                if (At(x, y) != 0) {
                    lit.insert({x, y});
                }
            }
        }
        return lit;
    }
};

// Draws on a fresh black canvas with colour 1 under XOR and both ends kept. A pixel touched twice
// would turn black again, so comparing the set also checks that the segment touches each pixel
// just once.
PixelSet SegmentPixels(POINTL from, POINTL to, int width = 32, int height = 32)
{
    TestCanvas target(width, height);
    DrawSegment(target.canvas, Segment{from, to}, 1, Mix::Xor, false, false);
    return target.Lit();
}

// A small deterministic generator, so that failures repeat.
struct Lcg {
    std::uint32_t state;
    // Both bounds are included: Next(0, 47) takes the remainder by 48 and gives 0 to 47. high must
    // not be below low, or the divisor could become 0.
    int Next(int low, int high)
    {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each
        // run and platform.
        state = state * 1664525u + 1013904223u;
        // The shift drops the lowest eight bits, which repeat after short periods in a generator
        // of this kind.
        return low + static_cast<int>((state >> 8) % static_cast<std::uint32_t>(high - low + 1));
    }
};

} // namespace

TEST(MixPixel, EachModeCombinesAsNamed)
{
    // The two values are chosen so that the five modes give five different results. Byte by byte,
    // F0 with FF gives 0F under XOR, F0 under AND and FF under OR; F0 with 00 gives F0, 00 and F0.
    const std::uint32_t dst = 0x00F0F0F0;
    const std::uint32_t src = 0x00FF00FF;
    EXPECT_EQ(MixPixel(Mix::Overpaint, dst, src), 0x00FF00FFu);
    EXPECT_EQ(MixPixel(Mix::Xor, dst, src), 0x000FF00Fu);
    EXPECT_EQ(MixPixel(Mix::And, dst, src), 0x00F000F0u);
    EXPECT_EQ(MixPixel(Mix::Or, dst, src), 0x00FFF0FFu);
    EXPECT_EQ(MixPixel(Mix::LeaveAlone, dst, src), dst);
}

struct SegmentCase {
    const char* name;
    POINTL from;
    POINTL to;
    // One set serves both directions, because the pixels of a segment must not depend on which end
    // comes first.
    PixelSet pixels;
};

// The tie cases have an exact point halfway between two pixels. From (0, 0) to (1, 2) the line is
// at x = 0.5 in row 1 and takes x = 0, the side of the lower end; from (1, 0) to (0, 2) it takes x
// = 1 for the same reason. A shallow line halfway between two rows takes the lower one. On the
// hexagon side, row 6 is such a tie: x = 3.5 becomes 3.
TEST(DrawSegment, ExactPixelsInBothDirections)
{
    const std::vector<SegmentCase> cases = {
        {"single point", {3, 3}, {3, 3}, {{3, 3}}},
        {"horizontal", {2, 5}, {6, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
        {"vertical", {4, 1}, {4, 4}, {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},
        {"diagonal", {1, 1}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"steep, tie to the lower end on the left", {0, 0}, {1, 2}, {{0, 0}, {0, 1}, {1, 2}}},
        {"steep, tie to the lower end on the right", {1, 0}, {0, 2}, {{1, 0}, {1, 1}, {0, 2}}},
        {"shallow, tie to the lower row", {0, 0}, {2, 1}, {{0, 0}, {1, 0}, {2, 1}}},
        {"shallow falling, tie to the lower row", {0, 1}, {2, 0}, {{2, 0}, {1, 0}, {0, 1}}},
        {"shallow", {0, 0}, {5, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {"steep", {0, 0}, {2, 5}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {"hexagon side",
         {0, 0},
         {7, 12},
         {{0, 0},
          {1, 1},
          {1, 2},
          {2, 3},
          {2, 4},
          {3, 5},
          {3, 6},
          {4, 7},
          {5, 8},
          {5, 9},
          {6, 10},
          {6, 11},
          {7, 12}}},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SegmentPixels(c.from, c.to), c.pixels);
        // The reversed segment catches a tie broken by the direction of drawing instead of by the
        // lower end. With such a rule, XOR drawing back over a line would leave stray pixels.
        EXPECT_EQ(SegmentPixels(c.to, c.from), c.pixels);
    }
}

// Every segment is a chain of pixels, one per step along its longer axis, each the pixel nearest
// the exact line in its row (steep) or column (shallow), the same in either direction.
TEST(DrawSegment, RandomSegmentsFollowTheNearestPixelRule)
{
    // A fixed seed makes the 2000 segments the same on each run, so the end points in a failure's
    // trace can be found again.
    Lcg random{12345};
    for (int i = 0; i < 2000; ++i) {
        // Braced initialisers are evaluated from left to right, so x takes the first number and y
        // the second with any compiler.
        const POINTL from{random.Next(0, 47), random.Next(0, 47)};
        const POINTL to{random.Next(0, 47), random.Next(0, 47)};
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        // The canvas is 48 pixels wide and high and the coordinates end at 47, so nothing is
        // clipped and the pixel count below is exact.
        const PixelSet pixels = SegmentPixels(from, to, 48, 48);
        ASSERT_EQ(pixels, SegmentPixels(to, from, 48, 48));
        const long dx = to.x - from.x;
        const long dy = to.y - from.y;
        const long length = std::max(std::labs(dx), std::labs(dy));
        // One pixel per step of the longer axis plus the first: (1, 1) to (9, 4) has length 8 and
        // 9 pixels. Since drawing is by XOR, a pixel drawn twice would be missing from the count.
        ASSERT_EQ(static_cast<long>(pixels.size()), length + 1);
        EXPECT_TRUE(pixels.count({from.x, from.y}));
        EXPECT_TRUE(pixels.count({to.x, to.y}));
        for (const auto& [x, y] : pixels) {
            // Twice the distance from the exact line along the minor axis, in units of length.
            if (std::labs(dy) >= std::labs(dx)) {
                // In row y the exact line is at from.x + dx * (y - from.y) / dy. Multiplying the
                // distance to it by 2 * dy keeps the check in whole numbers, and being within half
                // a pixel becomes an error of at most |dy|. For (0, 0) to (1, 2), pixel (0, 1)
                // gives 2 * (2 * 0 - 1 * 1) = -2, a tie that just passes.
                const long error = 2 * (dy * (x - from.x) - dx * (y - from.y));
                // Ties pass on either side here; the exact cases in the test before settle which
                // side is right.
                ASSERT_LE(std::labs(error), std::labs(dy)) << x << ", " << y;
            } else {
                // The same test with the axes exchanged: for a shallow line the distance is
                // measured along y, in units of dx.
                const long error = 2 * (dx * (y - from.y) - dy * (x - from.x));
                ASSERT_LE(std::labs(error), std::labs(dx)) << x << ", " << y;
            }
        }
    }
}

// A walk set up at any row equals the walk stepped there from the lower end, so clipping a
// segment that reaches far outside the canvas keeps exactly its visible pixels.
TEST(EdgeWalk, StartingAtAnyRowMatchesSteppingThere)
{
    // Long segments, nearly upright, nearly level and in between, leaning both ways and given from
    // either end, so that errors of stepping would have thousands of rows or columns to build up.
    const std::vector<Segment> segments = {
        {{-5000, -3000}, {6000, 4000}}, {{20, -90000}, {25, 90000}}, {{-70000, 10}, {70000, 12}},
        {{3000, 5}, {-3000, 11}},       {{100, 200}, {-2900, 4700}},
    };
    for (const Segment& segment : segments) {
        SCOPED_TRACE(testing::Message() << segment.from << " to " << segment.to);
        // Starts at the lower end whichever point is given first, since a walk only goes upwards.
        EdgeWalk stepped(segment, std::min(segment.from.y, segment.to.y));
        const LONG top = stepped.Top();
        for (LONG y = stepped.Bottom(); y <= top; ++y) {
            // Setting up a walk for each of the 180001 rows of the second segment would add
            // little, so a sample of rows is compared. The top row is included in any case, which
            // gives short segments a check too.
            if (y % 97 == 0 || y == top) {
                const Span expected = stepped.CurrentSpan();
                const Span direct = EdgeWalk(segment, y).CurrentSpan();
                ASSERT_EQ(direct.xLeft, expected.xLeft) << "row " << y;
                ASSERT_EQ(direct.xRight, expected.xRight) << "row " << y;
            }
            // The walk is not advanced past the top row, where the segment has no further span.
            if (y < top) {
                stepped.Advance();
            }
        }
    }
}

// Walking rows in one call gives the spans of stepping row by row, for every shape of segment
// and any first row, and leaves the walk on the last row visited.
TEST(EdgeWalk, ForEachRowMatchesSteppingRowByRow)
{
    // Leaning both ways, steep, shallow, upright, level, exactly diagonal, starting at negative
    // coordinates, and a single point.
    const std::vector<Segment> segments = {
        {{3, 2}, {40, 9}},  {{40, 2}, {3, 9}},        {{5, 1}, {9, 30}},  {{9, 1}, {5, 30}},
        {{7, 4}, {7, 20}},  {{2, 6}, {30, 6}},        {{0, 0}, {23, 13}}, {{23, 0}, {0, 13}},
        {{0, 0}, {13, 13}}, {{-900, -50}, {700, 80}}, {{1, 3}, {1, 3}},
    };
    for (const Segment& segment : segments) {
        SCOPED_TRACE(testing::Message() << segment.from << " to " << segment.to);
        const LONG bottom = std::min(segment.from.y, segment.to.y);
        const LONG top = std::max(segment.from.y, segment.to.y);
        // About five steps over the height. For rows 1 to 30 the step is 29 / 5 = 5, giving starts
        // 1, 6, 11, 16, 21 and 26. The minimum of 1 keeps the loop moving for segments lower than
        // five rows, where the division gives 0.
        for (LONG start = bottom; start <= top; start += std::max<LONG>(1, (top - bottom) / 5)) {
            // A walk of a single row, one that stops partway and one to the top.
            for (const LONG end : {start, (start + top) / 2, top}) {
                EdgeWalk stepped(segment, start);
                std::vector<std::pair<LONG, Span>> expected;
                for (LONG y = start;; ++y) {
                    expected.emplace_back(y, stepped.CurrentSpan());
                    // Leaves before advancing, so stepped stands on row end, the place where
                    // ForEachRow must leave its walk too.
                    if (y == end) {
                        break;
                    }
                    stepped.Advance();
                }
                EdgeWalk walked(segment, start);
                std::vector<std::pair<LONG, Span>> visited;
                walked.ForEachRow(end, [&](LONG y, Span span) { visited.emplace_back(y, span); });
                // The sizes have to agree before the loop below uses one index for both lists.
                ASSERT_EQ(visited.size(), expected.size()) << "rows " << start << " to " << end;
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    ASSERT_EQ(visited[i].first, expected[i].first);
                    ASSERT_EQ(visited[i].second.xLeft, expected[i].second.xLeft)
                        << "row " << expected[i].first;
                    ASSERT_EQ(visited[i].second.xRight, expected[i].second.xRight)
                        << "row " << expected[i].first;
                }
                EXPECT_EQ(walked.CurrentSpan().xLeft, stepped.CurrentSpan().xLeft);
                EXPECT_EQ(walked.CurrentSpan().xRight, stepped.CurrentSpan().xRight);
                // An equal span is not proof of equal inner state. One more step on both walks
                // shows whether ForEachRow also left behind what Advance relies on; at the top
                // there is no row left to step to.
                if (end < top) {
                    walked.Advance();
                    stepped.Advance();
                    EXPECT_EQ(walked.CurrentSpan().xLeft, stepped.CurrentSpan().xLeft)
                        << "stepping on after the walk";
                    EXPECT_EQ(walked.CurrentSpan().xRight, stepped.CurrentSpan().xRight)
                        << "stepping on after the walk";
                }
            }
        }
    }
}

TEST(DrawSegment, FarOutsideDrawsOnlyTheVisiblePixels)
{
    // The line y = x / 2 crosses the 40 x 30 canvas from thousands of pixels away on both sides.
    const Segment segment{{-4000, -2000}, {5000, 2500}};
    TestCanvas target(40, 30);
    const RECTL damage = DrawSegment(target.canvas, segment, 1, Mix::Xor, false, false);
    PixelSet expected;
    // The expected pixels come from walking all the rows without clipping and then keeping those
    // on the canvas, so the clipped drawing is compared with an unclipped one.
    EdgeWalk walk(segment, -2000);
    for (LONG y = -2000; y <= 2500; ++y) {
        const Span run = walk.CurrentSpan();
        for (LONG x = run.xLeft; x <= run.xRight; ++x) {
            if (x >= 0 && x < 40 && y >= 0 && y < 30) {
                expected.insert({x, y});
            }
        }
        if (y < 2500) {
            walk.Advance();
        }
    }
    // Without this check, two empty sets would compare equal and the test would show nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(target.Lit(), expected);
    // The bounds are exclusive at the top and right. The last visible column is x = 39, where the
    // line is at y = 19.5; the tie goes to row 19, so the box ends at row 20.
    EXPECT_EQ(damage, (RECTL{0, 0, 40, 20}));

    TestCanvas untouched(40, 30);
    // This segment lies between y = 4000 and y = 5000, wholly above a canvas of 30 rows, so it
    // must report empty damage and change nothing.
    EXPECT_TRUE(IsEmpty(DrawSegment(untouched.canvas, Segment{{-900, 5000}, {3000, 4000}}, 1,
                                    Mix::Xor, false, false)));
    EXPECT_TRUE(untouched.Lit().empty());
}

TEST(DrawSegment, SkippedEndsLeaveOutExactlyThatPixel)
{
    const POINTL from{1, 1};
    const POINTL to{9, 4};
    PixelSet all = SegmentPixels(from, to);
    // Two flags in one number: bit 0 skips the first point and bit 1 the last, so 1, 2 and 3 stand
    // for first only, last only and both.
    for (int skip = 1; skip <= 3; ++skip) {
        SCOPED_TRACE(skip);
        TestCanvas target(16, 16);
        DrawSegment(target.canvas, Segment{from, to}, 1, Mix::Xor, (skip & 1) != 0,
                    (skip & 2) != 0);
        PixelSet expected = all;
        if ((skip & 1) != 0) {
            expected.erase({from.x, from.y});
        }
        if ((skip & 2) != 0) {
            expected.erase({to.x, to.y});
        }
        EXPECT_EQ(target.Lit(), expected);
    }
    // In a single-point segment both ends are the same pixel. Skipping both must draw nothing, not
    // handle the pixel twice.
    TestCanvas point(4, 4);
    DrawSegment(point.canvas, Segment{{2, 2}, {2, 2}}, 1, Mix::Xor, true, true);
    EXPECT_TRUE(point.Lit().empty());
}

namespace {

// Fills with a new scratch on a black canvas, so the result cannot depend on earlier fills and
// serves as the reference for tests that reuse one. XOR with colour 1 makes a pixel painted twice
// disappear. The pattern stays at its default, which has to set each pixel for the expected sets
// to hold.
PixelSet FillPixels(const std::vector<Segment>& edges, int width = 16, int height = 16)
{
    TestCanvas target(width, height);
    FillScratch scratch;
    Brush brush;
    brush.color = 1;
    brush.mix = Mix::Xor;
    FillArea(target.canvas, edges, brush, scratch);
    return target.Lit();
}

// The closed outline through the points.
std::vector<Segment> Polygon(const std::vector<POINTL>& points)
{
    std::vector<Segment> edges;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The remainder joins the last point to the first: with four points, edge 3 runs from
        // point 3 to point 0.
        edges.push_back(Segment{points[i], points[(i + 1) % points.size()]});
    }
    return edges;
}

// Both corners are included, unlike RECTL, whose right and top are exclusive. RECTL{2, 3, 5, 4}
// therefore covers the same pixels as Box(2, 3, 4, 3).
PixelSet Box(int x0, int y0, int x1, int y1)
{
    PixelSet pixels;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            pixels.insert({x, y});
        }
    }
    return pixels;
}

} // namespace

TEST(FillArea, RectangleCoversItsOutlineInclusive)
{
    // The right column and the top row belong to the figure, so the result is 5 x 4 pixels and not
    // 4 x 3.
    EXPECT_EQ(FillPixels(Polygon({{2, 1}, {6, 1}, {6, 4}, {2, 4}})), Box(2, 1, 6, 4));
}

TEST(FillArea, InnerFigureLeavesAHoleButKeepsItsOutline)
{
    std::vector<Segment> edges = Polygon({{0, 0}, {9, 0}, {9, 9}, {0, 9}});
    const std::vector<Segment> inner = Polygon({{3, 3}, {6, 3}, {6, 6}, {3, 6}});
    edges.insert(edges.end(), inner.begin(), inner.end());
    PixelSet expected = Box(0, 0, 9, 9);
    // Under the alternate rule the inside of the inner square is outside the area, but its outline
    // at 3 and 6 is painted. That leaves a hole of 2 x 2, and 96 of the 100 pixels.
    for (const auto& pixel : Box(4, 4, 5, 5)) {
        expected.erase(pixel);
    }
    // Each pixel is touched once: under XOR a doubly painted pixel would drop out.
    EXPECT_EQ(FillPixels(edges), expected);
}

TEST(FillArea, ConcaveFigureKeepsItsNotch)
{
    // A U: the notch between x = 3 and x = 7 above y = 3 stays empty.
    const PixelSet pixels =
        FillPixels(Polygon({{0, 0}, {10, 0}, {10, 8}, {7, 8}, {7, 3}, {3, 3}, {3, 8}, {0, 8}}));
    // Row 3 is painted across the full width because the floor of the notch is an edge and edges
    // belong to the area. The two arms start from row 4.
    PixelSet expected = Box(0, 0, 10, 3);
    for (const auto& pixel : Box(0, 4, 3, 8)) {
        expected.insert(pixel);
    }
    for (const auto& pixel : Box(7, 4, 10, 8)) {
        expected.insert(pixel);
    }
    EXPECT_EQ(pixels, expected);
}

TEST(FillArea, ClippedFigureKeepsItsVisiblePart)
{
    // A triangle reaching far past every side of a 12 x 10 canvas still fills the part inside.
    const std::vector<Segment> edges = Polygon({{-3000, -2000}, {4000, -1000}, {6, 3000}});
    TestCanvas target(12, 10);
    FillScratch scratch;
    Brush brush;
    brush.color = 1;
    const RECTL damage = FillArea(target.canvas, edges, brush, scratch);
    EXPECT_EQ(target.Lit(), Box(0, 0, 11, 9));
    // The damage is cut to the canvas, although the corners of the triangle lie thousands of
    // pixels outside.
    EXPECT_EQ(damage, (RECTL{0, 0, 12, 10}));
}

TEST(FillArea, ReusedScratchGivesTheSameAsAFreshOne)
{
    // Figures repeat, move, change shape and get clipped; the spans remembered for one figure
    // must never leak into another.
    const std::vector<std::vector<POINTL>> shapes = {
        {{0, 0}, {6, 0}, {9, 5}, {6, 10}, {0, 10}, {-3, 5}},
        {{0, 0}, {6, 0}, {9, 5}, {6, 11}, {0, 10}, {-3, 5}},
        {{0, 0}, {8, 3}, {2, 9}},
    };
    // The same place twice in a row, a move to the right, a place cut off at the lower left, one
    // cut off at the upper right, and then the first place again, to see whether a clipped fill
    // spoiled what is remembered.
    const std::vector<POINTL> offsets = {{4, 4}, {4, 4}, {20, 2}, {-5, -4}, {25, 20}, {4, 4}};
    FillScratch reused;
    // Going through the shapes twice brings each one back after the others have used the scratch
    // in between.
    for (std::size_t s = 0; s < shapes.size() * 2; ++s) {
        for (const POINTL offset : offsets) {
            std::vector<POINTL> points;
            for (const POINTL point : shapes[s % shapes.size()]) {
                points.push_back(POINTL{point.x + offset.x, point.y + offset.y});
            }
            SCOPED_TRACE(testing::Message() << "shape " << s % shapes.size() << " at " << offset);
            TestCanvas target(30, 24);
            Brush brush;
            brush.color = 1;
            const RECTL damage = FillArea(target.canvas, Polygon(points), brush, reused);
            // Same figure with a fresh scratch. The canvas is black, so the XOR used there still
            // shows the plain coverage.
            const PixelSet expected = FillPixels(Polygon(points), 30, 24);
            ASSERT_EQ(target.Lit(), expected);
            // The damage is exactly the box around what was painted, clipped or not.
            RECTL box = kNoDamage;
            for (const auto& [x, y] : expected) {
                // Extend takes an inclusive run of columns and a row, here one pixel wide, so the
                // box grows pixel by pixel.
                Extend(box, x, x, y);
            }
            ASSERT_EQ(damage, box);
        }
    }
}

TEST(FillArea, ReusedScratchKeepsTheOpsOfEachBrushApart)
{
    // More brushes take turns than the scratch keeps the ops of, in two orders: every fill must
    // paint what a fresh scratch paints with that brush.
    constexpr std::size_t kBrushes = FillScratch::kBrushes + 5;
    const std::vector<Segment> edges = Polygon({{2, 1}, {15, 1}, {18, 7}, {15, 13}, {2, 13}});
    FillScratch reused;
    // Stride 1 takes the brushes in a ring, so each comes back only after all the others; stride 7
    // jumps through the numbers, giving another order of replacement.
    for (const std::size_t stride : {std::size_t{1}, std::size_t{7}}) {
        for (std::size_t turn = 0; turn < 2 * kBrushes; ++turn) {
            const std::size_t i = turn * stride % kBrushes;
            Brush brush;
            // Brushes twelve apart differ in their pattern alone.
            brush.color = static_cast<std::uint32_t>(0x010203 * (i % 4 + 1));
            brush.backColor = 0xFEDCBA;
            brush.mix = i % 3 == 0 ? Mix::Xor : Mix::Overpaint;
            brush.backOverpaint = i % 2 == 0;
            for (std::size_t row = 0; row < brush.pattern.size(); ++row) {
                // The cast keeps the low eight bits. In row 0, brush 0 gets 1 and brush 12 gets
                // 445 - 256 = 189, so the pattern still tells those two apart.
                brush.pattern[row] = static_cast<std::uint8_t>(i * 37 + row * 11 + 1);
            }
            SCOPED_TRACE(testing::Message() << "brush " << i << ", turn " << turn);
            TestCanvas withReused(20, 16);
            TestCanvas withFresh(20, 16);
            // A ground that is not black makes XOR, overpainting and pixels left alone give
            // different results.
            std::fill(withReused.pixels.begin(), withReused.pixels.end(), 0x123456u);
            std::fill(withFresh.pixels.begin(), withFresh.pixels.end(), 0x123456u);
            FillScratch fresh;
            const RECTL damage = FillArea(withReused.canvas, edges, brush, reused);
            // The fill inside the comparison is also what paints withFresh, so it has to come
            // before the pixels are compared.
            ASSERT_EQ(damage, FillArea(withFresh.canvas, edges, brush, fresh));
            ASSERT_EQ(withReused.pixels, withFresh.pixels);
        }
    }
}

TEST(FillArea, PatternIsAlignedToTheCanvasOrigin)
{
    Brush brush;
    brush.color = 0x0000FF;
    brush.backColor = 0xFFFFFF;
    brush.backOverpaint = true;
    // Rows with only the leftmost or the rightmost bit, none, all, and either half set would show
    // a pattern that is mirrored or shifted.
    brush.pattern = {0x80, 0x01, 0x00, 0xFF, 0x0F, 0xF0, 0x3C, 0x55};
    for (const bool backOverpaint : {true, false}) {
        SCOPED_TRACE(backOverpaint);
        brush.backOverpaint = backOverpaint;
        TestCanvas target(20, 20);
        std::fill(target.pixels.begin(), target.pixels.end(), 0x123456u);
        FillScratch scratch;
        // The figure starts at (3, 2), which is no multiple of 8, so a pattern counted from the
        // corner of the figure would be out of place. Pixel (8, 8) is row 0, column 0 of the
        // pattern, where 0x80 has its bit set.
        FillArea(target.canvas, Polygon({{3, 2}, {17, 2}, {17, 18}, {3, 18}}), brush, scratch);
        for (int y = 2; y <= 18; ++y) {
            for (int x = 3; x <= 17; ++x) {
                const bool set = PatternSets(brush.pattern, x, y);
                // Where the pattern has no bit, the pixel becomes the back colour if the
                // background is overpainted, and otherwise keeps the ground.
                const std::uint32_t expected =
                    set ? 0x0000FFu : (backOverpaint ? 0xFFFFFFu : 0x123456u);
                ASSERT_EQ(target.At(x, y), expected) << x << ", " << y;
            }
        }
        // One pixel beside the left edge and one beside the right edge, to show that the fill
        // stops at the outline.
        EXPECT_EQ(target.At(2, 2), 0x123456u);
        EXPECT_EQ(target.At(18, 18), 0x123456u);
    }
}

TEST(FillArea, XorPatternWithBackgroundOverpaint)
{
    Brush brush;
    brush.color = 0x00FF00;
    brush.backColor = 0x0000FF;
    brush.mix = Mix::Xor;
    brush.backOverpaint = true;
    // A checkerboard: 0xAA sets the even columns of row 0 and 0x55 the odd columns of row 1.
    brush.pattern = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    TestCanvas target(8, 2);
    std::fill(target.pixels.begin(), target.pixels.end(), 0x110011u);
    FillScratch scratch;
    FillArea(target.canvas, Polygon({{0, 0}, {7, 0}, {7, 1}, {0, 1}}), brush, scratch);
    // A set bit combines with the ground: 0x110011 XOR 0x00FF00 is 0x11FF11.
    EXPECT_EQ(target.At(0, 0), 0x11FF11u);
    // A clear bit takes the back colour as it is. The XOR mode applies to the foreground alone, or
    // this would be 0x1100EE.
    EXPECT_EQ(target.At(1, 0), 0x0000FFu);
    EXPECT_EQ(target.At(0, 1), 0x0000FFu);
    EXPECT_EQ(target.At(1, 1), 0x11FF11u);
}

// Rows are painted whole pattern periods at a time: every run length, every starting column
// and every brush must still give each pixel what the pattern and the mix say.
TEST(FillArea, EveryRunLengthAndColumnFollowsThePixelRule)
{
    // All bits, no bits and a mixture, for brushes that paint only foreground, only background or
    // both.
    const std::array<std::uint8_t, 8> patterns[] = {
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x80, 0x01, 0x00, 0xFF, 0x0F, 0xF0, 0x3C, 0x55},
    };
    // Six pattern periods wide, so runs shorter than a period, of whole periods and with a
    // remainder all occur.
    constexpr int kWidth = 48;
    // One row more than the pattern has, so row 8 checks that it starts again at row 0.
    constexpr int kHeight = 9;
    for (const Mix mix : {Mix::Overpaint, Mix::Xor, Mix::And, Mix::Or, Mix::LeaveAlone}) {
        for (const bool backOverpaint : {false, true}) {
            for (const auto& pattern : patterns) {
                Brush brush;
                brush.color = 0x00C3A5;
                brush.backColor = 0x5A0F3C;
                brush.mix = mix;
                brush.backOverpaint = backOverpaint;
                brush.pattern = pattern;
                // Shared by all the runs of one brush, so the 356 figures filled with it also
                // exercise the reuse of the scratch.
                FillScratch scratch;
                // Columns 0 to 7 are all the positions a run can start at within a pattern period.
                for (int x0 = 0; x0 < 8; ++x0) {
                    for (int length = 1; x0 + length <= kWidth; ++length) {
                        TestCanvas target(kWidth, kHeight);
                        for (std::size_t i = 0; i < target.pixels.size(); ++i) {
                            // Gives the pixels varied values, so a result combined with the wrong
                            // neighbour is likely to show.
                            target.pixels[i] = static_cast<std::uint32_t>(i * 0x2F1D3B) & 0xFFFFFF;
                        }
                        const std::vector<std::uint32_t> before = target.pixels;
                        // The outline includes its last column, so length 1 makes x1 equal to x0.
                        // The figure is then a single upright line and must still be painted.
                        const int x1 = x0 + length - 1;
                        FillArea(target.canvas,
                                 Polygon({{x0, 0}, {x1, 0}, {x1, kHeight - 1}, {x0, kHeight - 1}}),
                                 brush, scratch);
                        for (int y = 0; y < kHeight; ++y) {
                            for (int x = 0; x < kWidth; ++x) {
                                const std::uint32_t old = before[PixelIndex(x, y, kWidth)];
                                std::uint32_t expected = old;
                                if (x >= x0 && x <= x1) {
                                    // The mix decides only where the pattern has a bit. With
                                    // LeaveAlone those pixels keep their old value, while clear
                                    // bits still take the back colour when the background is
                                    // overpainted.
                                    const bool set = PatternSets(pattern, x, y);
                                    if (set) {
                                        expected = MixPixel(mix, old, brush.color);
                                    } else if (backOverpaint) {
                                        expected = brush.backColor;
                                    }
                                }
                                ASSERT_EQ(target.At(x, y), expected)
                                    << "mix " << static_cast<int>(mix) << ", back overpaint "
                                    << backOverpaint << ", pattern row "
                                    << int{pattern[ToIndex(y % 8)]} << ", columns " << x0 << ".."
                                    << x1 << ", pixel " << x << ", " << y;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(FillRect, ExclusiveUpperBoundsAndClipping)
{
    TestCanvas target(10, 8);
    // The upper bounds are exclusive, so this covers columns 2 to 4 of row 3, and the same
    // rectangle is returned as damage.
    EXPECT_EQ(FillRect(target.canvas, RECTL{2, 3, 5, 4}, 7), (RECTL{2, 3, 5, 4}));
    EXPECT_EQ(target.Lit(), Box(2, 3, 4, 3));

    TestCanvas clipped(10, 8);
    // Reaches over the left, right and top; only rows 6 and 7 of the eight are left, and the
    // damage is the clipped rectangle.
    EXPECT_EQ(FillRect(clipped.canvas, RECTL{-100, 6, 100, 1000}, 7), (RECTL{0, 6, 10, 8}));
    EXPECT_EQ(clipped.Lit(), Box(0, 6, 9, 7));

    TestCanvas empty(10, 8);
    // The left bound is above the right one, which counts as empty and must not be turned round.
    EXPECT_TRUE(IsEmpty(FillRect(empty.canvas, RECTL{5, 5, 2, 7}, 7)));
    // Starts at column 10, the first one outside a canvas of width 10.
    EXPECT_TRUE(IsEmpty(FillRect(empty.canvas, RECTL{10, 0, 20, 8}, 7)));
    EXPECT_TRUE(empty.Lit().empty());
}

TEST(FillRect, EveryColourFillsWholeAndPartRowsExactly)
{
    // Colours of four equal bytes take another way than the others; whole rows another than
    // part rows. Every way must change exactly the rectangle, to exactly the colour.
    constexpr int kWidth = 13;
    constexpr int kHeight = 6;
    // Equal to none of the colours below, so an untouched pixel is recognised even when the fill
    // colour is black.
    constexpr std::uint32_t kMarker = 0x5A5A5Au;
    // The first three have four equal bytes. The others do not: 0xFFFFFF and 0x010101 have a top
    // byte of 0, so a check of the lower three bytes alone would sort them wrongly.
    const std::uint32_t colours[] = {0x000000u, 0xFFFFFFFFu, 0x7F7F7F7Fu,
                                     0xFFFFFFu, 0x010101u,   0x123456u};
    // All rows, some whole rows, rows without their first column, rows without their last column,
    // and a block in the middle.
    const RECTL rects[] = {{0, 0, kWidth, kHeight},
                           {0, 2, kWidth, 4},
                           {1, 2, kWidth, 4},
                           {0, 1, kWidth - 1, 5},
                           {3, 0, 9, kHeight}};
    for (const std::uint32_t colour : colours) {
        for (const RECTL& rcl : rects) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << colour << std::dec << " in " << rcl.xLeft << ","
                         << rcl.yBottom << ".." << rcl.xRight << "," << rcl.yTop);
            TestCanvas target(kWidth, kHeight);
            std::fill(target.pixels.begin(), target.pixels.end(), kMarker);
            EXPECT_EQ(FillRect(target.canvas, rcl, colour), rcl);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const bool inside =
                        x >= rcl.xLeft && x < rcl.xRight && y >= rcl.yBottom && y < rcl.yTop;
                    ASSERT_EQ(target.At(x, y), inside ? colour : kMarker) << x << ", " << y;
                }
            }
        }
    }
}

TEST(Blit, ClipsToTargetAndSource)
{
    // A 4 x 3 source whose pixel (x, y) is 0x100 * y + x + 1.
    std::vector<std::uint32_t> source;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Adding 1 keeps pixel (0, 0) from being black, so each copied pixel differs from the
            // empty canvas and shows where it came from.
            source.push_back(static_cast<std::uint32_t>(0x100 * y + x + 1));
        }
    }
    const Image image{source.data(), 4, 3};

    struct Case {
        const char* name;
        RECTL target;
        // The source pixel that belongs at the lower left corner of target, before any clipping.
        POINTL origin;
        // The part of the target that is really written: target cut to the canvas and to where the
        // source has pixels.
        RECTL changed;
    };
    // With origin (1, 2) the 4 x 3 source has 3 columns and 1 row left, so only {0, 0, 3, 1}
    // changes. With origin (-1, -2) the first source pixel lands at target (1, 2), so the change
    // starts there.
    const std::vector<Case> cases = {
        {"whole", {2, 1, 6, 4}, {0, 0}, {2, 1, 6, 4}},
        {"off the target's lower left", {-2, -1, 2, 2}, {0, 0}, {0, 0, 2, 2}},
        {"off the target's upper right", {5, 4, 9, 7}, {0, 0}, {5, 4, 6, 5}},
        {"source origin inside", {0, 0, 4, 3}, {1, 2}, {0, 0, 3, 1}},
        {"source origin below", {0, 0, 4, 3}, {-1, -2}, {1, 2, 4, 3}},
        {"beyond the source", {0, 0, 3, 3}, {4, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCanvas target(6, 5);
        const RECTL damage = Blit(target.canvas, c.target, image, c.origin, Mix::Overpaint);
        // An empty result may have any bounds that enclose nothing, so it is brought to one form
        // before comparing.
        EXPECT_EQ(IsEmpty(damage) ? (RECTL{0, 0, 0, 0}) : damage, c.changed);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                // Clipping must not move the picture. In the lower left case, target pixel (0, 0)
                // is 2 columns and 1 row into the source, giving sx = 2, sy = 1 and the value
                // 0x103.
                const int sx = x - c.target.xLeft + c.origin.x;
                const int sy = y - c.target.yBottom + c.origin.y;
                const bool inside = x >= c.changed.xLeft && x < c.changed.xRight &&
                                    y >= c.changed.yBottom && y < c.changed.yTop;
                const std::uint32_t expected =
                    inside ? static_cast<std::uint32_t>(0x100 * sy + sx + 1) : 0u;
                ASSERT_EQ(target.At(x, y), expected) << x << ", " << y;
            }
        }
    }
}

TEST(Blit, AndThenOrCombinesPixelwise)
{
    // Black marks where the picture goes and white where the ground stays; the picture is black
    // where the mask is white.
    const std::vector<std::uint32_t> mask = {0x000000, 0xFFFFFF};
    const std::vector<std::uint32_t> picture = {0x00FF00, 0x000000};
    TestCanvas target(2, 1);
    target.pixels = {0x123456, 0x654321};
    // Assigning to a vector may give it other storage, so the canvas is pointed at the data again.
    target.canvas.pixels = target.pixels.data();
    Blit(target.canvas, RECTL{0, 0, 2, 1}, Image{mask.data(), 2, 1}, POINTL{0, 0}, Mix::And);
    // Must follow the AND. The first pixel is cleared to 0 and then becomes 0x00FF00; the second
    // passes both steps unchanged. In the other order the AND would wipe out the picture.
    Blit(target.canvas, RECTL{0, 0, 2, 1}, Image{picture.data(), 2, 1}, POINTL{0, 0}, Mix::Or);
    EXPECT_EQ(target.At(0, 0), 0x00FF00u);
    EXPECT_EQ(target.At(1, 0), 0x654321u);
}

TEST(FillRect, EveryWidthAndColumnFillsExactlyTheRectangle)
{
    constexpr int kWidth = 40;
    for (int x0 = 0; x0 < 8; ++x0) {
        for (int x1 = x0 + 1; x1 <= kWidth; ++x1) {
            // Three rows with only the middle one filled, so writing into the row below or above
            // would show.
            TestCanvas target(kWidth, 3);
            EXPECT_EQ(FillRect(target.canvas, RECTL{x0, 1, x1, 2}, 5), (RECTL{x0, 1, x1, 2}));
            ASSERT_EQ(target.Lit(), Box(x0, 1, x1 - 1, 1)) << "columns " << x0 << ".." << x1;
            // The set of lit pixels tells only that they are not black; this checks the colour as
            // well.
            ASSERT_EQ(target.At(x0, 1), 5u);
        }
    }
}

TEST(Blit, EveryMixCombinesEachPixelAsMixPixelSays)
{
    constexpr int kWidth = 37;
    constexpr int kHeight = 3;
    std::vector<std::uint32_t> source;
    source.reserve(::PixelCount(kWidth, kHeight));
    for (int i = 0; i < kWidth * kHeight; ++i) {
        source.push_back(static_cast<std::uint32_t>(i * 0x1F3D5B + 0x0A0B0C) & 0xFFFFFF);
    }
    const Image image{source.data(), kWidth, kHeight};
    for (const Mix mix : {Mix::Overpaint, Mix::Xor, Mix::And, Mix::Or, Mix::LeaveAlone}) {
        // All widths from 1 to 37, so the pixels left over after any block size the blit may work
        // in are covered.
        for (int width = 1; width <= kWidth; ++width) {
            // Two columns wider than the source, which leaves column 0 and at least one column on
            // the right as ground that must not change.
            TestCanvas target(kWidth + 2, kHeight);
            for (std::size_t i = 0; i < target.pixels.size(); ++i) {
                target.pixels[i] = static_cast<std::uint32_t>(i * 0x3C1B27 + 0x102030) & 0xFFFFFF;
            }
            const std::vector<std::uint32_t> before = target.pixels;
            Blit(target.canvas, RECTL{1, 0, 1 + width, kHeight}, image, POINTL{0, 0}, mix);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth + 2; ++x) {
                    const std::uint32_t old = before[PixelIndex(x, y, kWidth + 2)];
                    const bool inside = x >= 1 && x <= width;
                    const std::uint32_t expected =
                        inside ? MixPixel(mix, old, source[PixelIndex(x - 1, y, kWidth)]) : old;
                    ASSERT_EQ(target.At(x, y), expected)
                        << "mix " << static_cast<int>(mix) << ", width " << width << ", pixel " << x
                        << ", " << y;
                }
            }
        }
    }
}

namespace {

// Where a figure or picture is put on a 40 x 30 canvas: wholly inside, touching each edge from
// inside, partly over each edge and wholly beyond each. The figures below reach 7 to the left of
// their base point, 21 to the right and 24 up; the pictures 29 to the right and 25 up.
struct Placement {
    const char* name;
    // The hexagon's own origin, not its leftmost point. At base x = 7 its left tip is in column 0,
    // at 18 its right tip is in column 39, and at base y = 5 its top is in row 29.
    POINTL figureBase;
    // The lower left corner. With x = 11 the 29 columns end just at the right edge, 40, and with y
    // = 5 the 25 rows end at 30.
    POINTL pictureCorner;
};
constexpr int kPlacedWidth = 40;
constexpr int kPlacedHeight = 30;
const std::vector<Placement>& Placements()
{
    // Built on the first call and kept, so the returned reference stays valid for all the tests.
    static const std::vector<Placement> placements = {
        {"wholly inside", {10, 3}, {5, 2}},
        {"touching the left edge", {7, 3}, {0, 2}},
        {"touching the right edge", {18, 3}, {11, 2}},
        {"touching the bottom edge", {10, 0}, {5, 0}},
        {"touching the top edge", {10, 5}, {5, 5}},
        {"over the left edge", {3, 3}, {-4, 2}},
        {"over the right edge", {25, 3}, {20, 2}},
        {"over the bottom edge", {10, -4}, {5, -4}},
        {"over the top edge", {10, 10}, {5, 10}},
        {"over a corner", {-2, -6}, {-9, -6}},
        {"beyond the left edge", {-40, 3}, {-40, 2}},
        {"beyond the right edge", {60, 3}, {60, 2}},
        {"beyond the bottom edge", {10, -40}, {5, -40}},
        {"beyond the top edge", {10, 50}, {5, 50}},
    };
    return placements;
}

} // namespace

TEST(FillArea, RepeatedFigureIsClippedAtEveryEdgeAsWhenDrawnWhole)
{
    // The map's case: one hexagon filled at many places with a patterned brush that overpaints
    // its background, the scratch remembering it from the first. Whether the figure lies wholly
    // inside or is clipped, each pixel is the one its place in the whole figure and the pattern
    // at that pixel ask for.
    const std::vector<POINTL> hexagon = {{0, 0}, {14, 0}, {21, 12}, {14, 24}, {0, 24}, {-7, 12}};
    const auto placed = [&hexagon](POINTL base) {
        std::vector<POINTL> points;
        points.reserve(hexagon.size());
        for (const POINTL point : hexagon) {
            points.push_back(POINTL{point.x + base.x, point.y + base.y});
        }
        return Polygon(points);
    };
    // The whole figure, away from every edge of a larger canvas.
    constexpr POINTL kWholeBase{20, 20};
    // At base (20, 20) the figure covers columns 13 to 41 and rows 20 to 44, so no edge of the 64
    // x 64 canvas cuts it.
    const PixelSet whole = FillPixels(placed(kWholeBase), 64, 64);

    Brush brush;
    brush.color = 0x0000FF;
    brush.backColor = 0xFFFFFF;
    brush.backOverpaint = true;
    brush.pattern = {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11};
    constexpr std::uint32_t kGround = 0x123456;
    // Shared by all placements. The first lies wholly inside, so the clipped ones follow when the
    // scratch has already seen the figure whole.
    FillScratch scratch;
    for (const Placement& placement : Placements()) {
        SCOPED_TRACE(placement.name);
        const POINTL base = placement.figureBase;
        TestCanvas target(kPlacedWidth, kPlacedHeight);
        std::fill(target.pixels.begin(), target.pixels.end(), kGround);
        const RECTL damage = FillArea(target.canvas, placed(base), brush, scratch);
        RECTL box = kNoDamage;
        for (int y = 0; y < kPlacedHeight; ++y) {
            for (int x = 0; x < kPlacedWidth; ++x) {
                // Moves the canvas pixel to the same spot of the unclipped figure. With base (3,
                // 3), pixel (0, 15) is 3 left and 12 up from the base and is looked up at (17,
                // 32).
                const bool inside =
                    whole.contains({x - base.x + kWholeBase.x, y - base.y + kWholeBase.y});
                std::uint32_t expected = kGround;
                if (inside) {
                    // The pattern is read at the canvas position, not at the position within the
                    // figure, so neighbouring figures join without a seam.
                    expected = PatternSets(brush.pattern, x, y) ? brush.color : brush.backColor;
                    Extend(box, x, x, y);
                }
                ASSERT_EQ(target.At(x, y), expected) << x << ", " << y;
            }
        }
        // For the places beyond an edge nothing extends the box, and the damage has to be
        // kNoDamage itself, not just some empty rectangle.
        EXPECT_EQ(damage, box);
    }
}

TEST(Blit, PictureIsClippedAtEveryEdgeAsWhenDrawnWhole)
{
    // A 29 x 25 picture, as the map's sprites are, put at each place with each mix: whether it
    // lies wholly inside or is clipped, every pixel combines with the picture's pixel over it.
    constexpr int kWidth = 29;
    constexpr int kHeight = 25;
    std::vector<std::uint32_t> source;
    source.reserve(::PixelCount(kWidth, kHeight));
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
        source.push_back((i * 0x2F1B37u + 0x050607u) & 0xFFFFFFu);
    }
    const Image image{source.data(), kWidth, kHeight};
    for (const Mix mix : {Mix::And, Mix::Or, Mix::Xor, Mix::Overpaint}) {
        for (const Placement& placement : Placements()) {
            SCOPED_TRACE(testing::Message() << placement.name << ", mix " << static_cast<int>(mix));
            const POINTL corner = placement.pictureCorner;
            TestCanvas target(kPlacedWidth, kPlacedHeight);
            for (std::size_t i = 0; i < target.pixels.size(); ++i) {
                target.pixels[i] = static_cast<std::uint32_t>(i * 0x3C1B27 + 0x102030) & 0xFFFFFF;
            }
            const std::vector<std::uint32_t> before = target.pixels;
            const RECTL damage = Blit(
                target.canvas, RECTL{corner.x, corner.y, corner.x + kWidth, corner.y + kHeight},
                image, POINTL{0, 0}, mix);
            RECTL box = kNoDamage;
            for (int y = 0; y < kPlacedHeight; ++y) {
                for (int x = 0; x < kPlacedWidth; ++x) {
                    // Position within the picture. It is negative or too large where the picture
                    // does not cover the pixel, and the old value must then stay.
                    const int sx = x - corner.x;
                    const int sy = y - corner.y;
                    const std::uint32_t old = before[PixelIndex(x, y, kPlacedWidth)];
                    std::uint32_t expected = old;
                    if (sx >= 0 && sx < kWidth && sy >= 0 && sy < kHeight) {
                        expected = MixPixel(mix, old, source[PixelIndex(sx, sy, kWidth)]);
                        Extend(box, x, x, y);
                    }
                    ASSERT_EQ(target.At(x, y), expected) << x << ", " << y;
                }
            }
            // Blit may report an empty result with other bounds, so any empty rectangle is taken
            // as kNoDamage.
            EXPECT_EQ(IsEmpty(damage) ? kNoDamage : damage, box);
        }
    }
}

TEST(BlitMaskedPicture, GivesWhatTheMaskAndThePictureBlittedInTurnGive)
{
    // A 29 x 25 mask and picture, put at each place: the mask clear over a hexagon-like run of
    // each row, a second clear run in some rows, white around them with a few other values, the
    // picture set over the runs and at a few pixels outside. Every pixel must be what a blit of
    // the mask with And and then of the picture with Or leave, from a source origin of 0 and of
    // (3, 2).
    constexpr int kWidth = 29;
    constexpr int kHeight = 25;
    // White under AND and black under OR both leave the ground as it is, so the picture starts out
    // as wholly transparent.
    std::vector<std::uint32_t> mask(::PixelCount(kWidth, kHeight), 0xFFFFFF);
    std::vector<std::uint32_t> picture(mask.size(), 0);
    for (int y = 0; y < kHeight; ++y) {
        // Narrows the run away from the middle row. In row 12 the inset is 0 and the run is
        // columns 3 to 25; in row 0 it is 12 / 2 = 6 and the run is columns 9 to 19.
        const int inset = std::abs(y - kHeight / 2) / 2;
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = PixelIndex(x, y, kWidth);
            const bool run = x >= 3 + inset && x < kWidth - 3 - inset;
            // A single column in rows 1, 6, 11, 16 and 21. The main run starts at column 3 or
            // later, so the two stay apart and such a row has two runs.
            const bool second = y % 5 == 1 && x == 1;
            if (run || second) {
                mask[i] = 0;
                picture[i] = (static_cast<std::uint32_t>(i) * 0x2F1B37u + 0x050607u) & 0xFFFFFFu;
            } else if ((x + y) % 11 == 0) {
                // Neither clear nor white: the ground keeps the lower half of each byte, so the
                // pixel can be treated neither as replaced nor as left alone.
                mask[i] = 0x0F0F0F;
            } else if ((x * y) % 13 == 5) {
                // Picture bits under a white mask, which have to be ORed into the ground and not
                // copied over it.
                picture[i] = 0x112233;
            }
        }
    }
    const Image maskImage{mask.data(), kWidth, kHeight};
    const Image pictureImage{picture.data(), kWidth, kHeight};
    MaskedPicture combined;
    // Done once for all places and origins, so the combined form must not depend on where the
    // picture is put or which part is shown.
    Precombine(maskImage, pictureImage, &combined);
    // With origin (3, 2) the rectangle keeps its full size but the source has only 26 x 23 pixels
    // left, so the source side is clipped too, in the middle of runs.
    for (const POINTL origin : {POINTL{0, 0}, POINTL{3, 2}}) {
        for (const Placement& placement : Placements()) {
            SCOPED_TRACE(testing::Message()
                         << placement.name << ", origin " << origin.x << ", " << origin.y);
            const POINTL corner = placement.pictureCorner;
            const RECTL rect{corner.x, corner.y, corner.x + kWidth, corner.y + kHeight};
            TestCanvas together(kPlacedWidth, kPlacedHeight);
            for (std::size_t i = 0; i < together.pixels.size(); ++i) {
                together.pixels[i] = static_cast<std::uint32_t>(i * 0x3C1B27 + 0x102030) & 0xFFFFFF;
            }
            TestCanvas inTurn(kPlacedWidth, kPlacedHeight);
            inTurn.pixels = together.pixels;
            // The vector was just assigned from the other canvas, so the pointer is set again to
            // make sure the blits paint into inTurn's own pixels.
            inTurn.canvas.pixels = inTurn.pixels.data();
            const RECTL damage =
                BlitMaskedPicture(together.canvas, rect, combined, pictureImage, origin);
            const RECTL masked = Blit(inTurn.canvas, rect, maskImage, origin, Mix::And);
            // This comparison also performs the second blit, so it has to stay between the AND
            // blit and the comparison of the pixels. Both blits are clipped alike and must report
            // the same damage.
            EXPECT_EQ(Blit(inTurn.canvas, rect, pictureImage, origin, Mix::Or), masked);
            EXPECT_EQ(together.pixels, inTurn.pixels);
            EXPECT_EQ(IsEmpty(damage) ? kNoDamage : damage, IsEmpty(masked) ? kNoDamage : masked);
        }
    }
}
