// Conversions between the core's values and Qt's: mnemonics, rectangles flipped from the
// desktop's lower left, frame flags, and pixels scaled up for the display.
#include "qtfixture.h"

#include "qtconvert.h"
#include "surface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Every source pixel becomes a scale x scale block, within the target's stride, whatever the
// scale (2 takes a loop of its own); what lies past the blocks in a row stays as it was.
TEST(QtConversions, ScaledPixelsAreExactBlocksWithinTheStride)
{
    constexpr int kWidth = 5;
    constexpr int kHeight = 3;
    constexpr qsizetype kSourceStride = kWidth + 2;
    std::vector<QRgb> source(static_cast<std::size_t>(kSourceStride * kHeight));
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<QRgb>(0x10000 * i + 7);
    }
    for (const int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        const qsizetype stride = kWidth * scale + 1;
        constexpr QRgb kUntouched = 0xDEAD;
        std::vector<QRgb> target(static_cast<std::size_t>(stride * kHeight * scale), kUntouched);
        pm::ScalePixels(source.data(), kSourceStride, kWidth, kHeight, scale, target.data(),
                        stride);
        for (int y = 0; y < kHeight * scale; ++y) {
            for (int x = 0; x < kWidth * scale; ++x) {
                ASSERT_EQ(target[static_cast<std::size_t>(y * stride + x)],
                          source[static_cast<std::size_t>(y / scale * kSourceStride + x / scale)])
                    << x << ", " << y;
            }
            EXPECT_EQ(target[static_cast<std::size_t>(y * stride + qsizetype{kWidth} * scale)],
                      kUntouched);
        }
    }
}

// A rectangle of the surface copied at a scale is the rectangle copied as it is and then scaled,
// at the scale of the display (2) and at another, into a target wider than the rectangle.
TEST(QtConversions, SurfaceRectCopiedAtAScaleIsTheCopyScaled)
{
    pm::Surface surface(9, 7);
    {
        const pm::HandleTable::Guard lock = pm::Handles().Lock();
        for (int y = 0; y < surface.Height(); ++y) {
            for (int x = 0; x < surface.Width(); ++x) {
                surface.Row(y)[x] = static_cast<std::uint32_t>(0x030201 * (y * 9 + x + 1));
            }
        }
    }
    const QRect rect(2, 1, 5, 4);
    const pm::HandleTable::Guard lock = pm::Handles().Lock();
    std::vector<QRgb> copied(static_cast<std::size_t>(rect.width() * rect.height()));
    pm::CopySurfaceRect(surface, rect, copied.data(), rect.width());
    for (const int scale : {2, 3}) {
        SCOPED_TRACE(scale);
        const qsizetype stride = rect.width() * scale + 3;
        const auto size = static_cast<std::size_t>(stride * rect.height() * scale);
        std::vector<QRgb> expected(size, 0xDEAD);
        pm::ScalePixels(copied.data(), rect.width(), rect.width(), rect.height(), scale,
                        expected.data(), stride);
        std::vector<QRgb> direct(size, 0xDEAD);
        pm::CopySurfaceRect(surface, rect, direct.data(), stride, scale);
        EXPECT_EQ(direct, expected);
    }
}

TEST(QtConversions, MnemonicsBecomeAmpersandsAndLiteralAmpersandsDouble)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"~File", "&File"},
        {"Save ~As...", "Save &As..."},
        {"Clear Ground", "Clear Ground"},
        {"Fish & ~Chips", "Fish && &Chips"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pm::MnemonicText(c.text), QString::fromUtf8(c.expected));
    }
}

TEST(QtConversions, RectanglesFlipFromLowerLeftToTopLeft)
{
    // A parent 100 rows high: the bottom row of the platform is Qt's row 99.
    EXPECT_EQ(pm::QtRectInParent(RECTL{0, 0, 10, 5}, 100), QRect(0, 95, 10, 5));
    EXPECT_EQ(pm::QtRectInParent(RECTL{3, 90, 13, 100}, 100), QRect(3, 0, 10, 10));
    const QRect desktop = pm::DesktopGeometry();
    EXPECT_EQ(pm::QtRectOnDesktop(RECTL{0, 0, 490, 400}),
              QRect(desktop.left(), desktop.top() + desktop.height() - 400, 490, 400));
}

TEST(QtConversions, FrameFlagsGiveTheTypeAndExactlyTheirDecorations)
{
    constexpr Qt::WindowFlags kHints = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                       Qt::WindowMaximizeButtonHint;
    const struct {
        const char* what;
        ULONG frameFlags;
        Qt::WindowFlags hints;
    } cases[] = {
        {"title bar only", FCF_TITLEBAR, Qt::WindowTitleHint},
        {"nothing", 0, {}},
        {"the program's frame",
         FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_TASKLIST | FCF_ICON,
         Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
             Qt::WindowMinimizeButtonHint},
        {"maximize button", FCF_TITLEBAR | FCF_MAXBUTTON | FCF_TASKLIST,
         Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Qt::WindowFlags flags = pm::TopLevelFlags(c.frameFlags);
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_EQ(flags & kHints, c.hints);
    }
}

} // namespace
