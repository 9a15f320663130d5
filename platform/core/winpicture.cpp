// A client window's pixels as a picture file's bytes: the surface, each pixel a square block of
// the scale asked for, encoded by the host.
#include "winstate.h"

#include <mutex>
#include <vector>

using pm::win::Find;
using pm::win::Window;

namespace {

// The bytes of the last picture, held for the caller until the next one.
std::vector<std::uint8_t> picture;

} // namespace

ULONG WinQueryWindowPicture(HWND hwnd, LONG lScale, const BYTE** ppb)
{
    *ppb = nullptr;
    picture.clear();
    const Window* window = Find(hwnd);
    if (!window || !window->surface || lScale < 1 || lScale > MAX_PICTURE_SCALE) {
        return 0;
    }
    const std::shared_ptr<pm::Surface> surface = window->surface;
    std::vector<std::uint32_t> pixels;
    LONG width = 0;
    LONG height = 0;
    {
        // Drawing threads draw under this lock; the picture is of one moment, with the work a
        // drawing call held back drawn.
        pm::HandleTable& table = pm::Handles();
        const pm::HandleTable::Guard guard = table.Lock();
        table.FinishPending(guard);
        width = surface->Width() * lScale;
        height = surface->Height() * lScale;
        pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // The picture's rows run from the top, the surface's from the bottom.
        for (int y = surface->Height() - 1; y >= 0; --y) {
            const std::uint32_t* row = surface->Row(y);
            const std::size_t first = pixels.size();
            for (int x = 0; x < surface->Width(); ++x) {
                pixels.insert(pixels.end(), static_cast<std::size_t>(lScale), row[x]);
            }
            for (LONG copy = 1; copy < lScale; ++copy) {
                pixels.insert(pixels.end(), pixels.begin() + static_cast<std::ptrdiff_t>(first),
                              pixels.begin() + static_cast<std::ptrdiff_t>(
                                                   first + static_cast<std::size_t>(width)));
            }
        }
    }
    picture = pm::ActiveHost().EncodePicture(pixels, width, height);
    *ppb = picture.empty() ? nullptr : picture.data();
    return static_cast<ULONG>(picture.size());
}
