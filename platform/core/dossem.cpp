// Event semaphores within the process: a post count under a mutex and a condition variable.
// A post wakes every waiter at once; the semaphore stays posted until it is reset.
#include "dosthread.h"
#include "handles.h"
#include "pm/pmdos.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

namespace pm::dos {

namespace {

// Each call other than create looks up its HEV in the handle table and gets a shared_ptr, then
// works under the semaphore's own mutex. That share keeps the object alive for a thread still
// waiting after another thread has closed the handle. Post and close change the state under the
// mutex and notify; a wait rechecks both fields each time it wakes.
struct EventSem {
    static constexpr HandleKind kHandleKind = HandleKind::EventSemaphore;

    std::mutex mutex;
    std::condition_variable cvPosted;
    ULONG cPosts = 0;     // posts since the last reset; posted while not 0
    bool fClosed = false; // closed while threads waited: they return ERROR_INVALID_HANDLE
};

} // namespace

} // namespace pm::dos

using pm::Handles;
using pm::dos::EventSem;

APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL fState)
{
    // Only unnamed semaphores without attribute flags are offered.
    if (pszName != nullptr || phev == nullptr || flAttr != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    auto sem = std::make_shared<EventSem>();
    sem->cPosts = fState ? 1 : 0;
    const HEV hev = Handles().Add(sem);
    if (hev == NULLHANDLE) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *phev = hev;
    return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev)
{
    // Taking the entry out makes later lookups fail, while this share keeps the mutex valid until
    // the waiters are notified.
    const std::shared_ptr<EventSem> sem = Handles().Take<EventSem>(hev);
    if (sem == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::lock_guard lock(sem->mutex);
    sem->fClosed = true;
    sem->cvPosted.notify_all();
    return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev)
{
    const std::shared_ptr<EventSem> sem = Handles().Share<EventSem>(hev);
    if (sem == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::lock_guard lock(sem->mutex);
    const bool fWasPosted = sem->cPosts > 0;
    // The count stops at its maximum, since wrapping to 0 would make a posted semaphore look
    // reset.
    if (sem->cPosts < std::numeric_limits<ULONG>::max()) {
        ++sem->cPosts;
    }
    sem->cvPosted.notify_all();
    return fWasPosted ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, PULONG pulPostCt)
{
    if (pulPostCt == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::shared_ptr<EventSem> sem = Handles().Share<EventSem>(hev);
    if (sem == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::lock_guard lock(sem->mutex);
    *pulPostCt = sem->cPosts;
    sem->cPosts = 0;
    // After three posts the first reset stores 3 and returns NO_ERROR; a second stores 0 and
    // returns ERROR_ALREADY_RESET.
    return *pulPostCt == 0 ? ERROR_ALREADY_RESET : NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout)
{
    const std::shared_ptr<EventSem> sem = Handles().Share<EventSem>(hev);
    if (sem == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    // Runs before the mutex is taken, so the host's function never holds up a post, and even if
    // the semaphore is already posted.
    if (ulTimeout != SEM_IMMEDIATE_RETURN) {
        pm::dos::RunBeforeBlock();
    }
    std::unique_lock lock(sem->mutex);
    const auto fDone = [&sem] { return sem->cPosts > 0 || sem->fClosed; };
    if (ulTimeout == SEM_INDEFINITE_WAIT) {
        sem->cvPosted.wait(lock, fDone);
    } else {
        sem->cvPosted.wait_for(lock, std::chrono::milliseconds(ulTimeout), fDone);
    }
    // Tested before the count, so closing wins even over a semaphore that is posted.
    if (sem->fClosed) {
        return ERROR_INVALID_HANDLE;
    }
    return sem->cPosts > 0 ? NO_ERROR : ERROR_TIMEOUT;
}
