// A client's pixels as a PNG picture: Qt's image writer encodes them, and the picture decoded
// holds the surface pixel for pixel, each pixel a square block of the scale asked for.
#include "qtfixture.h"

#include "surface.h"

#include <QByteArray>
#include <QImage>

#include <mutex>

namespace {

TEST_F(QtHostTest, PictureOfAClientDecodesToItsSurfaceAtEachScale)
{
    CreateFrame(160, 120);
    // Four colours in rectangles that share no edge with the picture's, so that a flipped or
    // shifted picture shows.
    HPS hps = WinGetPS(client_);
    RECTL rcl = {0, 0, 160, 120};
    WinFillRect(hps, &rcl, CLR_BLUE);
    rcl = {3, 5, 40, 17};
    WinFillRect(hps, &rcl, CLR_RED);
    rcl = {100, 90, 157, 119};
    WinFillRect(hps, &rcl, CLR_WHITE);
    rcl = {60, 0, 61, 120};
    WinFillRect(hps, &rcl, CLR_YELLOW);
    WinReleasePS(hps);

    const std::shared_ptr<pm::Surface> surface = pm::QueryWindow(client_).surface;
    ASSERT_NE(surface, nullptr);
    for (const LONG lScale : {LONG{1}, LONG{3}, LONG{4}}) {
        SCOPED_TRACE(testing::Message() << "scale " << lScale);
        const BYTE* pb = nullptr;
        const ULONG cb = WinQueryWindowPicture(client_, lScale, &pb);
        ASSERT_GT(cb, 8u);
        ASSERT_NE(pb, nullptr);
        const QByteArray bytes(reinterpret_cast<const char*>(pb), static_cast<qsizetype>(cb));
        EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage image = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.width(), surface->Width() * lScale);
        ASSERT_EQ(image.height(), surface->Height() * lScale);
        const pm::HandleTable::Guard guard = pm::Handles().Lock();
        long cDiffer = 0;
        for (int y = 0; y < image.height(); ++y) {
            // The picture's row 0 is the top; the surface's row 0 the bottom.
            const std::uint32_t* row = surface->Row(surface->Height() - 1 - y / lScale);
            for (int x = 0; x < image.width(); ++x) {
                if ((image.pixel(x, y) & 0xFFFFFFu) != row[x / lScale]) {
                    cDiffer++;
                }
            }
        }
        EXPECT_EQ(cDiffer, 0);
    }
}

TEST_F(QtHostTest, NoPictureOfWhatHasNoPixelsOrAtAScaleOutOfRange)
{
    CreateFrame();
    const BYTE* pb = reinterpret_cast<const BYTE*>("stale");
    EXPECT_EQ(WinQueryWindowPicture(frame_, 1, &pb), 0u);
    EXPECT_EQ(pb, nullptr);
    EXPECT_EQ(WinQueryWindowPicture(client_, 0, &pb), 0u);
    EXPECT_EQ(WinQueryWindowPicture(client_, MAX_PICTURE_SCALE + 1, &pb), 0u);
    EXPECT_GT(WinQueryWindowPicture(client_, MAX_PICTURE_SCALE, &pb), 0u);
}

} // namespace
