// Tests of threads, their waits and the process exit: a thread runs with its argument and a
// big enough stack, is waited for once, and DosExit ends a thread or the process at once.
#include "dosthread.h"
#include "pm/pmdos.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <pthread.h>

namespace {

// A gate that thread functions wait at until the test opens it.
class Gate {
  public:
    // The flag changes under the mutex, so a thread that has just found the gate shut cannot miss
    // the notification before it sleeps. The notification itself comes after the lock is released,
    // so woken threads don't run straight into it.
    void Open()
    {
        {
            std::lock_guard lock(mutex_);
            fOpen_ = true;
        }
        cv_.notify_all();
    }
    // Shuts the gate again for the next test, since one gate serves the whole program. Threads
    // that have already passed are not affected.
    void Close()
    {
        std::lock_guard lock(mutex_);
        fOpen_ = false;
    }
    // Waits on the flag and not on the notification alone, so a thread that arrives after Open()
    // goes straight through and a spurious wakeup sends it back to sleep.
    void Pass()
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return fOpen_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool fOpen_ = false;
};

// Thread functions receive nothing but a ULONG, so they share these globals with the tests. A test
// resets the value it is about to check where an earlier one could pass for a result.
Gate gate;
std::atomic<ULONG> ulSeen{0};
std::atomic<std::size_t> cbStackSeen{0};
std::atomic<int> iReached{0};

void StoreParam(ULONG ulParam)
{
    ulSeen = ulParam;
}

void WaitAtGate(ULONG)
{
    gate.Pass();
}

// Asks the running thread for its real stack size. If the query fails, 0 is stored, which is below
// every expected size and fails the test.
void StoreStackSize(ULONG)
{
    pthread_attr_t attr;
    std::size_t cb = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &cb);
        pthread_attr_destroy(&attr);
    }
    cbStackSeen = cb;
}

// Leaves 1 behind when DosExit ends the thread inside the call; a DosExit that returned would go
// on to store 2.
void ExitHalfway(ULONG)
{
    iReached = 1;
    DosExit(EXIT_THREAD, 0);
    iReached = 2;
}

void Quit(ULONG) {}

// Runs until the process ends, touching nothing that exit handlers destroy.
void SleepForever(ULONG)
{
    for (;;) {
        DosSleep(1000);
    }
}

// Waits for the thread with DCWW_NOWAIT until it reports an end; returns the last result.
APIRET PollUntilEnded(TID tid)
{
    // The deadline turns a thread that never ends into a failed comparison: after 30 seconds the
    // caller gets ERROR_THREAD_NOT_TERMINATED. The short sleep between polls leaves the processor
    // to the thread being watched.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    APIRET rc = ERROR_THREAD_NOT_TERMINATED;
    while (rc == ERROR_THREAD_NOT_TERMINATED && std::chrono::steady_clock::now() < deadline) {
        rc = DosWaitThread(&tid, DCWW_NOWAIT);
        if (rc == ERROR_THREAD_NOT_TERMINATED) {
            DosSleep(1);
        }
    }
    return rc;
}

class DosThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { gate.Close(); }
    // A failed test must not leave threads at the gate for the next one.
    void TearDown() override { gate.Open(); }

    Watchdog watchdog_;
};

// The first successful wait uses up the thread id. Later waits, blocking or not, find it unknown.
TEST_F(DosThreadTest, ThreadRunsWithItsArgumentAndIsWaitedForOnce)
{
    TID tid = NULLHANDLE;
    ASSERT_EQ(DosCreateThread(&tid, StoreParam, 0xC0FFEE, CREATE_READY | STACK_SPARSE, 4096),
              NO_ERROR);
    EXPECT_NE(tid, NULLHANDLE);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(ulSeen, 0xC0FFEEu);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_NOWAIT), ERROR_INVALID_THREADID);
}

TEST_F(DosThreadTest, NoWaitTellsWhetherTheThreadHasEnded)
{
    TID tid = NULLHANDLE;
    ASSERT_EQ(DosCreateThread(&tid, WaitAtGate, 0, CREATE_READY, 4096), NO_ERROR);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    gate.Open();
    // A poll that reports the end counts as the one wait for this thread, so the blocking wait
    // after it is refused.
    EXPECT_EQ(PollUntilEnded(tid), NO_ERROR);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), ERROR_INVALID_THREADID);
}

TEST_F(DosThreadTest, WaitReturnsWhenTheThreadEnds)
{
    TID tid = NULLHANDLE;
    ASSERT_EQ(DosCreateThread(&tid, WaitAtGate, 0, CREATE_READY, 4096), NO_ERROR);
    std::atomic<APIRET> rc = ERROR_THREAD_NOT_TERMINATED;
    std::thread waiter([&rc, tid]() mutable { rc = DosWaitThread(&tid, DCWW_WAIT); });
    // The gate is still shut, so the thread cannot have ended and the waiter cannot have stored a
    // result, whether or not it has begun to wait. The result is atomic because it is read here
    // while the waiter is alive.
    EXPECT_EQ(rc, ERROR_THREAD_NOT_TERMINATED);
    gate.Open();
    waiter.join();
    EXPECT_EQ(rc, NO_ERROR);
}

// Which waiter wins is left open. NO_ERROR is the smaller code, so the minimum and maximum of the
// two results check the pair in either order: one success and one ERROR_INVALID_THREADID.
TEST_F(DosThreadTest, OfTwoWaitersOneGetsTheThread)
{
    TID tid = NULLHANDLE;
    ASSERT_EQ(DosCreateThread(&tid, WaitAtGate, 0, CREATE_READY, 4096), NO_ERROR);
    APIRET rc1 = 0;
    APIRET rc2 = 0;
    std::thread waiter1([&rc1, tid]() mutable { rc1 = DosWaitThread(&tid, DCWW_WAIT); });
    std::thread waiter2([&rc2, tid]() mutable { rc2 = DosWaitThread(&tid, DCWW_WAIT); });
    gate.Open();
    waiter1.join();
    waiter2.join();
    EXPECT_EQ(std::min(rc1, rc2), NO_ERROR);
    EXPECT_EQ(std::max(rc1, rc2), ERROR_INVALID_THREADID);
}

TEST_F(DosThreadTest, StackIsAtLeastWhatIsAskedAndNeverSmall)
{
    constexpr std::size_t kMinimum = std::size_t{256} * 1024;
    // Requests of 0 and 4096 bytes must both be raised to the 256 KiB minimum. The request of 1
    // MiB plus one byte is no multiple of a page, so a size rounded down would fall short of it.
    for (ULONG cbAsked : {0u, 4096u, 1024u * 1024u + 1u, 16u * 1024u * 1024u}) {
        SCOPED_TRACE(cbAsked);
        cbStackSeen = 0;
        TID tid = NULLHANDLE;
        ASSERT_EQ(DosCreateThread(&tid, StoreStackSize, 0, CREATE_READY, cbAsked), NO_ERROR);
        ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
        EXPECT_GE(cbStackSeen, std::max<std::size_t>(cbAsked, kMinimum));
    }
}

TEST_F(DosThreadTest, ExitThreadEndsOnlyTheCallingThread)
{
    iReached = 0;
    TID tid = NULLHANDLE;
    ASSERT_EQ(DosCreateThread(&tid, ExitHalfway, 0, CREATE_READY, 4096), NO_ERROR);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(iReached, 1);
}

TEST_F(DosThreadTest, BadArgumentsAreRefused)
{
    TID tid = NULLHANDLE;
    EXPECT_EQ(DosCreateThread(nullptr, Quit, 0, CREATE_READY, 4096), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateThread(&tid, nullptr, 0, CREATE_READY, 4096), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateThread(&tid, Quit, 0, 1, 4096), ERROR_INVALID_PARAMETER);
    // A refused creation leaves the caller's id as it was.
    EXPECT_EQ(tid, NULLHANDLE);
    EXPECT_EQ(DosWaitThread(nullptr, DCWW_WAIT), ERROR_INVALID_PARAMETER);
    for (TID unknown : {NULLHANDLE, TID{0xDEADBEEF}}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(DosWaitThread(&unknown, DCWW_WAIT), ERROR_INVALID_THREADID);
        EXPECT_EQ(DosWaitThread(&unknown, DCWW_NOWAIT), ERROR_INVALID_THREADID);
    }
    ASSERT_EQ(DosCreateThread(&tid, Quit, 0, CREATE_READY, 4096), NO_ERROR);
    // The refused option must not use up the thread, or the proper wait on the next line would
    // fail.
    EXPECT_EQ(DosWaitThread(&tid, 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
}

// A sleep lasts at least as long as asked (a lower bound only: how much longer is the
// scheduler's business); 0 gives up the time slice and returns.
TEST_F(DosThreadTest, DosSleepLastsAtLeastTheTimeAsked)
{
    EXPECT_EQ(DosSleep(0), NO_ERROR);
    for (const ULONG msec : {1u, 25u}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(DosSleep(msec), NO_ERROR);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(msec))
            << msec << " ms";
    }
}

// Calls of the function set before blocking, on the test's thread and on the others.
std::atomic<int> cBeforeBlockHere{0};
std::atomic<int> cBeforeBlockElsewhere{0};
std::thread::id idTestThread;

// Sorts each call by the thread it runs on. The test stores its own id before it installs this
// function and starts any thread, so the comparison never sees a stale id.
void CountBeforeBlock()
{
    ++(std::this_thread::get_id() == idTestThread ? cBeforeBlockHere : cBeforeBlockElsewhere);
}

// The function set runs on the thread that is about to block, and only then: not for a wait
// that returns at once. It runs when a thread ends, also through DosExit(EXIT_THREAD).
TEST_F(DosThreadTest, BeforeBlockRunsWhereAThreadMayBlockAndWhenItEnds)
{
    idTestThread = std::this_thread::get_id();
    HEV hev = NULLHANDLE;
    // The semaphore is created posted, so the wait with a timeout returns without delay and still
    // counts as one that may block. Only SEM_IMMEDIATE_RETURN skips the function.
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, TRUE), NO_ERROR);
    pm::dos::SetBeforeBlock(CountBeforeBlock);
    struct Case {
        const char* name;
        std::function<void()> call;
        int cHere;
        int cElsewhere;
    };
    const Case cases[] = {
        {"DosSleep", [] { DosSleep(1); }, 1, 0},
        {"DosWaitEventSem with a timeout", [hev] { DosWaitEventSem(hev, 5); }, 1, 0},
        {"DosWaitEventSem without waiting", [hev] { DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN); },
         0, 0},
        {"a thread that returns, waited for",
         [] {
             TID tid = NULLHANDLE;
             DosCreateThread(&tid, Quit, 0, CREATE_READY, 4096);
             DosWaitThread(&tid, DCWW_WAIT);
         },
         1, 1},
        {"a thread that exits, waited for",
         [] {
             TID tid = NULLHANDLE;
             DosCreateThread(&tid, ExitHalfway, 0, CREATE_READY, 4096);
             DosWaitThread(&tid, DCWW_WAIT);
         },
         1, 1},
    };
    // In the two thread cases the test's thread counts once for its DosWaitThread and the other
    // thread once for its end. That wait also makes sure the other count is complete before it is
    // compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cBeforeBlockHere = 0;
        cBeforeBlockElsewhere = 0;
        c.call();
        EXPECT_EQ(cBeforeBlockHere, c.cHere);
        EXPECT_EQ(cBeforeBlockElsewhere, c.cElsewhere);
    }
    // The function is a setting of the whole process, so it is taken out again before other tests
    // run; the sleep that follows shows that it is no longer called.
    pm::dos::SetBeforeBlock(nullptr);
    cBeforeBlockHere = 0;
    DosSleep(1);
    EXPECT_EQ(cBeforeBlockHere, 0);
    DosCloseEventSem(hev);
}

// Death tests fork while other threads may run: re-run the test binary for each instead.
class DosExitDeathTest : public DosThreadTest {
  protected:
    // The base class must still shut the gate, so its SetUp() runs first.
    void SetUp() override
    {
        DosThreadTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(DosExitDeathTest, ExitProcessEndsWithTheResultCode)
{
    EXPECT_EXIT(DosExit(EXIT_PROCESS, 3), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(DosExit(EXIT_PROCESS, 0), ::testing::ExitedWithCode(0), "");
}

// The child's second thread never returns, so an exit that waited for it would hang and never
// deliver code 5.
TEST_F(DosExitDeathTest, ExitProcessDoesNotWaitForOtherThreads)
{
    EXPECT_EXIT(
        {
            TID tid = NULLHANDLE;
            DosCreateThread(&tid, SleepForever, 0, CREATE_READY, 4096);
            DosExit(EXIT_PROCESS, 5);
        },
        ::testing::ExitedWithCode(5), "");
}

// The handler would run in the child process, where a variable could not tell the parent anything,
// so it leaves a file instead.
void MarkExitHandlerRan()
{
    std::ofstream(::testing::TempDir() + "dosexit.handler") << "ran";
}

TEST_F(DosExitDeathTest, ExitProcessFlushesOutputAndSkipsExitHandlers)
{
    const std::string output = ::testing::TempDir() + "dosexit.out";
    const std::string handler = ::testing::TempDir() + "dosexit.handler";
    // Files left by an earlier run could fake either result, so both are removed before the child
    // starts.
    std::filesystem::remove(output);
    std::filesystem::remove(handler);
    EXPECT_EXIT(
        {
            if (std::freopen(output.c_str(), "w", stdout) == nullptr) {
                // Ending by abort is not an exit with code 0, so a failed redirection fails the
                // test.
                std::abort();
            }
            std::atexit(MarkExitHandlerRan);
            std::printf("still in the buffer");
            DosExit(EXIT_PROCESS, 0);
        },
        ::testing::ExitedWithCode(0), "");
    // The text had no newline and went to a file, so it was still buffered when DosExit was
    // called. Finding it here shows that the exit flushed it, and the absent handler file shows
    // that exit handlers were skipped.
    std::ifstream in(output);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "still in the buffer");
    EXPECT_FALSE(std::filesystem::exists(handler));
}

// Here the process ends through std::exit, which does run exit handlers and static destructors,
// while one thread is still sleeping and another was never waited for.
TEST_F(DosExitDeathTest, ThreadsNeverWaitedForDoNotBreakTheExit)
{
    EXPECT_EXIT(
        {
            TID tid = NULLHANDLE;
            DosCreateThread(&tid, SleepForever, 0, CREATE_READY, 4096);
            DosCreateThread(&tid, Quit, 0, CREATE_READY, 4096);
            std::exit(0); // NOLINT(concurrency-mt-unsafe): the death test's child ends here
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
