// Damage coalesced into at most one presentation a frame.
#include "qtfixture.h"

#include "qtdamage.h"

#include <tuple>
#include <utility>
#include <vector>

namespace {

// Damage that is on the display already is handed over all the same, later; damage that is not
// joins it and is handed over with it, as one rectangle per client.
TEST_F(QtHostTest, DamageOnTheDisplayAlreadyIsHandedOverWithWhatIsNot)
{
    pm::DamageQueue queue;
    std::vector<std::pair<HWND, RECTL>> presented;
    queue.Start([&presented](HWND hwnd, const RECTL& rcl) { presented.emplace_back(hwnd, rcl); });
    queue.Add(1, RECTL{0, 0, 2, 2}, true);
    queue.Add(2, RECTL{5, 5, 6, 6}, true);
    ProcessUntil([&presented] { return presented.size() == 2; });

    presented.clear();
    queue.Add(1, RECTL{0, 0, 1, 1}, true);
    queue.Add(1, RECTL{3, 3, 4, 4}, false);
    ProcessUntil([&presented] { return !presented.empty(); });
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].first, HWND{1});
    const RECTL& rcl = presented[0].second;
    EXPECT_EQ(std::tie(rcl.xLeft, rcl.yBottom, rcl.xRight, rcl.yTop), std::make_tuple(0, 0, 4, 4));
    queue.Stop();
}

} // namespace
