// Damage coalesced into at most one presentation a frame.
#include "qtfixture.h"

#include "qtdamage.h"

#include <tuple>
#include <utility>
#include <vector>

namespace {

// Damage that comes before the GUI thread hands it over is joined into one rectangle per
// client; damage of other clients is handed over beside it.
TEST_F(QtHostTest, DamageIsHandedOverAsOneRectanglePerClient)
{
    pm::DamageQueue queue;
    std::vector<std::pair<HWND, RECTL>> presented;
    queue.Start([&presented](HWND hwnd, const RECTL& rcl) { presented.emplace_back(hwnd, rcl); });
    queue.Add(1, RECTL{0, 0, 1, 1});
    queue.Add(2, RECTL{5, 5, 6, 6});
    queue.Add(1, RECTL{3, 3, 4, 4});
    queue.Add(1, RECTL{2, 2, 2, 9});
    ProcessUntil([&presented] { return presented.size() == 2; });
    for (const auto& [hwnd, rcl] : presented) {
        const auto expected = hwnd == 1 ? std::make_tuple(0, 0, 4, 4) : std::make_tuple(5, 5, 6, 6);
        EXPECT_EQ(std::tie(rcl.xLeft, rcl.yBottom, rcl.xRight, rcl.yTop), expected) << hwnd;
    }
    queue.Stop();
}

} // namespace
