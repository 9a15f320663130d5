// The kernel services' handle tables: files, threads and event semaphores are handed out as
// 32-bit handles that map to shared entries. Any thread may use a table; an entry stays alive
// while a call that found it still holds it, even if another thread closes its handle.
#pragma once

#include "pm/pmtypes.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace pm::dos {

template <typename T>
class HandleTable {
  public:
    // Stores the entry and returns its new handle: never 0, never one in use, and values are
    // not reused until the counter wraps, so a stale handle does not find a newer entry.
    LHANDLE Add(std::shared_ptr<T> entry)
    {
        std::lock_guard lock(mutex_);
        while (next_ == NULLHANDLE || entries_.contains(next_)) {
            ++next_;
        }
        const LHANDLE handle = next_++;
        entries_.emplace(handle, std::move(entry));
        return handle;
    }

    // Returns the handle's entry, or null for a handle that is not in the table.
    std::shared_ptr<T> Find(LHANDLE handle) const
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(handle);
        return it == entries_.end() ? nullptr : it->second;
    }

    // Removes the handle from the table and returns its entry, or null for a handle that is not
    // in the table. Of two threads taking the same handle, one gets the entry.
    std::shared_ptr<T> Take(LHANDLE handle)
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(handle);
        if (it == entries_.end()) {
            return nullptr;
        }
        std::shared_ptr<T> entry = std::move(it->second);
        entries_.erase(it);
        return entry;
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<LHANDLE, std::shared_ptr<T>> entries_;
    LHANDLE next_ = 1;
};

// Returns the process's one table for entries of type T. It is never destroyed, so threads that
// still run while the process exits never meet a destroyed table.
template <typename T>
HandleTable<T>& Table()
{
    static HandleTable<T>* table = new HandleTable<T>;
    return *table;
}

} // namespace pm::dos
