// Build-time tool: writes the program icon (icon resource 1) as a PNG file for the desktop, so
// the installed icon is always the one bound into the program.
#include "bmpformat.h"
#include "pm.h"

#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: iconpng OUTPUT.png\n");
        return 2;
    }
    const RESOURCE* res = PmFindResource(RT_POINTER, 1);
    pm::DecodedIcon icon;
    if (res == nullptr ||
        !pm::DecodeColorIcon(static_cast<const std::uint8_t*>(res->data), res->size, &icon)) {
        std::fprintf(stderr, "iconpng: icon resource 1 is missing or malformed\n");
        return 1;
    }
    // The icon's row 0 is at the bottom; an image's is at the top.
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height; y++) {
        for (int x = 0; x < icon.width; x++) {
            image.setPixel(x, icon.height - 1 - y,
                           icon.pixels[static_cast<std::size_t>(y) * icon.width + x]);
        }
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "iconpng: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
