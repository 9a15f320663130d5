// The watcher of the memory device context, presentation space and bitmap load calls.
#include "gpifaults.h"

#include <utility>

namespace pm::gpi {

namespace {

GpiWatcher& Watcher()
{
    static GpiWatcher* watcher = new GpiWatcher;
    return *watcher;
}

} // namespace

void WatchCalls(GpiWatcher watcher)
{
    Watcher() = std::move(watcher);
}

bool CallAllowed(GpiStep step, LHANDLE handle, ULONG id)
{
    const GpiWatcher& watcher = Watcher();
    return !watcher || watcher(step, handle, id);
}

} // namespace pm::gpi
