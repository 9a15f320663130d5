// Threads, sleep and exit: DosCreateThread runs a real (detached) POSIX thread whose end is
// signalled through its table entry, DosWaitThread waits for that end once, DosSleep pauses
// the calling thread and DosExit ends the thread or the whole process at once.
#include "dosthread.h"
#include "handles.h"
#include "pm/pmdos.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace pm::dos {

namespace {

// Every thread gets at least this much stack, whatever it asks for: the sizes the program asks
// for were measured for another platform's calls.
constexpr std::size_t kMinStack = std::size_t{256} * 1024;

// Threads started and not yet ended, for LiveThreadCount.
std::atomic<int> cLiveThreads{0};

std::atomic<BeforeBlock> beforeBlockSet{nullptr};

struct Thread {
    static constexpr HandleKind kHandleKind = HandleKind::Thread;

    PFNTHREAD pfn = nullptr;
    ULONG ulParam = 0;
    std::mutex mutex;
    std::condition_variable cvEnded;
    bool fEnded = false;
};

// Marks the thread ended when its function returns or the thread ends through
// DosExit(EXIT_THREAD), whose unwinding runs this destructor too.
class EndSignal {
  public:
    explicit EndSignal(Thread& thread) : thread_(thread) {}
    EndSignal(const EndSignal&) = delete;
    EndSignal& operator=(const EndSignal&) = delete;
    ~EndSignal()
    {
        RunBeforeBlock();
        cLiveThreads.fetch_sub(1);
        std::lock_guard lock(thread_.mutex);
        thread_.fEnded = true;
        thread_.cvEnded.notify_all();
    }

  private:
    Thread& thread_;
};

// The start routine: takes over the reference that DosCreateThread handed it, so the entry
// outlives the thread even when its handle is gone.
void* RunThread(void* pv)
{
    const std::unique_ptr<std::shared_ptr<Thread>> owner(static_cast<std::shared_ptr<Thread>*>(pv));
    const std::shared_ptr<Thread> thread = *owner;
    EndSignal endSignal(*thread);
    thread->pfn(thread->ulParam);
    return nullptr;
}

// Returns the stack size for a thread that asks for cbStack: the largest of that, the system's
// default and kMinStack, in whole pages.
std::size_t StackSize(const pthread_attr_t& attr, ULONG cbStack)
{
    std::size_t cbDefault = 0;
    pthread_attr_getstacksize(&attr, &cbDefault);
    const std::size_t cbPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t cb = std::max({static_cast<std::size_t>(cbStack), cbDefault, kMinStack});
    return (cb + cbPage - 1) / cbPage * cbPage;
}

} // namespace

int LiveThreadCount()
{
    return cLiveThreads.load();
}

void SetBeforeBlock(BeforeBlock beforeBlock)
{
    beforeBlockSet.store(beforeBlock);
}

void RunBeforeBlock()
{
    // What the thread drew last goes on its surface first, and so into what the host sends.
    Handles().FinishOwnPending();
    if (const BeforeBlock function = beforeBlockSet.load()) {
        function();
    }
}

} // namespace pm::dos

using pm::Handles;
using pm::dos::Thread;

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG ulParam, ULONG flag, ULONG cbStack)
{
    if (ptid == nullptr || pfn == nullptr || flag != (CREATE_READY | STACK_SPARSE)) {
        return ERROR_INVALID_PARAMETER;
    }
    auto thread = std::make_shared<Thread>();
    thread->pfn = pfn;
    thread->ulParam = ulParam;
    const TID tid = Handles().Add(thread);
    if (tid == NULLHANDLE) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, pm::dos::StackSize(attr, cbStack));
    auto* reference = new std::shared_ptr<Thread>(thread);
    pm::dos::cLiveThreads.fetch_add(1);
    pthread_t handle;
    const int err = pthread_create(&handle, &attr, pm::dos::RunThread, reference);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        pm::dos::cLiveThreads.fetch_sub(1);
        delete reference;
        Handles().Take<Thread>(tid);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *ptid = tid;
    return NO_ERROR;
}

APIRET DosWaitThread(PTID ptid, ULONG option)
{
    if (ptid == nullptr || (option != DCWW_WAIT && option != DCWW_NOWAIT)) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::shared_ptr<Thread> thread = Handles().Share<Thread>(*ptid);
    if (thread == nullptr) {
        return ERROR_INVALID_THREADID;
    }
    if (option == DCWW_WAIT) {
        pm::dos::RunBeforeBlock();
    }
    {
        std::unique_lock lock(thread->mutex);
        if (option == DCWW_NOWAIT && !thread->fEnded) {
            return ERROR_THREAD_NOT_TERMINATED;
        }
        thread->cvEnded.wait(lock, [&thread] { return thread->fEnded; });
    }
    // Of two threads that waited for the same TID, the one that takes it is the one that
    // waited; the other finds it already gone.
    return Handles().Take<Thread>(*ptid) == nullptr ? ERROR_INVALID_THREADID : NO_ERROR;
}

APIRET DosSleep(ULONG msec)
{
    pm::dos::RunBeforeBlock();
    if (msec == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(msec));
    }
    return NO_ERROR;
}

void DosExit(ULONG action, ULONG result)
{
    if (action == EXIT_THREAD) {
        pthread_exit(nullptr);
    }
    assert(action == EXIT_PROCESS);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(result));
}
