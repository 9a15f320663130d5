// The one handle table: a sorted vector of tagged entries under one mutex.
#include "handles.h"

#include "pm/pmgpi.h"
#include "pm/pmwin.h"

#include <cstddef>
#include <utility>

namespace pm {

static_assert(HWND_DESKTOP < 0x100 && HWND_TOP < 0x100 && HWND_BOTTOM < 0x100);

void TableMutex::LockContended(int state)
{
    if (state != kWaitedFor) {
        state = state_.exchange(kWaitedFor, std::memory_order_acquire);
    }
    while (state != kFree) {
        state_.wait(kWaitedFor, std::memory_order_relaxed);
        state = state_.exchange(kWaitedFor, std::memory_order_acquire);
    }
}

LHANDLE HandleTable::Reserve(const Guard& guard)
{
    CheckHeld(guard);
    if (next_ == HBM_ERROR) {
        return NULLHANDLE;
    }
    return next_++;
}

LHANDLE HandleTable::Insert(const Guard& guard, HandleKind kind, void* object,
                            std::shared_ptr<void> owner)
{
    const LHANDLE handle = Reserve(guard);
    if (handle != NULLHANDLE) {
        // The newest handle is the largest: it belongs at the end. A new handle is usually
        // looked up next, so its hint points there from the start.
        entries_.push_back(Entry{handle, kind, object, std::move(owner)});
        hints_[handle % kHints] = entries_.size() - 1;
    }
    return handle;
}

std::vector<HandleTable::Entry>::const_iterator HandleTable::Position(LHANDLE handle) const
{
    // A lower bound whose steps do not branch on the comparison: the compiler turns the choice
    // into a conditional move, which costs less than the mispredicted branches of a search over
    // handles that come in no order.
    auto first = entries_.begin();
    auto count = entries_.size();
    while (count > 1) {
        const std::size_t half = count / 2;
        const auto middle = first + static_cast<std::ptrdiff_t>(half);
        first = (middle - 1)->handle < handle ? middle : first;
        count -= half;
    }
    if (count == 1 && first->handle < handle) {
        ++first;
    }
    return first;
}

std::size_t HandleTable::Search(LHANDLE handle) const
{
    const auto it = Position(handle);
    if (it == entries_.end() || it->handle != handle) {
        return entries_.size();
    }
    const auto index = static_cast<std::size_t>(it - entries_.begin());
    hints_[handle % kHints] = index;
    return index;
}

std::shared_ptr<void> HandleTable::Remove(const Guard& guard, HandleKind kind, LHANDLE handle,
                                          bool* found)
{
    CheckHeld(guard);
    const std::size_t index = IndexOf(handle);
    const bool match = index < entries_.size() && entries_[index].kind == kind;
    if (found != nullptr) {
        *found = match;
    }
    if (!match) {
        return nullptr;
    }
    const auto it = entries_.begin() + static_cast<std::ptrdiff_t>(index);
    std::shared_ptr<void> owner = std::move(it->owner);
    entries_.erase(it);
    return owner;
}

} // namespace pm
