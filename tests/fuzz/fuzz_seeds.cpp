// Writes the fuzzers' seed corpora: map files that are valid, one byte short, one byte long and
// out of range (written by the program's own map writer), and one bitmap and the icon exactly
// as they are bound into the program. Usage: fuzz_seeds CORPUS-DIR (creates map/ and bitmap/).
#include "files.h"

#include "pm.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Returns false, after saying why, when the file cannot be written whole.
bool WriteSeed(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// A map file whose cells hold every terrain, whose heights are all different and whose
// non-cell records hold values that no cell could: all of it must pass through a load.
Bytes ValidMap()
{
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            const bool cell = (c + r) % 2 == 0;
            amap[c][r].iTerrain = cell ? (3 * c + r) % TERRAIN_COUNT : -1 - c * MAP_HALFROWS - r;
            amap[c][r].iHeight = (c - 10) * 1000 + r;
        }
    }
    Bytes bytes(MAP_FILE_SIZE);
    MapToBytes(bytes.data());
    return bytes;
}

// The bytes of a picture resource, or nothing when it is missing.
Bytes Picture(ULONG type, ULONG id)
{
    const RESOURCE* res = PmFindResource(type, id);
    if (res == nullptr) {
        std::fprintf(stderr, "fuzz_seeds: resource %u of type %u is missing\n", id, type);
        return {};
    }
    const BYTE* data = static_cast<const BYTE*>(res->data);
    return Bytes(data, data + res->size);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS-DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir / "map", error);
    std::filesystem::create_directories(dir / "bitmap", error);

    const Bytes valid = ValidMap();
    Bytes shortMap(valid.begin(), valid.end() - 1);
    Bytes longMap = valid;
    longMap.push_back(0);
    // The last cell, (20, 28), is the last record the reader checks.
    Bytes outOfRange = valid;
    outOfRange[MAP_FILE_SIZE - 8] = static_cast<BYTE>(TERRAIN_COUNT);

    const Bytes bitmap = Picture(RT_BITMAP, 100);
    const Bytes icon = Picture(RT_POINTER, 1);
    if (bitmap.empty() || icon.empty()) {
        return 1;
    }
    const bool written = WriteSeed(dir / "map" / "valid.map", valid) &&
                         WriteSeed(dir / "map" / "short.map", shortMap) &&
                         WriteSeed(dir / "map" / "long.map", longMap) &&
                         WriteSeed(dir / "map" / "out-of-range.map", outOfRange) &&
                         WriteSeed(dir / "bitmap" / "bitmap-100.bin", bitmap) &&
                         WriteSeed(dir / "bitmap" / "icon-1.bin", icon);
    return written ? 0 : 1;
}
