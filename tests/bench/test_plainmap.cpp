// The plain-loop map of the benchmarks must give the very pixels of the program's full repaint,
// or the repaint's ratio to it measures two different drawings.
#include "bench_window.h"
#include "plainmap.h"
#include "samepixels.h"

#include "headless_driver.h"
#include "hexes.h"
#include "window.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Scene {
    const char* name;
    HEXINDEX hiUnit;
    LONG iDirection;
    // Cell (c, r) takes terrain (lColumnStep * c + r) % 11.
    LONG lColumnStep;
};

// The benchmark's own scene first; the others move the unit to the corners through every facing
// and shift the terrains so that each meets other pattern phases.
constexpr Scene kScenes[] = {
    {"benchmark scene", {0, 0}, 2, 1},
    {"unit top right facing right down", {20, 28}, 0, 1},
    {"unit bottom right facing right up", {20, 0}, 1, 3},
    {"unit top left facing left up", {0, 28}, 3, 5},
    {"unit in the middle facing left down", {10, 14}, 4, 7},
    {"unit on an odd column facing down", {19, 27}, 5, 2},
};

void PrintTo(const Scene& scene, std::ostream* os)
{
    *os << scene.name;
}

class PlainMapTest : public testing::TestWithParam<Scene> {};

TEST_P(PlainMapTest, DrawsThePixelsOfTheFullRepaint)
{
    const Scene& scene = GetParam();
    const std::vector<std::uint32_t> program =
        ProgramFrame(scene.lColumnStep, scene.hiUnit, scene.iDirection);
    ASSERT_FALSE(program.empty()) << "the program's window could not be set up";

    PlainScene plain;
    ASSERT_TRUE(PlainMapPrepare(CLIENT_WIDTH, CLIENT_HEIGHT, &plain));
    // Anything but black, so that a pixel the plain drawing leaves out shows.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(CLIENT_WIDTH) * CLIENT_HEIGHT,
                                      0x123456);
    PlainMapDraw(plain, pixels.data());
    EXPECT_TRUE(SamePixels(program, pixels));
}

INSTANTIATE_TEST_SUITE_P(Scenes, PlainMapTest, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<Scene>& test) {
                             std::string name;
                             for (const char* p = test.param.name; *p != '\0'; p++) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

} // namespace
