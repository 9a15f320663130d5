// The process's one table of handles: windows, anchor block and queue, presentation spaces,
// device contexts, bitmaps, files, event semaphores and threads all draw their handles from one
// counter, and each entry carries its kind, so a handle of one kind never finds an object of
// another. Any thread may use the table; one mutex guards it.
//
// The process's locks, in the one order in which they are taken (a lock is only ever taken while
// holding locks above it):
//   1. the Qt host's output lock (DirectPresenter::LockOutput): held while a client's pixels are
//      copied out of its surface and sent to the X server, so that what is sent last is newest;
//   2. this table's lock, which also guards every surface's pixels: held for one drawing call,
//      or while pixels are copied out; nothing talks to the X server or to Qt under it. Taking
//      it only locks: work a drawing call left pending under it (a blit held back for the one
//      that may follow) is finished by the calls that need it done, named at SetPending;
//   3. beneath it, briefly and never two at once: the direct presenter's targets and the damage
//      queue, which hear of each drawing call's damage under the table's lock.
// The locks of the message queue and of each file, semaphore and thread are taken on their own,
// with none of the above held.
// Every function that needs one of these held takes its guard as a parameter.
#pragma once

#include "pm/pmtypes.h"

#include <array>
#include <atomic>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pm {

enum class HandleKind : std::uint8_t {
    AnchorBlock,
    MessageQueue,
    Window,
    PresentationSpace,
    DeviceContext,
    Bitmap,
    File,
    EventSemaphore,
    Thread,
};

// An object the table holds names its kind as a member: static constexpr HandleKind kHandleKind.
template <typename T>
concept HandleObject = requires
{
    {
        T::kHandleKind
        } -> std::convertible_to<HandleKind>;
};

// The table's lock: an atomic word that is taken and given back inline, with one atomic
// instruction each way and no call while nobody waits; a thread that finds it taken sleeps on
// the word (atomic wait, a futex on Linux) until it is given back. Drawing takes it some two
// thousand times a frame, where the library's mutex spent more in its calls than in the lock.
class TableMutex {
  public:
    void lock()
    {
        int state = kFree;
        if (!state_.compare_exchange_strong(state, kTaken, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
            LockContended(state);
        }
    }
    bool try_lock()
    {
        int state = kFree;
        return state_.compare_exchange_strong(state, kTaken, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void unlock()
    {
        if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) {
            state_.notify_one();
        }
    }

  private:
    static constexpr int kFree = 0;
    static constexpr int kTaken = 1;     // and nobody waits
    static constexpr int kWaitedFor = 2; // taken, and a thread may be waiting
    // Waits until the lock is free and takes it, marked waited for, as another thread may still
    // wait: the unlock wakes it then. state is the value last seen.
    void LockContended(int state);

    std::atomic<int> state_{kFree};
};

// Handles only grow, from 0x100 (above the reserved window handles HWND_DESKTOP, HWND_TOP and
// HWND_BOTTOM) to just below HBM_ERROR, and are never handed out twice while the process runs.
// Entries stay sorted by handle, so a lookup is a binary search that allocates nothing, and once
// the entry vector has grown, adding and removing allocate nothing either.
class HandleTable {
  public:
    using Guard = std::unique_lock<TableMutex>;
    // Finishes work left pending; runs under the lock, and must not lock the table itself.
    using Pending = void (*)(const Guard& guard);

    // Locks the table and does nothing else; the calls below that take a Guard need it held,
    // and what they return stays valid while it is. The same lock guards the pixels of every
    // surface, so that a drawing call looks up its space and draws under one lock.
    Guard Lock() { return Guard(mutex_); }

    // Leaves finish pending, the work of the calling thread; there must be no other pending
    // work. It is done (FinishPending) by the next call that draws into a surface or reads one
    // pixel of it, by a call that ends or resizes what it uses, and when the thread that left
    // it waits (FinishOwnPending): a lock or a look-up does not do it.
    void SetPending(const Guard& guard, Pending finish)
    {
        CheckHeld(guard);
        assert(pending_ == nullptr);
        pending_ = finish;
        pendingThread_ = std::this_thread::get_id();
    }
    // The pending work, if any, which is no longer pending: the caller does it.
    Pending TakePending(const Guard& guard)
    {
        CheckHeld(guard);
        return std::exchange(pending_, nullptr);
    }
    // Does the pending work now, if any.
    void FinishPending(const Guard& guard)
    {
        if (const Pending finish = TakePending(guard)) {
            finish(guard);
        }
    }
    // Does the calling thread's pending work, if any, taking the lock: for a thread about to
    // wait or end, whose drawing must not wait for another thread's next call.
    void FinishOwnPending()
    {
        const Guard guard = Lock();
        if (pending_ != nullptr && pendingThread_ == std::this_thread::get_id()) {
            FinishPending(guard);
        }
    }

    // Stores object under a new handle of its kind, shared with the caller; NULLHANDLE once the
    // handles are used up.
    template <HandleObject T>
    LHANDLE Add(const Guard& guard, std::shared_ptr<T> object)
    {
        T* raw = object.get();
        return Insert(guard, T::kHandleKind, raw, std::move(object));
    }
    // Stores an object that its owner removes from the table before it goes.
    template <HandleObject T>
    LHANDLE AddUnowned(const Guard& guard, T* object)
    {
        return Insert(guard, T::kHandleKind, object, nullptr);
    }
    // A handle of kind that names no object of its own (the anchor block, the queue).
    LHANDLE AddBare(const Guard& guard, HandleKind kind)
    {
        return Insert(guard, kind, nullptr, nullptr);
    }
    // A value never handed out before that names nothing: lookups of every kind refuse it.
    LHANDLE Reserve(const Guard& guard);

    // The object of handle when it is of T's kind, else null.
    template <HandleObject T>
    T* Find(const Guard& guard, LHANDLE handle) const
    {
        const Entry* entry = EntryOf(guard, T::kHandleKind, handle);
        return entry == nullptr ? nullptr : static_cast<T*>(entry->object);
    }
    // A share of the object of handle when it is of T's kind and the table owns it, else null.
    template <HandleObject T>
    std::shared_ptr<T> Share(const Guard& guard, LHANDLE handle) const
    {
        const Entry* entry = EntryOf(guard, T::kHandleKind, handle);
        return entry == nullptr ? nullptr : std::static_pointer_cast<T>(entry->owner);
    }
    bool Contains(const Guard& guard, HandleKind kind, LHANDLE handle) const
    {
        return EntryOf(guard, kind, handle) != nullptr;
    }
    // Removes handle when it is of kind and returns the table's share of its object (null for
    // one the table does not own); found tells whether there was such a handle.
    std::shared_ptr<void> Remove(const Guard& guard, HandleKind kind, LHANDLE handle,
                                 bool* found = nullptr);
    template <HandleObject T>
    std::shared_ptr<T> Take(const Guard& guard, LHANDLE handle)
    {
        return std::static_pointer_cast<T>(Remove(guard, T::kHandleKind, handle));
    }

    // The same, each under a lock of its own, for callers that need nothing else under it.
    template <HandleObject T>
    LHANDLE Add(std::shared_ptr<T> object)
    {
        const Guard guard = Lock();
        return Add(guard, std::move(object));
    }
    template <HandleObject T>
    std::shared_ptr<T> Share(LHANDLE handle)
    {
        const Guard guard = Lock();
        return Share<T>(guard, handle);
    }
    template <HandleObject T>
    LHANDLE AddUnowned(T* object)
    {
        const Guard guard = Lock();
        return AddUnowned(guard, object);
    }
    LHANDLE AddBare(HandleKind kind)
    {
        const Guard guard = Lock();
        return AddBare(guard, kind);
    }
    bool Remove(HandleKind kind, LHANDLE handle)
    {
        const Guard guard = Lock();
        bool found = false;
        Remove(guard, kind, handle, &found);
        return found;
    }
    LHANDLE Reserve()
    {
        const Guard guard = Lock();
        return Reserve(guard);
    }
    // Of two threads taking the same handle, one gets the object.
    template <HandleObject T>
    std::shared_ptr<T> Take(LHANDLE handle)
    {
        const Guard guard = Lock();
        return Take<T>(guard, handle);
    }

  private:
    struct Entry {
        LHANDLE handle = NULLHANDLE;
        HandleKind kind = HandleKind::Window;
        void* object = nullptr;
        std::shared_ptr<void> owner; // null for an object owned elsewhere, or none
    };

    LHANDLE Insert(const Guard& guard, HandleKind kind, void* object, std::shared_ptr<void> owner);
    // The index of handle's entry, or the number of entries when there is none. Defined here so
    // that a lookup the hint answers costs no call.
    std::size_t IndexOf(LHANDLE handle) const
    {
        const std::size_t hint = hints_[handle % kHints];
        if (hint < entries_.size() && entries_[hint].handle == handle) {
            return hint;
        }
        return Search(handle);
    }
    // IndexOf when the hint does not hold the handle: searches and leaves the hint on it.
    std::size_t Search(LHANDLE handle) const;
    const Entry* EntryOf(const Guard& guard, HandleKind kind, LHANDLE handle) const
    {
        CheckHeld(guard);
        const std::size_t index = IndexOf(handle);
        if (index == entries_.size() || entries_[index].kind != kind) {
            return nullptr;
        }
        return &entries_[index];
    }
    std::vector<Entry>::const_iterator Position(LHANDLE handle) const;
    void CheckHeld([[maybe_unused]] const Guard& guard) const
    {
        assert(guard.owns_lock() && guard.mutex() == &mutex_);
    }

    TableMutex mutex_;
    Pending pending_ = nullptr;
    std::thread::id pendingThread_; // the thread that left the pending work
    std::vector<Entry> entries_;
    // Where the handles looked up last were found, by the low bits of the handle: drawing calls
    // look up the same few handles over and over. A hint is only taken after checking that the
    // entry there still holds the handle, so adding and removing entries need not touch them.
    static constexpr std::size_t kHints = 64;
    mutable std::array<std::size_t, kHints> hints_{};
    LHANDLE next_ = 0x100;
};

// The process's table. It is never destroyed, so threads that still run while the process exits
// never meet a destroyed table. Every call of the API starts here, so it is defined here.
inline HandleTable& Handles()
{
    static HandleTable* const table = new HandleTable;
    return *table;
}

} // namespace pm
