// The other baselines of the benchmarks, pixman's composites and the first plain loops, must
// give the very pixels of the program's full repaint too, or the ratios to them measure
// different drawings.
#include "bench_window.h"
#include "pixmanmap.h"
#include "plainmap.h"
#include "samepixels.h"

#include "headless_driver.h"
#include "hexes.h"
#include "window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Pixman may set the byte above the colour: only the low 24 bits are compared.
constexpr std::uint32_t RGB = 0xFFFFFF;

struct Scene {
    HEXINDEX hiUnit;
    LONG iDirection;
    // Cell (c, r) takes terrain (lColumnStep * c + r) % 11.
    LONG lColumnStep;
};

class BaselineTest : public testing::TestWithParam<Scene> {
  protected:
    void SetUp() override
    {
        const Scene& scene = GetParam();
        program_ = ProgramFrame(scene.lColumnStep, scene.hiUnit, scene.iDirection);
        ASSERT_FALSE(program_.empty()) << "the program's window could not be set up";
    }

    // Anything but black, so that a pixel a drawing leaves out shows.
    static std::vector<std::uint32_t> Unpainted()
    {
        return std::vector<std::uint32_t>(static_cast<std::size_t>(CLIENT_WIDTH) * CLIENT_HEIGHT,
                                          0x123456);
    }

    std::vector<std::uint32_t> program_;
};

TEST_P(BaselineTest, PixmanDrawsThePixelsOfTheFullRepaint)
{
    std::vector<std::uint32_t> pixels = Unpainted();
    PixmanScene scene;
    ASSERT_TRUE(PixmanMapPrepare(CLIENT_WIDTH, CLIENT_HEIGHT, pixels.data(), &scene));
    PixmanMapDraw(scene);
    EXPECT_TRUE(SamePixels(program_, pixels, RGB));
}

TEST_P(BaselineTest, IndexedPlainLoopsDrawThePixelsOfTheFullRepaint)
{
    std::vector<std::uint32_t> pixels = Unpainted();
    PlainScene scene;
    ASSERT_TRUE(PlainMapPrepare(CLIENT_WIDTH, CLIENT_HEIGHT, &scene));
    PlainMapDrawIndexed(scene, pixels.data());
    EXPECT_TRUE(SamePixels(program_, pixels, RGB));
}

// The benchmark's own scene, then the unit in two corners on other facings with the terrains
// shifted so that each meets other pattern phases.
INSTANTIATE_TEST_SUITE_P(Scenes, BaselineTest,
                         testing::Values(Scene{{0, 0}, 2, 1}, Scene{{20, 28}, 0, 3},
                                         Scene{{19, 27}, 5, 7}));

} // namespace
