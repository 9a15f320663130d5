// Build-time tool: writes the program icon (icon resource 1) as a PNG file for the desktop, so
// every installed icon is the one bound into the program: iconpng SIZE OUTPUT.png. At its own
// 32 x 32 size the icon is written as it is, and whole multiples of that are blown up pixel for
// pixel, as sharp as the original. Smaller sizes are reduced from the picture without its
// transparent margin, which leaves the hex cell as large as the size allows.
#include "bmpformat.h"
#include "pm.h"

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace {

QImage IconImage(const pm::DecodedIcon& icon)
{
    // The icon's row 0 is at the bottom; an image's is at the top.
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height; y++) {
        for (int x = 0; x < icon.width; x++) {
            image.setPixel(
                x, icon.height - 1 - y,
                icon.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(icon.width) +
                            static_cast<std::size_t>(x)]);
        }
    }
    return image;
}

// The smallest square around the opaque pixels, centred on them and kept inside the image.
QRect OpaqueSquare(const QImage& image)
{
    int left = image.width();
    int top = image.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); y++) {
        for (int x = 0; x < image.width(); x++) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return image.rect();
    }
    int side = std::max(right - left + 1, bottom - top + 1);
    int x = std::clamp(left - (side - (right - left + 1)) / 2, 0, image.width() - side);
    int y = std::clamp(top - (side - (bottom - top + 1)) / 2, 0, image.height() - side);
    return QRect(x, y, side, side);
}

// Blows the picture up pixel for pixel to the smallest size that is a whole multiple of both its
// own and the wanted size, then averages each block of that down to one pixel. For a whole
// multiple of the picture that is a plain enlargement; otherwise the edges of the pixels blend
// but stay where they are. Averaging premultiplied pixels keeps the transparent ground from
// darkening the edges.
QImage Scaled(const QImage& picture, int size)
{
    int factor = size / std::gcd(size, picture.width());
    QImage large = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(picture.width() * factor, picture.height() * factor,
                               Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (large.width() != size) {
        large = large.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return large.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: iconpng SIZE OUTPUT.png\n");
        return 2;
    }
    char* end = nullptr;
    long size = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || size < 1 || size > 1024) {
        std::fprintf(stderr, "iconpng: the size must be a number of pixels from 1 to 1024\n");
        return 2;
    }
    const RESOURCE* res = PmFindResource(RT_POINTER, 1);
    pm::DecodedIcon icon;
    if (res == nullptr ||
        !pm::DecodeColorIcon(static_cast<const std::uint8_t*>(res->data), res->size, &icon)) {
        std::fprintf(stderr, "iconpng: icon resource 1 is missing or malformed\n");
        return 1;
    }
    QImage image = IconImage(icon);
    if (size < image.width()) {
        image = image.copy(OpaqueSquare(image));
    }
    image = Scaled(image, static_cast<int>(size));
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "iconpng: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
