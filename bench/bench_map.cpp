// Map repaint benchmarks: the program's full repaint on the headless host beside the same map
// drawn by plain loops into a buffer of the same size (and by the first, slower plain loops),
// composited with pixman, and painted with QPainter into a QImage, the way a Qt program would
// draw it; the program's clear of the client beside a memset of the same pixels.
#include "allocations.h"
#include "bench_window.h"
#include "pixmanmap.h"
#include "plainmap.h"

#include "dialog.h"
#include "hexes.h"
#include "window.h"

#include "bmpformat.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr int BOX_WIDTH = 29;
constexpr int BOX_HEIGHT = 25;
// Terrains 7..10 are the buildings, drawn from pictures 200..203.
constexpr ULONG FIRST_BUILDING = 7;

// Qt's nearest brush for the terrain table's fill patterns.
Qt::BrushStyle QtBrushStyle(BYTE bPattern)
{
    switch (bPattern) {
    case PATSYM_DENSE3:
        return Qt::Dense3Pattern;
    case PATSYM_DENSE5:
        return Qt::Dense5Pattern;
    case PATSYM_DENSE6:
        return Qt::Dense6Pattern;
    case PATSYM_DIAG4:
        return Qt::FDiagPattern; // lines falling to the right
    default:
        return Qt::SolidPattern;
    }
}

// Picture id with its alpha taken from the hex mask (opaque where the mask is black), top row
// first as Qt keeps images; a null image when either resource cannot be read.
QImage MaskedImage(ULONG id)
{
    const std::optional<pm::DecodedBitmap> pic = DecodePicture(id);
    const std::optional<pm::DecodedBitmap> mask = DecodePicture(IDB_HEXMASK);
    if (!pic || !mask) {
        return QImage();
    }
    QImage image(BOX_WIDTH, BOX_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    for (int by = 0; by < BOX_HEIGHT; by++) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(BOX_HEIGHT - 1 - by));
        for (int bx = 0; bx < BOX_WIDTH; bx++) {
            const std::size_t i =
                static_cast<std::size_t>(by) * BOX_WIDTH + static_cast<std::size_t>(bx);
            row[bx] = mask->pixels[i] == 0 ? 0xFF000000u | pic->pixels[i] : 0u;
        }
    }
    return image;
}

// The pictures a Qt program would load once: one per building terrain and one per facing.
struct QtPictures {
    std::array<QImage, TERRAIN_COUNT> terrain;
    std::array<QImage, 6> unit;
};

// Returns false when a picture is missing.
bool LoadQtPictures(QtPictures* pics)
{
    for (std::size_t t = 0; t < pics->terrain.size(); t++) {
        if (ater[t].hbm == NULLHANDLE) {
            continue;
        }
        pics->terrain[t] = MaskedImage(IDB_LIGHT_BUILDING + static_cast<ULONG>(t) - FIRST_BUILDING);
        if (pics->terrain[t].isNull()) {
            return false;
        }
    }
    for (ULONG i = 0; i < pics->unit.size(); i++) {
        pics->unit[i] = MaskedImage(IDB_ZORV + i);
        if (pics->unit[i].isNull()) {
            return false;
        }
    }
    return true;
}

// The Qt row of window row y (the window's rows count from the bottom).
int QtRow(LONG y)
{
    return CLIENT_HEIGHT - 1 - y;
}

// Where a cell's picture box goes in Qt's coordinates: its top left corner.
QPoint QtBoxCorner(HEXINDEX hi)
{
    const POINTL ptl = HexCoord(hi);
    return QPoint(ptl.x - 7, QtRow(ptl.y + BOX_HEIGHT - 1));
}

// Paints the whole map and the unit into image: black ground, each cell a patterned polygon
// over the white background or its masked picture, then the unit.
void QtPaintMap(QImage& image, const QtPictures& pics)
{
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::black);
    painter.setPen(Qt::NoPen);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QBrush(Qt::white));
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            const HEXINDEX hi{c, r};
            const LONG iTerrain = amap[c][r].iTerrain;
            const TERRAIN& ter = ater[iTerrain];
            if (ter.hbm != NULLHANDLE) {
                painter.drawImage(QtBoxCorner(hi),
                                  pics.terrain[static_cast<std::size_t>(iTerrain)]);
                continue;
            }
            const POINTL ptl = HexCoord(hi);
            QPolygon polygon;
            for (const POINTL& ptlVertex : aptlHex) {
                polygon << QPoint(ptl.x + ptlVertex.x, QtRow(ptl.y + ptlVertex.y));
            }
            painter.setBrush(
                QBrush(QColor(kIndexColors.at(ter.bColor)), QtBrushStyle(ter.bPattern)));
            painter.drawPolygon(polygon);
        }
    }
    painter.drawImage(QtBoxCorner(zorv.hi), pics.unit[static_cast<std::size_t>(zorv.iDirection)]);
}

void BM_Clear(benchmark::State& state)
{
    if (!BenchProgramWindow()) {
        state.SkipWithError("the program's window could not be set up");
        return;
    }
    HPS hps = WinGetPS(hwndClient);
    RECTL rcl{0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
    const AllocationMeter meter;
    for ([[maybe_unused]] auto _ : state) {
        WinFillRect(hps, &rcl, CLR_BLACK);
    }
    meter.Report(state);
    WinReleasePS(hps);
}
BENCHMARK(BM_Clear)->Unit(benchmark::kMicrosecond);

void BM_Memset(benchmark::State& state)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(CLIENT_WIDTH) * CLIENT_HEIGHT);
    const AllocationMeter meter;
    for ([[maybe_unused]] auto _ : state) {
        std::memset(pixels.data(), 0, pixels.size() * sizeof pixels[0]);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    meter.Report(state);
}
BENCHMARK(BM_Memset)->Unit(benchmark::kMicrosecond);

void BM_HexDrawMap(benchmark::State& state)
{
    if (!BenchProgramWindow()) {
        state.SkipWithError("the program's window could not be set up");
        return;
    }
    const AllocationMeter meter;
    for ([[maybe_unused]] auto _ : state) {
        HexDrawMap(hwndClient);
    }
    meter.Report(state);
}
BENCHMARK(BM_HexDrawMap)->Unit(benchmark::kMicrosecond);

// Draws the plain scene with draw into a buffer of the client's size on every iteration.
void RunPlainMap(benchmark::State& state, void (*draw)(const PlainScene&, std::uint32_t*))
{
    PlainScene scene;
    if (!BenchProgramWindow() || !PlainMapPrepare(CLIENT_WIDTH, CLIENT_HEIGHT, &scene)) {
        state.SkipWithError("the program's window or the plain scene could not be set up");
        return;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(CLIENT_WIDTH) * CLIENT_HEIGHT);
    const AllocationMeter meter;
    for ([[maybe_unused]] auto _ : state) {
        draw(scene, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    meter.Report(state);
}

void BM_PlainMap(benchmark::State& state)
{
    RunPlainMap(state, PlainMapDraw);
}
BENCHMARK(BM_PlainMap)->Unit(benchmark::kMicrosecond);

void BM_PlainMapIndexed(benchmark::State& state)
{
    RunPlainMap(state, PlainMapDrawIndexed);
}
BENCHMARK(BM_PlainMapIndexed)->Unit(benchmark::kMicrosecond);

void BM_PixmanMap(benchmark::State& state)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(CLIENT_WIDTH) * CLIENT_HEIGHT);
    PixmanScene scene;
    if (!BenchProgramWindow() ||
        !PixmanMapPrepare(CLIENT_WIDTH, CLIENT_HEIGHT, pixels.data(), &scene)) {
        state.SkipWithError("the program's window or the pixman scene could not be set up");
        return;
    }
    const AllocationMeter meter;
    for ([[maybe_unused]] auto _ : state) {
        PixmanMapDraw(scene);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    meter.Report(state);
}
BENCHMARK(BM_PixmanMap)->Unit(benchmark::kMicrosecond);

void BM_QtPainterMap(benchmark::State& state)
{
    QtPictures pics;
    if (!BenchProgramWindow() || !LoadQtPictures(&pics)) {
        state.SkipWithError("the program's window or its pictures could not be set up");
        return;
    }
    QImage image(CLIENT_WIDTH, CLIENT_HEIGHT, QImage::Format_RGB32);
    const AllocationMeter meter;
    for ([[maybe_unused]] auto _ : state) {
        QtPaintMap(image, pics);
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
    meter.Report(state);
}
BENCHMARK(BM_QtPainterMap)->Unit(benchmark::kMicrosecond);

} // namespace
