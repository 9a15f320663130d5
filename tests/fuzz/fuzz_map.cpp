// Fuzz target for the map-file reader: whatever the bytes, MapFromBytes either takes them as a
// whole valid map, record for record as the bytes say, or leaves the grid exactly as it was.
// A violation aborts, so the fuzzer keeps the input that showed it.
#include "files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Grid = MAP[MAP_COLUMNS][MAP_HALFROWS];

[[noreturn]] void Violation(const char* what)
{
    std::fprintf(stderr, "MapFromBytes: %s\n", what);
    std::abort();
}

// The little-endian signed 32-bit number at p.
LONG ReadLong(const std::uint8_t* p)
{
    const std::uint32_t u =
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<LONG>(u);
}

// Decodes the bytes into grid the way a map file is laid out: 8-byte records of terrain and
// height, column after column. Returns whether they are a valid map: exactly one file long,
// every cell (column and half-row of equal parity) holding a terrain index 0..10.
bool DecodeMapFile(const std::uint8_t* data, std::size_t size, Grid& grid)
{
    if (size != MAP_FILE_SIZE) {
        return false;
    }
    bool valid = true;
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            const std::uint8_t* record = data + static_cast<std::size_t>(c * MAP_HALFROWS + r) * 8;
            grid[c][r] = {ReadLong(record), ReadLong(record + 4)};
            const bool cell = (c + r) % 2 == 0;
            if (cell && (grid[c][r].iTerrain < 0 || grid[c][r].iTerrain >= TERRAIN_COUNT)) {
                valid = false;
            }
        }
    }
    return valid;
}

// Fills amap with a different value in every field, none of them a terrain index, so that a
// reader that wrote any part of a refused file would be seen.
void FillSentinelGrid()
{
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            amap[c][r] = {0x5A000000 | c << 8 | r, ~(c << 8 | r)};
        }
    }
}

} // namespace

// Runs the reader on one input and checks its promise; returns 0 (the input is worth keeping).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ULONG cb = static_cast<ULONG>(size);
    if (cb != size) {
        return 0;
    }
    FillSentinelGrid();
    Grid before;
    std::memcpy(before, amap, sizeof before);
    Grid decoded;
    const bool valid = DecodeMapFile(data, size, decoded);

    const BOOL taken = MapFromBytes(data, cb);

    if (taken != TRUE && taken != FALSE) {
        Violation("returned neither TRUE nor FALSE");
    }
    if (valid && !taken) {
        Violation("refused a valid map");
    }
    if (!valid && taken) {
        Violation("took an input that is no valid map");
    }
    if (valid && std::memcmp(amap, decoded, sizeof decoded) != 0) {
        Violation("took a valid map but the grid differs from its bytes");
    }
    if (!valid && std::memcmp(amap, before, sizeof before) != 0) {
        Violation("refused an input but changed the grid");
    }
    return 0;
}
