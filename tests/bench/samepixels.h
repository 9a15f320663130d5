// Frames of the program's repaint and of a baseline, and their comparison pixel for pixel, for the
// tests that keep the benchmarks' baselines drawing what the program draws.
#pragma once

#include "bench_window.h"

#include "headless_driver.h"
#include "hexes.h"
#include "window.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The program's full repaint of the map with cell (c, r) on terrain (lColumnStep * c + r) % 11 and
// the unit on hiUnit facing iDirection; empty when the window could not be set up.
inline std::vector<std::uint32_t> ProgramFrame(LONG lColumnStep, HEXINDEX hiUnit, LONG iDirection)
{
    if (!BenchProgramWindow()) {
        return {};
    }
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            amap[c][r].iTerrain = (lColumnStep * c + r) % TERRAIN_COUNT;
        }
    }
    zorv.hi = hiUnit;
    zorv.iDirection = iDirection;
    HexDrawMap(hwndClient);
    return pm::headless::Snapshot(hwndClient);
}

// Success when every pixel agrees in the bits of mask; otherwise the count of differing pixels
// and the first of them.
inline testing::AssertionResult SamePixels(const std::vector<std::uint32_t>& program,
                                           const std::vector<std::uint32_t>& other,
                                           std::uint32_t mask = 0xFFFFFFFF)
{
    if (program.size() != other.size()) {
        return testing::AssertionFailure()
               << "sizes differ: " << program.size() << " and " << other.size();
    }
    std::size_t cDiffer = 0;
    std::size_t iFirst = 0;
    for (std::size_t i = 0; i < program.size(); i++) {
        if ((program[i] & mask) != (other[i] & mask)) {
            iFirst = cDiffer == 0 ? i : iFirst;
            cDiffer++;
        }
    }
    if (cDiffer == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << cDiffer << " pixels differ, the first at (" << iFirst % CLIENT_WIDTH << ", "
           << iFirst / CLIENT_WIDTH << "): program " << std::hex << program[iFirst] << ", other "
           << other[iFirst];
}
