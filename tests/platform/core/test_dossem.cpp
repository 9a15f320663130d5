// Tests of the event semaphores: a posted semaphore stays posted until reset, a wait returns at
// once when posted and times out otherwise, and a post wakes every waiter.
#include "pm/pmdos.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The tests drive event semaphores through create, post, reset, wait and close, and compare each
// return code with the one the contract demands. The fixture gives every test a fresh, unnamed
// semaphore in the reset state and closes it afterwards; tests that need a posted one, or one they
// close themselves, create a second handle. The tests with threads never rely on who runs first: a
// post or a close has the same outcome whether it comes before or during the other thread's wait.
// That is why they need no delays.
class DosSemTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(DosCreateEventSem(nullptr, &hev_, 0, FALSE), NO_ERROR); }
    void TearDown() override { DosCloseEventSem(hev_); }

    HEV hev_ = NULLHANDLE;
    Watchdog watchdog_;
};

TEST_F(DosSemTest, ResetSemaphoreTimesOut)
{
    EXPECT_EQ(DosWaitEventSem(hev_, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(DosWaitEventSem(hev_, 20), ERROR_TIMEOUT);
}

// A successful wait must not use up the post. The timeout list therefore waits four times on one
// posting, twice without a time limit, and the reset still reports a single post, the one made by
// creating the semaphore posted.
TEST_F(DosSemTest, PostedSemaphoreStaysPostedUntilReset)
{
    HEV hev = NULLHANDLE;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, TRUE), NO_ERROR);
    EXPECT_NE(hev, hev_);
    for (ULONG ulTimeout : {SEM_IMMEDIATE_RETURN, 20u, SEM_INDEFINITE_WAIT, SEM_INDEFINITE_WAIT}) {
        SCOPED_TRACE(ulTimeout);
        EXPECT_EQ(DosWaitEventSem(hev, ulTimeout), NO_ERROR);
    }
    ULONG cPosts = 0;
    EXPECT_EQ(DosResetEventSem(hev, &cPosts), NO_ERROR);
    EXPECT_EQ(cPosts, 1u);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

// A post that answers ERROR_ALREADY_POSTED is still counted, so one accepted and two repeated
// posts give 3. The reset sets the count back to zero, and a second reset reports 0 along with its
// error.
TEST_F(DosSemTest, PostsCountUntilReset)
{
    EXPECT_EQ(DosPostEventSem(hev_), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(hev_), ERROR_ALREADY_POSTED);
    EXPECT_EQ(DosPostEventSem(hev_), ERROR_ALREADY_POSTED);
    EXPECT_EQ(DosWaitEventSem(hev_, SEM_IMMEDIATE_RETURN), NO_ERROR);
    ULONG cPosts = 0;
    EXPECT_EQ(DosResetEventSem(hev_, &cPosts), NO_ERROR);
    EXPECT_EQ(cPosts, 3u);
    EXPECT_EQ(DosResetEventSem(hev_, &cPosts), ERROR_ALREADY_RESET);
    EXPECT_EQ(cPosts, 0u);
    EXPECT_EQ(DosWaitEventSem(hev_, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(DosPostEventSem(hev_), NO_ERROR);
}

TEST_F(DosSemTest, PostWakesEveryWaiter)
{
    constexpr int kWaiters = 6;
    std::atomic<int> cStarted = 0;
    std::vector<APIRET> results(kWaiters, ERROR_TIMEOUT);
    std::vector<std::thread> waiters;
    waiters.reserve(kWaiters);
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([this, i, &cStarted, &results] {
            // The count goes up just before the wait, so a waiter may not be blocking yet when the
            // post comes. It still returns, because the semaphore stays posted.
            ++cStarted;
            results[static_cast<std::size_t>(i)] = DosWaitEventSem(hev_, SEM_INDEFINITE_WAIT);
        });
    }
    while (cStarted < kWaiters) {
        std::this_thread::yield();
    }
    EXPECT_EQ(DosPostEventSem(hev_), NO_ERROR);
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(results, std::vector<APIRET>(kWaiters, NO_ERROR));
}

TEST_F(DosSemTest, TimedWaitEndsWithAPostFromAnotherThread)
{
    APIRET rc = ERROR_TIMEOUT;
    std::thread waiter([this, &rc] { rc = DosWaitEventSem(hev_, 600000); });
    EXPECT_EQ(DosPostEventSem(hev_), NO_ERROR);
    waiter.join();
    EXPECT_EQ(rc, NO_ERROR);
}

// If the close wins the race, the waiter starts on a handle that is already unknown and gets the
// same ERROR_INVALID_HANDLE.
TEST_F(DosSemTest, CloseEndsTheWaitsOnIt)
{
    HEV hev = NULLHANDLE;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    APIRET rc = NO_ERROR;
    std::thread waiter([hev, &rc] { rc = DosWaitEventSem(hev, SEM_INDEFINITE_WAIT); });
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
    waiter.join();
    EXPECT_EQ(rc, ERROR_INVALID_HANDLE);
}

TEST_F(DosSemTest, UnknownHandlesAndBadArgumentsAreRefused)
{
    HEV hevClosed = NULLHANDLE;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hevClosed, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCloseEventSem(hevClosed), NO_ERROR);
    for (HEV hev : {NULLHANDLE, hevClosed, HEV{0xDEADBEEF}}) {
        SCOPED_TRACE(hev);
        ULONG cPosts = 0;
        EXPECT_EQ(DosPostEventSem(hev), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosResetEventSem(hev, &cPosts), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosCloseEventSem(hev), ERROR_INVALID_HANDLE);
    }
    HEV hev = NULLHANDLE;
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\NAMED", &hev, 0, FALSE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, FALSE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateEventSem(nullptr, &hev, 1, FALSE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosResetEventSem(hev_, nullptr), ERROR_INVALID_PARAMETER);
}

} // namespace
