// The one handle table: a sorted vector of tagged entries under one mutex.
#include "handles.h"

#include "pm/pmgpi.h"
#include "pm/pmwin.h"

#include <algorithm>

namespace pm {

static_assert(HWND_DESKTOP < 0x100 && HWND_TOP < 0x100 && HWND_BOTTOM < 0x100);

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
        // The newest handle is the largest: it belongs at the end.
        entries_.push_back(Entry{handle, kind, object, std::move(owner)});
    }
    return handle;
}

std::vector<HandleTable::Entry>::const_iterator HandleTable::Position(LHANDLE handle) const
{
    return std::lower_bound(entries_.begin(), entries_.end(), handle,
                            [](const Entry& entry, LHANDLE key) { return entry.handle < key; });
}

const HandleTable::Entry* HandleTable::EntryOf(const Guard& guard, HandleKind kind,
                                               LHANDLE handle) const
{
    CheckHeld(guard);
    const auto it = Position(handle);
    if (it == entries_.end() || it->handle != handle || it->kind != kind) {
        return nullptr;
    }
    return &*it;
}

std::shared_ptr<void> HandleTable::Remove(const Guard& guard, HandleKind kind, LHANDLE handle,
                                          bool* found)
{
    CheckHeld(guard);
    const auto it = Position(handle);
    const bool match = it != entries_.end() && it->handle == handle && it->kind == kind;
    if (found != nullptr) {
        *found = match;
    }
    if (!match) {
        return nullptr;
    }
    std::shared_ptr<void> owner = it->owner;
    entries_.erase(it);
    return owner;
}

HandleTable& Handles()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace pm
