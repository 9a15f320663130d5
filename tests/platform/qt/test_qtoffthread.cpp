// Work done off the window's thread, its result handed back on it or dropped.
#include "qtfixture.h"

#include "qtoffthread.h"

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace {

// that arrives is dropped, and the reply is freed without running.
TEST(QtOffThreadReplies, ResultReachesTheReceiversThreadOrIsDroppedOnceItIsGone)
{
    Watchdog watchdog;
    {
        QObject receiver;
        pm::OffThreadReplies replies(&receiver);
        std::optional<std::thread::id> repliedOn;
        int result = 0;
        ASSERT_TRUE(replies.Run([] { return 42; },
                                [&](int value) {
                                    repliedOn = std::this_thread::get_id();
                                    result = value;
                                }));
        ProcessUntil([&] { return repliedOn.has_value(); });
        EXPECT_EQ(*repliedOn, std::this_thread::get_id());
        EXPECT_EQ(result, 42);
    }
    std::latch release(1);
    std::atomic<bool> freed = false;
    // Freed with the reply: by the worker when it drops the result, or else after the reply ran.
    auto token = std::shared_ptr<int>(new int(0), [&freed](const int* value) {
        delete value;
        freed = true;
    });
    bool replied = false;
    {
        QObject receiver;
        pm::OffThreadReplies replies(&receiver);
        ASSERT_TRUE(replies.Run(
            [&release] {
                release.wait();
                return 0;
            },
            [&replied, token = std::move(token)](int) { replied = *token == 0; }));
    }
    release.count_down();
    // Nothing may arrive to end a wait for events: a dropped result posts none.
    while (!freed) {
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    EXPECT_FALSE(replied);
}

} // namespace
