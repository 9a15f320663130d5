// The pixel surface: resizing keeps what overlaps, reads outside are black, and changed
// rectangles reach the listener.
#include "graphics_test.h"
#include "surface.h"

#include <gtest/gtest.h>

#include <vector>

// Paints known values into pm::Surface objects and reads them back with PixelAt after resizing,
// outside the bounds and at the edges. Rows are written under the handle table's lock, held in a
// block of its own that ends before the next call on the surface.
TEST(Surface, ResizeKeepsTheOverlapAndBlackensTheRest)
{
    pm::Surface surface(3, 2);
    {
        const pm::HandleTable::Guard lock = pm::Handles().Lock();
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // Row 0 holds 1, 2, 3 and row 1 holds 11, 12, 13, so a value tells which place it
                // came from.
                surface.Row(y)[x] = static_cast<std::uint32_t>(10 * y + x + 1);
            }
        }
    }
    surface.Resize(2, 3);
    EXPECT_EQ(surface.Width(), 2);
    EXPECT_EQ(surface.Height(), 3);
    EXPECT_EQ(surface.PixelAt(0, 0), 1u);
    EXPECT_EQ(surface.PixelAt(1, 0), 2u);
    EXPECT_EQ(surface.PixelAt(0, 1), 11u);
    EXPECT_EQ(surface.PixelAt(1, 1), 12u);
    EXPECT_EQ(surface.PixelAt(0, 2), 0u);
    EXPECT_EQ(surface.PixelAt(1, 2), 0u);

    // Pixel (2, 0) held 3 before the width shrank to 2; growing again must not bring it back.
    surface.Resize(4, 1);
    EXPECT_EQ(surface.PixelAt(1, 0), 2u);
    EXPECT_EQ(surface.PixelAt(2, 0), 0u);
    EXPECT_EQ(surface.PixelAt(3, 0), 0u);
}

TEST(Surface, ReadsOutsideAreBlack)
{
    pm::Surface surface(2, 2);
    {
        const pm::HandleTable::Guard lock = pm::Handles().Lock();
        for (int y = 0; y < 2; ++y) {
            std::fill(surface.Row(y), surface.Row(y) + 2, 0xFFFFFFu);
        }
    }
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        EXPECT_EQ(surface.PixelAt(x, y), 0u) << x << ", " << y;
    }
    EXPECT_EQ(surface.PixelAt(1, 1), 0xFFFFFFu);

    // A negative width counts as 0.
    pm::Surface empty(-5, 3);
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.PixelAt(0, 0), 0u);
}

TEST(Surface, DamageGoesToTheCurrentListener)
{
    pm::Surface surface(4, 4);
    std::vector<RECTL> first;
    std::vector<RECTL> second;
    // No listener is set yet, and this rectangle must not be kept for the first one.
    surface.ReportDamage(RECTL{0, 0, 1, 1});
    surface.SetDamageListener(
        [&first](const pm::HandleTable::Guard&, const RECTL& rcl) { first.push_back(rcl); });
    surface.ReportDamage(RECTL{1, 2, 3, 4});
    surface.SetDamageListener(
        [&second](const pm::HandleTable::Guard&, const RECTL& rcl) { second.push_back(rcl); });
    surface.ReportDamage(RECTL{0, 1, 2, 3});
    EXPECT_EQ(first, (std::vector<RECTL>{{1, 2, 3, 4}}));
    EXPECT_EQ(second, (std::vector<RECTL>{{0, 1, 2, 3}}));
}
