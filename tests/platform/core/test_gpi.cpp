// The graphics calls through presentation spaces on small surfaces: handles, colour tables,
// lines and exclusive-or, hexagon fills and outlines over the whole grid, patterns, memory
// device contexts, bitmaps and masked blits, damage reports and drawing from two threads.
#include "gpi_internal.h"
#include "graphics_test.h"
#include "headless_driver.h"
#include "surface.h"

#include "pixels.h"
#include "pm/pmgpi.h"
#include "pm/pmres.h"
#include "pm/pmwin.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using graphics_test::GridBasePoints;
using graphics_test::HexagonOutline;
using graphics_test::InHexagon;
using graphics_test::OnHexagonBoundary;
using graphics_test::PixelSet;

namespace {

// A 3 x 2 bitmap array, 1 bit per pixel, palette blue and red: bottom row red, blue, red; top
// row blue, red, red.
// clang-format off
constexpr std::uint8_t kSmallBitmap[] = {
    0x42, 0x41, 44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,            // array entry header
    0x42, 0x4D, 30, 0, 0, 0, 1, 0, 1, 0, 52, 0, 0, 0,           // file header, bits at 52
    16, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0,            // info header: 3 x 2, 1 bit
    0xFF, 0x00, 0x00, 0, 0x00, 0x00, 0xFF, 0,                   // palette: blue, red
    0xA0, 0, 0, 0, 0x60, 0, 0, 0,                               // rows, bottom first
};
// clang-format on

const RESOURCE kResources[] = {
    {RT_BITMAP, 7, kSmallBitmap, sizeof kSmallBitmap},
    {RT_BITMAP, 8, kSmallBitmap, 50}, // cut short inside the pixel rows
};

} // namespace

// Lies outside the unnamed namespace so that it has external linkage and other translation units
// can link to it. The bitmap tests below load ids 7 and 8 of this table by passing NULLHANDLE as
// the module.
const RESOURCEMODULE& ProgramResources()
{
    static const RESOURCEMODULE module{kResources, std::size(kResources)};
    return module;
}

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

// A surface with one window presentation space on it and a record of the damage it reported.
class SurfaceTest : public testing::Test {
  public:
    // The destructor body runs while the members still exist. The damage listener captures this
    // and appends to damage_, so no drawing may go to the surface once the fixture is gone.
    ~SurfaceTest() override { pm::DestroyWindowPS(hps_); }

  protected:
    explicit SurfaceTest(int width = 64, int height = 48)
        : shared_(std::make_shared<pm::Surface>(width, height)), surface_(*shared_)
    {
        // Reports are kept in the order they arrive, and tests compare the whole vector, so an
        // extra, missing or split report fails as well as a wrong rectangle. The listener is
        // handed the guard of the handle lock, and that lock keeps damage_ whole when two threads
        // draw at once.
        surface_.SetDamageListener(
            [this](const pm::HandleTable::Guard&, const RECTL& rcl) { damage_.push_back(rcl); });
        hps_ = pm::CreateWindowPS(shared_);
    }

    // Writes the rows directly instead of drawing, so it reports no damage and leaves the colour,
    // mix and position of hps_ alone. Tests can refill between steps without disturbing what they
    // measure.
    void FillAll(std::uint32_t color)
    {
        const pm::HandleTable::Guard lock = pm::Handles().Lock();
        for (int y = 0; y < surface_.Height(); ++y) {
            std::fill(surface_.Row(y), surface_.Row(y) + surface_.Width(), color);
        }
    }
    // A background where every pixel differs from its neighbours.
    void FillNoise()
    {
        const pm::HandleTable::Guard lock = pm::Handles().Lock();
        for (int y = 0; y < surface_.Height(); ++y) {
            for (int x = 0; x < surface_.Width(); ++x) {
                // The largest sum, at (489, 389) on the map-sized surface, is 44,611,972, which
                // fits an int. The mask keeps the result in the 0x00RRGGBB form.
                surface_.Row(y)[x] = static_cast<std::uint32_t>((x * 7919 + y * 104729) & 0xFFFFFF);
            }
        }
    }
    // Copies row after row from y = 0, so pixel (x, y) is at y * width + x: on the 60 wide
    // surface, (5, 2) is element 125. The lock is held for the whole copy, so the picture is of
    // one moment.
    std::vector<std::uint32_t> Snapshot()
    {
        std::vector<std::uint32_t> pixels;
        const pm::HandleTable::Guard lock = pm::Handles().Lock();
        for (int y = 0; y < surface_.Height(); ++y) {
            pixels.insert(pixels.end(), surface_.Row(y), surface_.Row(y) + surface_.Width());
        }
        return pixels;
    }
    std::uint32_t At(int x, int y) { return surface_.PixelAt(x, y); }
    // The pixels that differ from background.
    PixelSet Differing(std::uint32_t background)
    {
        // Compares final values, not writes: a pixel painted in the background's own colour is not
        // in the set. Tests therefore draw in a colour other than the one they filled with.
        PixelSet pixels;
        const pm::HandleTable::Guard lock = pm::Handles().Lock();
        for (int y = 0; y < surface_.Height(); ++y) {
            for (int x = 0; x < surface_.Width(); ++x) {
                if (surface_.Row(y)[x] != background) {
                    pixels.insert({x, y});
                }
            }
        }
        return pixels;
    }
    // The move sets the start, and the six points after it give six sides, so the last point has
    // to lead back to the base. Colour and mix are whatever the test has set on hps_.
    void Outline(POINTL base)
    {
        std::array<POINTL, 6> points = HexagonOutline(base.x, base.y);
        GpiMove(hps_, &base);
        GpiPolyLine(hps_, 6, points.data());
    }
    // Inside the area bracket the move and the lines only collect a path; the fill is painted by
    // GpiEndArea. The outline is not drawn separately, yet the filled figure includes its edge
    // pixels.
    void FillHexagon(POINTL base)
    {
        GpiBeginArea(hps_, BA_NOBOUNDARY | BA_ALTERNATE);
        Outline(base);
        GpiEndArea(hps_);
    }

    std::shared_ptr<pm::Surface> shared_; // window presentation spaces hold a share
    // Bound to *shared_ in the initializer list, so it must stay declared after shared_: members
    // are initialised in the order of their declaration.
    pm::Surface& surface_;
    HPS hps_ = NULLHANDLE;
    std::vector<RECTL> damage_;
};

class MapSurfaceTest : public SurfaceTest {
  protected:
    // Large enough for the cell at the far corner: its base point (467, 364) reaches x = 488 and y
    // = 388.
    MapSurfaceTest() : SurfaceTest(490, 390) {}
};

// The pixel set of every cell's mask, clipped to width x height.
PixelSet MaskPixels(const std::vector<POINTL>& bases, int width, int height,
                    bool (*inside)(int, int, int, int))
{
    // A cell's box is 29 x 25 pixels, from 7 left of the base point to 21 right of it and 24 up;
    // base (7, 0) gives x 0 to 28 and y 0 to 24. Being a set, the result holds a pixel of two
    // cells once, so it cannot show an overlap by itself; the exclusive-or tests do that.
    PixelSet pixels;
    for (const POINTL& base : bases) {
        for (int y = base.y; y <= base.y + 24; ++y) {
            for (int x = base.x - 7; x <= base.x + 21; ++x) {
                if (x >= 0 && y >= 0 && x < width && y < height && inside(base.x, base.y, x, y)) {
                    pixels.insert({x, y});
                }
            }
        }
    }
    return pixels;
}

} // namespace

TEST_F(SurfaceTest, NullAndUnknownHandlesFailWithoutEffect)
{
    // On noise a stray write of a single colour shows nearly anywhere, which a plain background of
    // that colour would hide.
    FillNoise();
    const std::vector<std::uint32_t> before = Snapshot();
    HPS destroyed = pm::CreateWindowPS(shared_);
    pm::DestroyWindowPS(destroyed);
    const HBITMAP hbm = pm::CreateBitmap(1, 1, &kWhite);
    POINTL ptl{5, 5};
    RECTL rcl{0, 0, 10, 10};
    POINTL blit[3] = {{0, 0}, {1, 1}, {0, 0}};
    // Each entry returns true when the call gave its own failure value. These differ between
    // calls: FALSE, GPI_ERROR, HBM_ERROR, a zero handle or a null pointer.
    const std::vector<std::pair<const char*, std::function<bool(HPS)>>> calls = {
        {"GpiMove", [&](HPS h) { return GpiMove(h, &ptl) == FALSE; }},
        {"GpiLine", [&](HPS h) { return GpiLine(h, &ptl) == GPI_ERROR; }},
        {"GpiPolyLine", [&](HPS h) { return GpiPolyLine(h, 1, &ptl) == GPI_ERROR; }},
        {"GpiSetColor", [](HPS h) { return GpiSetColor(h, CLR_RED) == FALSE; }},
        {"GpiSetMix", [](HPS h) { return GpiSetMix(h, FM_XOR) == FALSE; }},
        {"GpiSetBackMix", [](HPS h) { return GpiSetBackMix(h, BM_OVERPAINT) == FALSE; }},
        {"GpiSetPattern", [](HPS h) { return GpiSetPattern(h, PATSYM_DENSE5) == FALSE; }},
        {"GpiCreateLogColorTable",
         [](HPS h) { return GpiCreateLogColorTable(h, 0, LCOLF_RGB, 0, 0, nullptr) == FALSE; }},
        {"GpiBeginArea", [](HPS h) { return GpiBeginArea(h, 0) == FALSE; }},
        {"GpiEndArea", [](HPS h) { return GpiEndArea(h) == GPI_ERROR; }},
        {"WinFillRect", [&](HPS h) { return WinFillRect(h, &rcl, CLR_RED) == FALSE; }},
        {"GpiDestroyPS", [](HPS h) { return GpiDestroyPS(h) == FALSE; }},
        {"GpiSetBitmap", [&](HPS h) { return GpiSetBitmap(h, hbm) == HBM_ERROR; }},
        {"GpiLoadBitmap", [](HPS h) { return GpiLoadBitmap(h, NULLHANDLE, 7, 0, 0) == 0; }},
        {"GpiBitBlt target",
         [&](HPS h) { return GpiBitBlt(h, hps_, 3, blit, ROP_SRCCOPY, BBO_OR) == GPI_ERROR; }},
        {"GpiBitBlt source",
         [&](HPS h) { return GpiBitBlt(hps_, h, 3, blit, ROP_SRCCOPY, BBO_OR) == GPI_ERROR; }},
        {"SurfaceOfPS", [](HPS h) { return pm::SurfaceOfPS(h) == nullptr; }},
    };
    // Null, a made-up number, a space that existed and was destroyed, and a live handle of the
    // wrong kind. The last one shows that finding the handle is not enough; its type has to match
    // too.
    for (const HPS bad : {NULLHANDLE, HPS{0x7FFF1234}, destroyed, HPS{hbm}}) {
        for (const auto& [name, fails] : calls) {
            SCOPED_TRACE(testing::Message() << name << " on " << bad);
            EXPECT_TRUE(fails(bad));
        }
    }
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(damage_.empty());
    EXPECT_EQ(pm::SurfaceOfPS(hps_), &surface_);

    // Starts at -1, which is no colour count, so that a failed query that wrote an answer would be
    // noticed.
    LONG colors = -1;
    EXPECT_EQ(DevQueryCaps(NULLHANDLE, CAPS_COLORS, 1, &colors), FALSE);
    EXPECT_EQ(DevQueryCaps(0x7FFF1234, CAPS_COLORS, 1, &colors), FALSE);
    EXPECT_EQ(colors, -1);
    EXPECT_EQ(DevCloseDC(NULLHANDLE), NULLHANDLE);
    SIZEL size{0, 0};
    EXPECT_EQ(GpiCreatePS(0, 0x7FFF1234, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC), NULLHANDLE);
    EXPECT_EQ(GpiDeleteBitmap(NULLHANDLE), FALSE);
    EXPECT_EQ(GpiDeleteBitmap(0x7FFF1234), FALSE);
    // This succeeds only because the refused GpiSetBitmap calls above left the bitmap unselected;
    // a selected bitmap cannot be deleted. The second delete fails because the handle is gone.
    EXPECT_EQ(GpiDeleteBitmap(hbm), TRUE);
    EXPECT_EQ(GpiDeleteBitmap(hbm), FALSE);
}

TEST_F(SurfaceTest, DefaultColourTableAndItsLimits)
{
    const std::vector<std::pair<LONG, std::uint32_t>> table = {
        {CLR_WHITE, 0xFFFFFF},    {CLR_BLACK, 0x000000},    {CLR_BACKGROUND, 0xFFFFFF},
        {CLR_BLUE, 0x0000FF},     {CLR_RED, 0xFF0000},      {CLR_PINK, 0xFF00FF},
        {CLR_GREEN, 0x00FF00},    {CLR_CYAN, 0x00FFFF},     {CLR_YELLOW, 0xFFFF00},
        {CLR_NEUTRAL, 0x000000},  {CLR_DARKGRAY, 0x808080}, {CLR_DARKBLUE, 0x000080},
        {CLR_DARKRED, 0x800000},  {CLR_DARKPINK, 0x800080}, {CLR_DARKGREEN, 0x008000},
        {CLR_DARKCYAN, 0x008080}, {CLR_BROWN, 0x808000},    {CLR_PALEGRAY, 0xCCCCCC},
    };
    for (const auto& [index, rgb] : table) {
        SCOPED_TRACE(index);
        // This colour is not in the table, so every entry, black and white included, shows up as a
        // change.
        FillAll(0x123456);
        RECTL rcl{1, 1, 2, 2};
        EXPECT_EQ(WinFillRect(hps_, &rcl, index), TRUE);
        EXPECT_EQ(At(1, 1), rgb);
        ASSERT_EQ(GpiSetColor(hps_, index), TRUE);
        POINTL ptl{3, 3};
        GpiMove(hps_, &ptl);
        // A line from a point to itself paints exactly that pixel. The tests use this to read back
        // the current colour and mix.
        GpiLine(hps_, &ptl);
        EXPECT_EQ(At(3, 3), rgb);
    }
    FillAll(0x123456);
    GpiSetColor(hps_, CLR_RED);
    // -3 and 16 lie just past the ends of the indices -2 to 15. 255 and 0x00FF00 are good colours
    // in RGB mode and must still be refused while the index table is in use.
    for (const LONG bad : {-3, 16, 255, 0x00FF00}) {
        SCOPED_TRACE(bad);
        RECTL rcl{0, 0, 64, 48};
        EXPECT_EQ(WinFillRect(hps_, &rcl, bad), FALSE);
        EXPECT_EQ(GpiSetColor(hps_, bad), FALSE);
    }
    POINTL ptl{4, 4};
    GpiMove(hps_, &ptl);
    GpiLine(hps_, &ptl);
    EXPECT_EQ(At(4, 4), 0xFF0000u) << "a refused colour keeps the one set before";
    // One changed pixel in all: the refused fills, each over the whole surface, painted nothing.
    EXPECT_EQ(Differing(0x123456), (PixelSet{{4, 4}}));
}

TEST_F(SurfaceTest, NewPresentationSpaceDrawsBlackOverpaint)
{
    FillAll(kWhite);
    POINTL from{2, 2};
    POINTL to{6, 2};
    GpiMove(hps_, &from);
    EXPECT_EQ(GpiLine(hps_, &to), GPI_OK);
    // Both ends of a line are painted: from x = 2 to x = 6 makes five pixels.
    EXPECT_EQ(Differing(kWhite), (PixelSet{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}));
    EXPECT_EQ(At(4, 2), kBlack);
    // The line ends at the new current position.
    POINTL up{6, 4};
    GpiLine(hps_, &up);
    EXPECT_EQ(At(6, 3), kBlack);
    EXPECT_EQ(At(6, 4), kBlack);
}

// Presentation spaces come and go for every picture drawn, and their objects are used again:
// nothing a destroyed space was set to may reach a new one, and no old handle may come back.
TEST_F(SurfaceTest, ANewPresentationSpaceKeepsNothingOfDestroyedOnes)
{
    std::vector<HPS> destroyed;
    // Each round changes the colour mode, colour, both mixes, pattern and position and leaves an
    // area open, so that state carried over in a reused object shows below. Repeating it gives the
    // reuse many chances to happen.
    for (int i = 0; i < 20; ++i) {
        const HPS hps = pm::CreateWindowPS(shared_);
        ASSERT_NE(hps, NULLHANDLE);
        GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
        GpiSetColor(hps, 0x00FF00);
        GpiSetMix(hps, FM_XOR);
        GpiSetBackMix(hps, BM_OVERPAINT);
        GpiSetPattern(hps, PATSYM_DENSE5);
        POINTL ptl{9, 9};
        GpiMove(hps, &ptl);
        GpiBeginArea(hps, BA_NOBOUNDARY | BA_ALTERNATE); // left open
        pm::DestroyWindowPS(hps);
        destroyed.push_back(hps);
    }
    const HPS fresh = pm::CreateWindowPS(shared_);
    for (const HPS old : destroyed) {
        EXPECT_NE(fresh, old);
        EXPECT_FALSE(pm::IsPresentationSpace(old));
        EXPECT_EQ(GpiSetColor(old, CLR_RED), FALSE);
    }

    FillAll(kWhite);
    POINTL end{4, 0};
    // A leftover area would only collect this line and draw nothing, a leftover position would
    // start it at (9, 9), and a leftover green exclusive-or would turn white into 0xFF00FF instead
    // of black.
    EXPECT_EQ(GpiLine(fresh, &end), GPI_OK) << "no area is open";
    EXPECT_EQ(Differing(kWhite), (PixelSet{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}))
        << "from (0, 0), overpainting";
    EXPECT_EQ(At(2, 0), kBlack);
    EXPECT_EQ(GpiSetColor(fresh, 0x123456), FALSE) << "the default colour table";
    FillAll(kWhite);
    ASSERT_EQ(GpiBeginArea(fresh, BA_NOBOUNDARY | BA_ALTERNATE), TRUE);
    POINTL corner{0, 0};
    GpiMove(fresh, &corner);
    POINTL box[] = {{7, 0}, {7, 7}, {0, 7}};
    GpiPolyLine(fresh, 3, box);
    ASSERT_EQ(GpiEndArea(fresh), GPI_OK);
    // The 8 x 8 box turns 64 of the 3072 pixels black and the other 3008 stay white. A leftover
    // dense pattern would leave gaps in the box and raise the count.
    EXPECT_EQ(Differing(kBlack).size(), static_cast<std::size_t>(64 * 48 - 64))
        << "a solid black fill";
    pm::DestroyWindowPS(fresh);

    // A memory presentation space made after all this is no window's.
    const HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    SIZEL size{0, 0};
    const HPS memory = GpiCreatePS(0, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    ASSERT_NE(memory, NULLHANDLE);
    // A reused object that kept its old surface would answer with it here and let the line below
    // draw into a window.
    EXPECT_EQ(pm::SurfaceOfPS(memory), nullptr);
    EXPECT_EQ(GpiLine(memory, &end), GPI_ERROR);
    EXPECT_EQ(GpiDestroyPS(memory), TRUE);
    EXPECT_NE(DevCloseDC(hdc), NULLHANDLE);
}

TEST_F(SurfaceTest, RgbModeAndResetToTheDefaultTable)
{
    FillAll(kWhite);
    ASSERT_EQ(GpiCreateLogColorTable(hps_, 0, LCOLF_RGB, 0, 0, nullptr), TRUE);
    EXPECT_EQ(GpiSetColor(hps_, 0x123456), TRUE);
    // The first value that needs more than 24 bits. CLR_BLACK is negative, so the next call is
    // refused too: the index names have no meaning in RGB mode.
    EXPECT_EQ(GpiSetColor(hps_, 0x1000000), FALSE);
    EXPECT_EQ(GpiSetColor(hps_, CLR_BLACK), FALSE);
    POINTL a{1, 1};
    GpiMove(hps_, &a);
    GpiLine(hps_, &a);
    EXPECT_EQ(At(1, 1), 0x123456u);
    // i takes 0, 85, 170 and 255 and goes into the red byte: 170 gives 0xAA0000 at x = 2 + 170 /
    // 85 = 4. The values must reach the surface exactly, without rounding to a smaller palette.
    for (int i = 0; i < 256; i += 85) {
        GpiSetColor(hps_, i * 65536);
        POINTL p{2 + i / 85, 1};
        GpiMove(hps_, &p);
        GpiLine(hps_, &p);
        EXPECT_EQ(At(p.x, 1), static_cast<std::uint32_t>(i) << 16);
    }
    RECTL rcl{0, 5, 1, 6};
    // The fill's colour argument goes through the same table as GpiSetColor, so here it is an RGB
    // value and not an index.
    EXPECT_EQ(WinFillRect(hps_, &rcl, 0x00FF00), TRUE);
    EXPECT_EQ(At(0, 5), 0x00FF00u);

    ASSERT_EQ(GpiCreateLogColorTable(hps_, LCOL_RESET, LCOLF_DEFAULT, 0, 0, nullptr), TRUE);
    POINTL b{8, 8};
    GpiMove(hps_, &b);
    GpiLine(hps_, &b);
    EXPECT_EQ(At(8, 8), kBlack) << "the reset brings back the default colour";
    EXPECT_EQ(GpiSetColor(hps_, 0x123456), FALSE);
    EXPECT_EQ(GpiSetColor(hps_, CLR_PALEGRAY), TRUE);
    // No move is needed: the line before ended at (8, 8) and left the current position there.
    GpiLine(hps_, &b);
    EXPECT_EQ(At(8, 8), 0xCCCCCCu);

    LONG table[2] = {0, 0xFF};
    // Only RGB mode without entries and the reset are used successfully here; a table with entries
    // of its own and the option value 4 are refused.
    EXPECT_EQ(GpiCreateLogColorTable(hps_, 0, LCOLF_INDRGB, 0, 2, table), FALSE);
    EXPECT_EQ(GpiCreateLogColorTable(hps_, 0, LCOLF_RGB, 0, 2, table), FALSE);
    EXPECT_EQ(GpiCreateLogColorTable(hps_, 4, LCOLF_RGB, 0, 0, nullptr), FALSE);
    EXPECT_EQ(GpiSetColor(hps_, CLR_RED), TRUE) << "refused tables leave the default one";
}

TEST_F(MapSurfaceTest, XorLinesDrawnTwiceRestoreEveryPixel)
{
    FillNoise();
    const std::vector<std::uint32_t> before = Snapshot();
    GpiSetColor(hps_, CLR_WHITE);
    GpiSetMix(hps_, FM_XOR);
    // Midpoint to midpoint, some to cells far beyond the map.
    const std::vector<std::pair<POINTL, POINTL>> lines = {
        {{14, 12}, {474, 376}},         {{474, 12}, {14, 376}},    {{237, 194}, {237, 12}},
        {{237, 194}, {451, 194}},       {{37, 25}, {-4600, 3000}}, {{244, 181}, {9000, -7000}},
        {{-3000, -3000}, {5000, 5000}}, {{100, 100}, {101, 300}},  {{100, 100}, {300, 101}},
    };
    for (int pass = 0; pass < 2; ++pass) {
        // Exclusive-or does not depend on order, so crossings cancel as well, but only if a line
        // covers the same pixels both times. The far end points check that clipping picks the same
        // visible pixels on each pass.
        for (auto [from, to] : lines) {
            GpiMove(hps_, &from);
            EXPECT_EQ(GpiLine(hps_, &to), GPI_OK);
        }
        if (pass == 0) {
            // Without this check the test would also pass if the lines drew nothing.
            EXPECT_NE(Snapshot(), before);
        }
    }
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(MapSurfaceTest, XorOutlinesShowEveryBoundaryPixelOnceAndVanishTwice)
{
    const std::vector<POINTL> bases = GridBasePoints();
    // Pins the size of the grid, because an empty list would make the comparisons below hold for
    // two empty sets.
    ASSERT_EQ(bases.size(), 305u);
    GpiSetColor(hps_, CLR_WHITE);
    GpiSetMix(hps_, FM_XOR);
    for (const POINTL& base : bases) {
        Outline(base);
    }
    // A pixel painted an even number of times would be back at black and missing here. The match
    // therefore proves that a corner where two sides meet is painted once and that neighbouring
    // cells share no boundary pixel. Nothing fills the surface first: a new one has to start out
    // black.
    EXPECT_EQ(Differing(kBlack), MaskPixels(bases, 490, 390, OnHexagonBoundary));
    for (const POINTL& base : bases) {
        Outline(base);
    }
    EXPECT_TRUE(Differing(kBlack).empty());
}

TEST_F(MapSurfaceTest, OverpaintOutlineIsTheFillsBoundary)
{
    const std::vector<POINTL> bases = GridBasePoints();
    GpiSetColor(hps_, CLR_RED);
    for (const POINTL& base : bases) {
        Outline(base);
    }
    // Expects the same set as the exclusive-or test, but in the default mix, where a pixel painted
    // twice stays visible. If only the other test fails, pixels are painted more than once; if
    // both fail, the shape is wrong.
    EXPECT_EQ(Differing(kBlack), MaskPixels(bases, 490, 390, OnHexagonBoundary));
}

TEST_F(MapSurfaceTest, HexagonFillEqualsTheMaskForEveryCell)
{
    GpiSetColor(hps_, CLR_WHITE);
    for (const POINTL& base : GridBasePoints()) {
        SCOPED_TRACE(testing::Message() << "base point " << base);
        FillAll(kBlack);
        damage_.clear();
        FillHexagon(base);
        // ASSERT stops at the first bad cell, so one wrong fill rule does not print a set of
        // pixels for each cell of the grid.
        ASSERT_EQ(Differing(kBlack), MaskPixels({base}, 490, 390, InHexagon));
        // One report for the whole area, with upper bounds that are excluded: base (7, 0) gives
        // {0, 0, 29, 25} for pixels x 0 to 28 and y 0 to 24.
        ASSERT_EQ(damage_, (std::vector<RECTL>{{base.x - 7, base.y, base.x + 22, base.y + 25}}));
    }
}

TEST_F(MapSurfaceTest, TheGridsFillsNeverOverlap)
{
    const std::vector<POINTL> bases = GridBasePoints();
    GpiSetColor(hps_, CLR_WHITE);
    GpiSetMix(hps_, FM_XOR);
    for (const POINTL& base : bases) {
        FillHexagon(base);
    }
    // Where two fills overlapped, the second would turn the pixel black again and it would be
    // missing from the set.
    EXPECT_EQ(Differing(kBlack), MaskPixels(bases, 490, 390, InHexagon));
}

TEST_F(SurfaceTest, FillsAndOutlinesAreClippedAtTheSurfaceEdges)
{
    // Cells around and across all four edges of a 64 x 48 surface, off the grid too.
    std::vector<POINTL> bases;
    for (int c = -1; c <= 3; ++c) {
        for (int r = -2; r <= 4; ++r) {
            // Keeps every other position, which staggers the columns like the map's. For odd
            // negative sums the remainder is -1, which is still not 0, so the test holds left of
            // and below the origin.
            if ((c + r) % 2 == 0) {
                bases.push_back(POINTL{23 * c + 7, 13 * r});
            }
        }
    }
    GpiSetColor(hps_, CLR_WHITE);
    for (const POINTL& base : bases) {
        SCOPED_TRACE(testing::Message() << "base point " << base);
        FillAll(kBlack);
        FillHexagon(base);
        // For the column c = 3 the base x is 76 and the cell begins at 69, past the last pixel at
        // 63. There the expected set is empty and the fill must draw nothing.
        ASSERT_EQ(Differing(kBlack), MaskPixels({base}, 64, 48, InHexagon));
        FillAll(kBlack);
        Outline(base);
        ASSERT_EQ(Differing(kBlack), MaskPixels({base}, 64, 48, OnHexagonBoundary));
    }
}

TEST_F(SurfaceTest, AreaBracketRules)
{
    FillAll(kBlack);
    GpiSetColor(hps_, CLR_WHITE);
    EXPECT_EQ(GpiEndArea(hps_), GPI_ERROR) << "no area is open";
    EXPECT_EQ(GpiBeginArea(hps_, BA_BOUNDARY), FALSE);
    EXPECT_EQ(GpiBeginArea(hps_, BA_WINDING), FALSE);
    // This also shows that the two refused calls opened nothing, since an open area would make it
    // fail.
    ASSERT_EQ(GpiBeginArea(hps_, BA_NOBOUNDARY | BA_ALTERNATE), TRUE);
    EXPECT_EQ(GpiBeginArea(hps_, 0), FALSE) << "areas do not nest";
    // Two figures, the second left open: the end of the area closes it.
    POINTL a[] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}, {1, 1}};
    GpiMove(hps_, &a[0]);
    GpiPolyLine(hps_, 4, &a[1]);
    POINTL b[] = {{10, 10}, {13, 10}, {13, 12}, {10, 12}};
    GpiMove(hps_, &b[0]);
    GpiLine(hps_, &b[1]);
    GpiLine(hps_, &b[2]);
    GpiLine(hps_, &b[3]);
    EXPECT_TRUE(Differing(kBlack).empty()) << "nothing is drawn before the area ends";
    EXPECT_EQ(GpiEndArea(hps_), GPI_OK);
    PixelSet expected;
    for (int y = 1; y <= 3; ++y) {
        // A figure from corner (1, 1) to (4, 3) fills 4 x 3 = 12 pixels, edges on all sides
        // included. The second figure is the same shape moved by 9 both ways: (4, 3) becomes (13,
        // 12).
        for (int x = 1; x <= 4; ++x) {
            expected.insert({x, y});
            expected.insert({x + 9, y + 9});
        }
    }
    EXPECT_EQ(Differing(kBlack), expected);
    EXPECT_EQ(GpiEndArea(hps_), GPI_ERROR);
}

namespace {

// The 8 x 8 tile a pattern paints, white on black, as 64 bits.
std::uint64_t PatternTile(HPS hps, pm::Surface& surface, LONG symbol)
{
    RECTL all{0, 0, surface.Width(), surface.Height()};
    WinFillRect(hps, &all, CLR_BLACK);
    GpiSetPattern(hps, symbol);
    GpiBeginArea(hps, 0);
    // 16 x 16 pixels, so that the tile and its diagonal neighbour at (8, 8) are both painted.
    // Three lines are enough, as the end of the area closes the figure.
    POINTL points[] = {{0, 0}, {15, 0}, {15, 15}, {0, 15}};
    GpiMove(hps, &points[0]);
    GpiPolyLine(hps, 3, &points[1]);
    GpiEndArea(hps);
    std::uint64_t tile = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const std::uint32_t pixel = surface.PixelAt(x, y);
            EXPECT_EQ(pixel, surface.PixelAt(x + 8, y + 8)) << "the tile repeats";
            // Pixel (0, 0) ends up in the highest bit and (7, 7) in the lowest. A solid pattern
            // gives 64 ones, an empty one gives 0.
            tile = tile << 1 | (pixel == kWhite ? 1u : 0u);
        }
    }
    return tile;
}

} // namespace

TEST_F(SurfaceTest, PatternsAreDistinctAndThinOut)
{
    GpiSetColor(hps_, CLR_WHITE);
    std::vector<std::uint64_t> tiles;
    for (LONG symbol = PATSYM_DENSE1; symbol <= PATSYM_DIAG4; ++symbol) {
        tiles.push_back(PatternTile(hps_, surface_, symbol));
    }
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_NE(tiles[i], 0u) << "pattern " << i + 1;
        EXPECT_NE(tiles[i], ~std::uint64_t{0}) << "pattern " << i + 1;
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(tiles[i], tiles[j]) << "patterns " << j + 1 << " and " << i + 1;
        }
    }
    // The first eight tiles are DENSE1 to DENSE8, and each must set fewer of its 64 pixels than
    // the one before. The line patterns after them only have to be distinct.
    for (std::size_t i = 1; i < 8; ++i) {
        EXPECT_LT(std::popcount(tiles[i]), std::popcount(tiles[i - 1])) << "DENSE" << i + 1;
    }
    EXPECT_EQ(PatternTile(hps_, surface_, PATSYM_SOLID), ~std::uint64_t{0});
    EXPECT_EQ(PatternTile(hps_, surface_, PATSYM_DEFAULT), ~std::uint64_t{0});
    EXPECT_EQ(PatternTile(hps_, surface_, PATSYM_NOSHADE), 0u);
    EXPECT_EQ(PatternTile(hps_, surface_, PATSYM_BLANK), 0u);
    // -1 and 17 lie just past the ends of the run from 0 to 16; 63 and 65 are the neighbours of
    // PATSYM_BLANK, which stands apart from that run.
    for (const LONG bad : {-1, 17, 63, 65}) {
        EXPECT_EQ(GpiSetPattern(hps_, bad), FALSE) << bad;
    }
}

TEST_F(MapSurfaceTest, PatternCellsAlignToTheWindowOrigin)
{
    // A pattern fill of the whole window is the reference; each hexagon shows the same pixels.
    GpiSetColor(hps_, CLR_BROWN);
    GpiSetPattern(hps_, PATSYM_DENSE5);
    GpiSetBackMix(hps_, BM_OVERPAINT);
    FillAll(kBlack);
    GpiBeginArea(hps_, 0);
    POINTL corners[] = {{0, 0}, {489, 0}, {489, 389}, {0, 389}};
    GpiMove(hps_, &corners[0]);
    GpiPolyLine(hps_, 3, &corners[1]);
    GpiEndArea(hps_);
    const std::vector<std::uint32_t> reference = Snapshot();
    // With BM_OVERPAINT the gaps are painted white, so no pixel stays black. The reference thus
    // tells pattern, gap and untouched pixel apart.
    EXPECT_EQ(Differing(kBlack).size(), 490u * 390u);
    for (const POINTL base : {POINTL{7, 0}, POINTL{30, 13}, POINTL{237, 130}, POINTL{467, 364}}) {
        SCOPED_TRACE(testing::Message() << "base point " << base);
        FillAll(kBlack);
        FillHexagon(base);
        const std::vector<std::uint32_t> pixels = Snapshot();
        for (int y = base.y; y <= base.y + 24; ++y) {
            for (int x = base.x - 7; x <= base.x + 21; ++x) {
                // The index is not clipped, so the base points must keep the whole box on the
                // surface; x = 490 would silently read the next row.
                const std::size_t i = PixelIndex(x, y, 490);
                // The tile's phase has to come from the window and not from the shape. The box of
                // base (30, 13) starts at (23, 13), which is 7 and 5 pixels into a tile, so a
                // pattern started at the shape would not line up.
                ASSERT_EQ(pixels[i], InHexagon(base.x, base.y, x, y) ? reference[i] : kBlack)
                    << x << ", " << y;
            }
        }
    }
}

TEST_F(SurfaceTest, BackgroundMixPaintsOrLeavesThePatternsGaps)
{
    GpiSetColor(hps_, CLR_BLUE);
    GpiSetPattern(hps_, PATSYM_DENSE4);
    const POINTL base{10, 5};
    FillAll(kBlack);
    FillHexagon(base);
    // Taken before any background mix is set, so it records the default, and the last check finds
    // the same set under BM_LEAVEALONE.
    const PixelSet leftAlone = Differing(kBlack);
    EXPECT_EQ(GpiSetBackMix(hps_, BM_OVERPAINT), TRUE);
    FillAll(kBlack);
    FillHexagon(base);
    const PixelSet painted = Differing(kBlack);
    EXPECT_EQ(painted, MaskPixels({base}, 64, 48, InHexagon));
    EXPECT_LT(leftAlone.size(), painted.size());
    for (const auto& [x, y] : painted) {
        // Every pixel of the cell is either the pattern's blue or the white background, and the
        // blue ones are exactly those painted when the gaps were left alone.
        EXPECT_EQ(At(x, y), leftAlone.count({x, y}) ? 0x0000FFu : kWhite) << x << ", " << y;
    }
    EXPECT_EQ(GpiSetBackMix(hps_, BM_LEAVEALONE), TRUE);
    EXPECT_EQ(GpiSetBackMix(hps_, 3), FALSE);
    FillAll(kBlack);
    FillHexagon(base);
    EXPECT_EQ(Differing(kBlack), leftAlone);
}

TEST_F(SurfaceTest, MixModes)
{
    struct Case {
        LONG mix;
        std::uint32_t expected;
    };
    // 0x00F0F0F0 under the colour 0x00FF00FF (pink).
    const std::vector<Case> cases = {
        {FM_DEFAULT, 0xFF00FF}, {FM_OVERPAINT, 0xFF00FF}, {FM_XOR, 0x0FF00F},
        {FM_AND, 0xF000F0},     {FM_OR, 0xFFF0FF},        {FM_LEAVEALONE, 0xF0F0F0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mix);
        FillAll(0xF0F0F0);
        GpiSetColor(hps_, CLR_PINK);
        ASSERT_EQ(GpiSetMix(hps_, c.mix), TRUE);
        POINTL p{3, 3};
        GpiMove(hps_, &p);
        GpiLine(hps_, &p);
        EXPECT_EQ(At(3, 3), c.expected);
    }
    EXPECT_EQ(GpiSetMix(hps_, 3), FALSE);
    EXPECT_EQ(GpiSetMix(hps_, 17), FALSE);
}

TEST_F(SurfaceTest, WinFillRectExcludesUpperBoundsAndClips)
{
    FillAll(kBlack);
    RECTL rcl{2, 3, 5, 7};
    EXPECT_EQ(WinFillRect(hps_, &rcl, CLR_YELLOW), TRUE);
    PixelSet expected;
    for (int y = 3; y < 7; ++y) {
        for (int x = 2; x < 5; ++x) {
            expected.insert({x, y});
        }
    }
    EXPECT_EQ(Differing(kBlack), expected);
    EXPECT_EQ(At(2, 3), 0xFFFF00u);
    EXPECT_EQ(damage_, (std::vector<RECTL>{{2, 3, 5, 7}}));

    damage_.clear();
    RECTL big{-1000, -1000, 1000, 1000};
    EXPECT_EQ(WinFillRect(hps_, &big, CLR_BLACK), TRUE);
    EXPECT_TRUE(Differing(kBlack).empty());
    // Damage follows the area drawn, clipped to the surface, and not the pixels that changed:
    // black over black is still reported.
    EXPECT_EQ(damage_, (std::vector<RECTL>{{0, 0, 64, 48}}));
    EXPECT_EQ(WinFillRect(hps_, nullptr, CLR_BLACK), FALSE);
}

TEST_F(SurfaceTest, DamageCoversEachPrimitiveAndNothingForUnseenDrawing)
{
    GpiSetColor(hps_, CLR_RED);
    POINTL from{-10, 5};
    POINTL to{10, 5};
    GpiMove(hps_, &from);
    GpiLine(hps_, &to);
    POINTL outside{-60, -60};
    GpiMove(hps_, &outside);
    // The whole path stays at x = -10 or less, beside the surface, although it runs past its full
    // height. It must add no report, not even an empty one.
    POINTL away[] = {{-50, -50}, {-50, 500}, {-10, 500}};
    GpiPolyLine(hps_, 3, away);
    FillHexagon(POINTL{30, 10});
    // The line is cut to x 0 to 10 on row 5, so its exclusive bounds are 11 and 6. The cell at
    // (30, 10) spans 30 - 7 = 23 to 30 + 22 = 52 and 10 to 35. The moves report nothing.
    EXPECT_EQ(damage_, (std::vector<RECTL>{{0, 5, 11, 6}, {23, 10, 52, 35}}));
}

TEST_F(SurfaceTest, PointsBeyondTheCoordinateRangeAreRefused)
{
    FillAll(kBlack);
    GpiSetColor(hps_, CLR_WHITE);
    POINTL start{1, 1};
    GpiMove(hps_, &start);
    POINTL far{1 << 27, 2};
    POINTL farDown{3, -(1 << 27)};
    EXPECT_EQ(GpiMove(hps_, &far), FALSE);
    EXPECT_EQ(GpiLine(hps_, &farDown), GPI_ERROR);
    // The first point is good and the second is not. The call is refused as a whole: no line to
    // (5, 5) is drawn and the position does not move there.
    POINTL points[] = {{5, 5}, far};
    EXPECT_EQ(GpiPolyLine(hps_, 2, points), GPI_ERROR);
    EXPECT_TRUE(Differing(kBlack).empty());
    POINTL next{1, 3};
    GpiLine(hps_, &next);
    EXPECT_EQ(Differing(kBlack), (PixelSet{{1, 1}, {1, 2}, {1, 3}})) << "the position stayed";
    // The largest coordinate still accepted, one below the limit. The line has to be clipped
    // correctly at this length, and its visible part runs to the right edge at x = 63.
    POINTL nearLimit{(1 << 27) - 1, 3};
    EXPECT_EQ(GpiLine(hps_, &nearLimit), GPI_OK);
    EXPECT_EQ(At(63, 3), kWhite);
}

TEST(MemoryDC, OpenCreateDestroyClose)
{
    EXPECT_EQ(DevOpenDC(0, 5, "*", 0, nullptr, NULLHANDLE), NULLHANDLE);
    const HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    ASSERT_NE(hdc, NULLHANDLE);
    SIZEL size{0, 0};
    // Refused without PU_PELS, and the next call for an additional flag. Neither may claim the
    // device context, or the good call after them would fail.
    EXPECT_EQ(GpiCreatePS(0, hdc, &size, GPIT_MICRO | GPIA_ASSOC), NULLHANDLE);
    EXPECT_EQ(GpiCreatePS(0, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC | 0x0100), NULLHANDLE);
    const HPS hps = GpiCreatePS(0, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    ASSERT_NE(hps, NULLHANDLE);
    EXPECT_EQ(pm::SurfaceOfPS(hps), nullptr);
    EXPECT_EQ(GpiCreatePS(0, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC), NULLHANDLE)
        << "one presentation space per device context";
    EXPECT_EQ(DevCloseDC(hdc), NULLHANDLE) << "its presentation space still exists";
    // A memory presentation space is a source only.
    POINTL ptl{1, 1};
    RECTL rcl{0, 0, 1, 1};
    // Moving is allowed because it only sets the position; the calls that would paint or open an
    // area need a surface and fail.
    EXPECT_EQ(GpiMove(hps, &ptl), TRUE);
    EXPECT_EQ(GpiLine(hps, &ptl), GPI_ERROR);
    EXPECT_EQ(WinFillRect(hps, &rcl, CLR_RED), FALSE);
    EXPECT_EQ(GpiBeginArea(hps, 0), FALSE);
    pm::DestroyWindowPS(hps);
    EXPECT_EQ(GpiDestroyPS(hps), TRUE) << "DestroyWindowPS leaves memory spaces alone";
    EXPECT_EQ(GpiDestroyPS(hps), FALSE);
    // Closing works now that the space is gone. The order is fixed: first the presentation space,
    // then its device context.
    EXPECT_NE(DevCloseDC(hdc), NULLHANDLE);
    EXPECT_EQ(DevCloseDC(hdc), NULLHANDLE);
}

TEST_F(SurfaceTest, WindowPresentationSpacesAreNotDestroyedByGpiDestroyPS)
{
    EXPECT_EQ(GpiDestroyPS(hps_), FALSE);
    EXPECT_EQ(pm::SurfaceOfPS(hps_), &surface_);
    EXPECT_EQ(pm::CreateWindowPS(nullptr), NULLHANDLE);
}

TEST(DeviceCaps, ColourCountOfTheDisplay)
{
    const HDC memory = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    const HDC window = pm::OpenWindowDC(0x51);
    ASSERT_NE(window, NULLHANDLE);
    // A window has one device context, so asking again returns the same handle until it is closed.
    EXPECT_EQ(pm::OpenWindowDC(0x51), window);
    EXPECT_NE(pm::OpenWindowDC(0x52), window);
    EXPECT_EQ(pm::OpenWindowDC(NULLHANDLE), NULLHANDLE);
    // The contexts were opened before the count changes, so the answer must come from the display
    // at the time of the query and not from a value stored at opening.
    for (const LONG colors : {16, 256, 16777216}) {
        pm::headless::SetColorCount(colors);
        for (const HDC hdc : {memory, window}) {
            LONG answer = 0;
            EXPECT_EQ(DevQueryCaps(hdc, CAPS_COLORS, 1, &answer), TRUE);
            EXPECT_EQ(answer, colors);
        }
    }
    LONG answer = -1;
    EXPECT_EQ(DevQueryCaps(memory, CAPS_COLORS - 1, 1, &answer), FALSE);
    EXPECT_EQ(DevQueryCaps(memory, CAPS_COLORS, 2, &answer), FALSE);
    EXPECT_EQ(DevQueryCaps(memory, CAPS_COLORS, 1, nullptr), FALSE);
    EXPECT_EQ(answer, -1);
    EXPECT_NE(DevCloseDC(window), NULLHANDLE);
    EXPECT_NE(pm::OpenWindowDC(0x51), window) << "a closed window DC is opened anew";
    DevCloseDC(memory);
    // The colour count was set for the driver and not for one context, so it would carry over into
    // later tests in this process.
    pm::headless::Reset();
}

namespace {

// A memory device context and presentation space for the bitmap tests.
struct MemoryPS {
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    HPS hps = NULLHANDLE;

    MemoryPS()
    {
        SIZEL size{0, 0};
        hps = GpiCreatePS(0, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    }
    ~MemoryPS()
    {
        // The space must go first: DevCloseDC refuses a context whose presentation space still
        // exists, and the context would stay open.
        GpiDestroyPS(hps);
        DevCloseDC(hdc);
    }
};

} // namespace

TEST(Bitmaps, SelectionRules)
{
    MemoryPS a;
    MemoryPS b;
    const std::uint32_t pixel = kWhite;
    const HBITMAP first = pm::CreateBitmap(1, 1, &pixel);
    const HBITMAP second = pm::CreateBitmap(1, 1, &pixel);
    ASSERT_NE(first, NULLHANDLE);
    EXPECT_EQ(pm::CreateBitmap(0, 1, &pixel), NULLHANDLE);
    EXPECT_EQ(pm::CreateBitmap(1, 1, nullptr), NULLHANDLE);

    // The result is the bitmap selected before: NULLHANDLE means there was none, and HBM_ERROR
    // means the call was refused. The next call swaps first out, which is what lets the other
    // space take it.
    EXPECT_EQ(GpiSetBitmap(a.hps, first), NULLHANDLE);
    EXPECT_EQ(GpiSetBitmap(a.hps, second), first);
    EXPECT_EQ(GpiSetBitmap(b.hps, second), HBM_ERROR) << "selected in another space";
    EXPECT_EQ(GpiSetBitmap(b.hps, first), NULLHANDLE);
    EXPECT_EQ(GpiDeleteBitmap(first), FALSE) << "still selected";
    EXPECT_EQ(GpiSetBitmap(a.hps, 0x7FFF1234), HBM_ERROR);
    EXPECT_EQ(GpiSetBitmap(a.hps, NULLHANDLE), second) << "an unknown bitmap changed nothing";
    EXPECT_EQ(GpiDeleteBitmap(second), TRUE);

    const HPS window = pm::CreateWindowPS(std::make_shared<pm::Surface>(2, 2));
    EXPECT_EQ(GpiSetBitmap(window, first), HBM_ERROR);
    pm::DestroyWindowPS(window);
    // Destroying the space releases its bitmap.
    GpiDestroyPS(b.hps);
    // Makes the destructor's GpiDestroyPS a call on a null handle, which fails without effect,
    // while it still closes the device context.
    b.hps = NULLHANDLE;
    EXPECT_EQ(GpiDeleteBitmap(first), TRUE);
}

class BlitTest : public SurfaceTest {
  protected:
    BlitTest() : SurfaceTest(60, 40) {}

    // The target box includes its lower left corner and excludes the upper right one, so a 3 x 2
    // bitmap at the origin needs (3, 2). The bitmap stays selected afterwards, so a test must
    // select NULLHANDLE before it can delete it.
    LONG Blit(HBITMAP hbm, POINTL lowerLeft, POINTL upperRight, POINTL source, LONG rop)
    {
        GpiSetBitmap(memory_.hps, hbm);
        POINTL points[3] = {lowerLeft, upperRight, source};
        return GpiBitBlt(hps_, memory_.hps, 3, points, rop, BBO_OR);
    }

    MemoryPS memory_;
};

namespace {

// A 29 x 25 picture: black outside the hexagon of base point (7, 0), inside 0x00RRGGBB made
// of the position, never black.
std::vector<std::uint32_t> HexPicture(bool mask)
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 29; ++x) {
            const bool inside = InHexagon(7, 0, x, y);
            if (mask) {
                pixels.push_back(inside ? kBlack : kWhite);
            } else {
                // Gives each position its own colour, so a shifted or mirrored copy is caught:
                // (10, 3) becomes 0x400A04. The fixed part keeps it away from black.
                pixels.push_back(inside ? static_cast<std::uint32_t>(0x400000 + x * 256 + y + 1)
                                        : kBlack);
            }
        }
    }
    return pixels;
}

} // namespace

TEST_F(BlitTest, MaskAndPictureChangeExactlyTheHexagon)
{
    const std::vector<std::uint32_t> maskPixels = HexPicture(true);
    const std::vector<std::uint32_t> picturePixels = HexPicture(false);
    const HBITMAP mask = pm::CreateBitmap(29, 25, maskPixels.data());
    const HBITMAP picture = pm::CreateBitmap(29, 25, picturePixels.data());
    // Inside, near the upper right edge and past it: the box is clipped there.
    for (const POINTL corner : {POINTL{10, 6}, POINTL{40, 20}, POINTL{-12, -9}}) {
        SCOPED_TRACE(testing::Message() << "corner " << corner);
        FillNoise();
        const std::vector<std::uint32_t> before = Snapshot();
        const POINTL upper{corner.x + 29, corner.y + 25};
        // The order matters. The and keeps the target under the mask's white and clears the
        // hexagon to black; the or then adds the picture there and changes nothing under its
        // black. The other way round, the mask would wipe the picture.
        EXPECT_EQ(Blit(mask, corner, upper, POINTL{0, 0}, ROP_SRCAND), GPI_OK);
        EXPECT_EQ(Blit(picture, corner, upper, POINTL{0, 0}, ROP_SRCPAINT), GPI_OK);
        const std::vector<std::uint32_t> after = Snapshot();
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                const int bx = x - corner.x;
                const int by = y - corner.y;
                const std::size_t i = PixelIndex(x, y, 60);
                const bool inside = InHexagon(corner.x + 7, corner.y, x, y);
                // The picture is looked up only inside the hexagon. Elsewhere bx and by can be
                // negative or beyond 29 x 25, and the index would point outside the vector.
                ASSERT_EQ(after[i], inside ? picturePixels[PixelIndex(bx, by, 29)] : before[i])
                    << x << ", " << y;
            }
        }
    }
    GpiSetBitmap(memory_.hps, NULLHANDLE);
    GpiDeleteBitmap(mask);
    GpiDeleteBitmap(picture);
}

TEST_F(BlitTest, CopyIsClippedToTheSource)
{
    const std::uint32_t pixels[] = {1, 2, 3, 4, 5, 6};
    const HBITMAP hbm = pm::CreateBitmap(3, 2, pixels);
    FillAll(kBlack);
    // A 10 x 10 box from source (1, 0): only the 2 x 2 pixels the bitmap has are copied.
    EXPECT_EQ(Blit(hbm, POINTL{5, 5}, POINTL{15, 15}, POINTL{1, 0}, ROP_SRCCOPY), GPI_OK);
    EXPECT_EQ(Differing(kBlack), (PixelSet{{5, 5}, {6, 5}, {5, 6}, {6, 6}}));
    EXPECT_EQ(At(5, 5), 2u);
    EXPECT_EQ(At(6, 5), 3u);
    EXPECT_EQ(At(5, 6), 5u);
    EXPECT_EQ(At(6, 6), 6u);
    EXPECT_EQ(damage_.back(), (RECTL{5, 5, 7, 7}));
    GpiSetBitmap(memory_.hps, NULLHANDLE);
    GpiDeleteBitmap(hbm);
}

TEST_F(BlitTest, RefusedBlitsChangeNothing)
{
    const std::uint32_t pixels[] = {kWhite};
    const HBITMAP hbm = pm::CreateBitmap(1, 1, pixels);
    FillAll(kBlack);
    // A bitmap is selected first, so that the refusals below cannot come merely from having none;
    // that case has its own check at the end.
    GpiSetBitmap(memory_.hps, hbm);
    POINTL points[4] = {{0, 0}, {1, 1}, {0, 0}, {1, 1}};
    EXPECT_EQ(GpiBitBlt(hps_, memory_.hps, 4, points, ROP_SRCCOPY, BBO_OR), GPI_ERROR);
    EXPECT_EQ(GpiBitBlt(hps_, memory_.hps, 3, nullptr, ROP_SRCCOPY, BBO_OR), GPI_ERROR);
    EXPECT_EQ(GpiBitBlt(hps_, memory_.hps, 3, points, 0x66, BBO_OR), GPI_ERROR);
    EXPECT_EQ(GpiBitBlt(hps_, hps_, 3, points, ROP_SRCCOPY, BBO_OR), GPI_ERROR);
    EXPECT_EQ(GpiBitBlt(memory_.hps, memory_.hps, 3, points, ROP_SRCCOPY, BBO_OR), GPI_ERROR);
    // The upper right x, 4, lies left of the lower left x, 5. Such a box is refused, not swapped
    // round.
    POINTL inverted[3] = {{5, 5}, {4, 6}, {0, 0}};
    EXPECT_EQ(GpiBitBlt(hps_, memory_.hps, 3, inverted, ROP_SRCCOPY, BBO_OR), GPI_ERROR);
    GpiSetBitmap(memory_.hps, NULLHANDLE);
    EXPECT_EQ(GpiBitBlt(hps_, memory_.hps, 3, points, ROP_SRCCOPY, BBO_OR), GPI_ERROR)
        << "no bitmap selected";
    EXPECT_TRUE(Differing(kBlack).empty());
    EXPECT_TRUE(damage_.empty());
    GpiDeleteBitmap(hbm);
}

TEST_F(BlitTest, LoadedBitmapHasTheResourcesPixels)
{
    const HBITMAP hbm = GpiLoadBitmap(memory_.hps, NULLHANDLE, 7, 0, 0);
    ASSERT_NE(hbm, NULLHANDLE);
    FillAll(kBlack);
    EXPECT_EQ(Blit(hbm, POINTL{0, 0}, POINTL{3, 2}, POINTL{0, 0}, ROP_SRCCOPY), GPI_OK);
    // Row 0 of the surface is the resource's bottom row, so a loader that took the rows top first
    // would swap the two. (3, 0) stays black because the bitmap is 3 wide.
    EXPECT_EQ(At(0, 0), 0xFF0000u);
    EXPECT_EQ(At(1, 0), 0x0000FFu);
    EXPECT_EQ(At(2, 0), 0xFF0000u);
    EXPECT_EQ(At(0, 1), 0x0000FFu);
    EXPECT_EQ(At(1, 1), 0xFF0000u);
    EXPECT_EQ(At(2, 1), 0xFF0000u);
    EXPECT_EQ(At(3, 0), kBlack);
    GpiSetBitmap(memory_.hps, NULLHANDLE);
    GpiDeleteBitmap(hbm);

    EXPECT_EQ(GpiLoadBitmap(memory_.hps, NULLHANDLE, 99, 0, 0), NULLHANDLE) << "no resource";
    EXPECT_EQ(GpiLoadBitmap(memory_.hps, NULLHANDLE, 8, 0, 0), NULLHANDLE) << "malformed";
    // Sizes of 0 ask for the bitmap as it is, as in the successful call; a size of 6 x 4 would
    // need stretching.
    EXPECT_EQ(GpiLoadBitmap(memory_.hps, NULLHANDLE, 7, 6, 4), NULLHANDLE) << "stretched";
    EXPECT_EQ(GpiLoadBitmap(memory_.hps, 0x1234, 7, 0, 0), NULLHANDLE) << "another module";
}

TEST_F(MapSurfaceTest, TwoThreadsDrawingAtOnceLoseNothing)
{
    // Each thread exclusive-ors its own colour over the whole surface an even number of times,
    // through its own presentation space; a lost update would leave a trace.
    FillNoise();
    const std::vector<std::uint32_t> before = Snapshot();
    auto draw = [this](LONG color) {
        const HPS hps = pm::CreateWindowPS(shared_);
        // Must come before GpiSetColor: the default table would refuse these RGB values and leave
        // the space drawing in black, which exclusive-or turns into no change at all.
        GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
        GpiSetColor(hps, color);
        GpiSetMix(hps, FM_XOR);
        // The count has to stay even. Each round draws the fill and each of the 70 lines once, so
        // after 40 rounds they all cancel; an odd count would leave the colour behind.
        for (int i = 0; i < 40; ++i) {
            GpiBeginArea(hps, 0);
            POINTL corners[] = {{0, 0}, {489, 0}, {489, 389}, {0, 389}};
            GpiMove(hps, &corners[0]);
            GpiPolyLine(hps, 3, &corners[1]);
            GpiEndArea(hps);
            for (int x = 0; x < 490; x += 7) {
                POINTL from{x, 0};
                POINTL to{489 - x, 389};
                GpiMove(hps, &from);
                GpiLine(hps, &to);
            }
        }
        pm::DestroyWindowPS(hps);
    };
    std::thread first(draw, 0x00A5A5A5);
    std::thread second(draw, 0x005A0F33);
    // Both threads must be done before the snapshot, or it could catch a round half drawn.
    first.join();
    second.join();
    EXPECT_EQ(Snapshot(), before);
}
