// Conversions between the core's values and Qt's.
#include "qtconvert.h"

#include "bmpformat.h"
#include "surface.h"

#include "pm/pmres.h"
#include "pm/pmwin.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace pm {

QRect DesktopGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

QRect QtRectOnDesktop(const RECTL& rcl)
{
    const QRect desktop = DesktopGeometry();
    const QRect inDesktop = QtRectInParent(rcl, desktop.height());
    return inDesktop.translated(desktop.topLeft());
}

QRect QtRectInParent(const RECTL& rcl, int parentHeight)
{
    return QRect(rcl.xLeft, parentHeight - rcl.yTop, rcl.xRight - rcl.xLeft,
                 rcl.yTop - rcl.yBottom);
}

namespace {

// Writes width pixels of source, each with the bits set that add sets, as blocks of scale
// pixels to target, then the row again to the scale - 1 rows below, stride pixels apart.
void ScaleRow(const std::uint32_t* source, int width, int scale, QRgb add, QRgb* target,
              qsizetype stride)
{
    if (scale == 2) {
        // The usual scale, written so that the compiler vectorises it.
        for (qsizetype x = 0; x < width; ++x) {
            target[2 * x] = source[x] | add;
            target[2 * x + 1] = source[x] | add;
        }
    } else {
        QRgb* row = target;
        for (int x = 0; x < width; ++x) {
            row = std::fill_n(row, scale, source[x] | add);
        }
    }
    const auto rowBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(scale) * sizeof(QRgb);
    for (int copy = 1; copy < scale; ++copy) {
        std::memcpy(target + copy * stride, target, rowBytes);
    }
}

} // namespace

void CopySurfaceRect(const Surface& surface, const QRect& rect, QRgb* target, qsizetype stride,
                     int scale)
{
    // Read once: the compiler cannot tell that the pixels written do not change them.
    const int left = rect.left();
    const int width = rect.width();
    const int lastRow = surface.Height() - 1;
    constexpr QRgb kOpaque = 0xFF000000u;
    for (int y = rect.top(); y <= rect.bottom(); ++y, target += scale * stride) {
        const std::uint32_t* source = surface.Row(lastRow - y) + left;
        if (scale == 1) {
            std::transform(source, source + width, target,
                           [](std::uint32_t pixel) { return pixel | kOpaque; });
        } else {
            ScaleRow(source, width, scale, kOpaque, target, stride);
        }
    }
}

void ScalePixels(const QRgb* source, qsizetype stride, int width, int height, int scale,
                 QRgb* target, qsizetype targetStride)
{
    for (int y = 0; y < height; ++y, source += stride, target += scale * targetStride) {
        ScaleRow(source, width, scale, 0, target, targetStride);
    }
}

POINTL DesktopOrigin(const QRect& rect)
{
    const QRect desktop = DesktopGeometry();
    return POINTL{rect.left() - desktop.left(),
                  desktop.top() + desktop.height() - (rect.top() + rect.height())};
}

QString MnemonicText(const std::string& text)
{
    QString result;
    for (const QChar c : QString::fromUtf8(text)) {
        if (c == QLatin1Char('&')) {
            result += QStringLiteral("&&");
        } else if (c == QLatin1Char('~')) {
            result += QLatin1Char('&');
        } else {
            result += c;
        }
    }
    return result;
}

Qt::WindowFlags TopLevelFlags(ULONG frameFlags)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (frameFlags & FCF_TITLEBAR) {
        flags |= Qt::WindowTitleHint;
    }
    if (frameFlags & FCF_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (frameFlags & FCF_MINBUTTON) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (frameFlags & FCF_MAXBUTTON) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}

namespace {

// Decodes the icon resource into a picture, or a null picture when it cannot be decoded.
QImage DecodedIconImage(ULONG id)
{
    const RESOURCE* resource = PmFindResource(RT_POINTER, id);
    assert(resource != nullptr);
    DecodedIcon icon;
    if (resource == nullptr ||
        !DecodeColorIcon(static_cast<const std::uint8_t*>(resource->data), resource->size, &icon)) {
        assert(false && "icon resource that cannot be decoded");
        return QImage();
    }
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    // A decoded icon has a positive size.
    const auto width = static_cast<std::size_t>(icon.width);
    for (int y = 0; y < icon.height; ++y) {
        const std::uint32_t* source =
            icon.pixels.data() + static_cast<std::size_t>(icon.height - 1 - y) * width;
        std::memcpy(image.scanLine(y), source, width * sizeof(std::uint32_t));
    }
    return image;
}

} // namespace

// Every top-level window and icon static shows the same few icons: each is decoded once. The
// pictures are kept rather than pixmaps, which belong to one application object.
QPixmap IconPixmap(ULONG id)
{
    static std::unordered_map<ULONG, QImage> decoded;
    auto found = decoded.find(id);
    if (found == decoded.end()) {
        found = decoded.emplace(id, DecodedIconImage(id)).first;
    }
    return QPixmap::fromImage(found->second);
}

} // namespace pm
