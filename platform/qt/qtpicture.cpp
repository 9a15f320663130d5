// The Qt host's pictures: pixels written as a PNG file's bytes by Qt's image writer.
#include "qthost.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

namespace pm {

std::vector<std::uint8_t> QtHost::EncodePicture(const std::vector<std::uint32_t>& pixels,
                                                LONG width, LONG height)
{
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return {};
    }
    const QImage image(reinterpret_cast<const uchar*>(pixels.data()), width, height,
                       qsizetype{width} * qsizetype{sizeof(std::uint32_t)}, QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        return {};
    }
    return {bytes.cbegin(), bytes.cend()};
}

} // namespace pm
