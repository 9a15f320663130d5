// Fault injection for the memory device contexts, presentation spaces and bitmap loads: a test
// watches each of these calls just before it runs and may make it fail as the platform fails
// it, to prove what the program does then. The graphics code calls CallAllowed; the tests' host
// links the watcher (platform/faults/gpifaults.cpp), the program's host links the no-op seam
// (platform/faults/nofaults.cpp), which has no WatchCalls.
#pragma once

#include "faultsteps.h"
#include "pm/pmtypes.h"

#include <functional>

namespace pm::gpi {

// Sees one call: the step, the handle it is given (the device context for CreatePS and
// CloseDC, the presentation space for DestroyPS and LoadBitmap, 0 for OpenDC) and, for a load,
// the bitmap's identifier (else 0). Returns false to make the call fail: a null handle, or
// FALSE.
using GpiWatcher = std::function<bool(GpiStep step, LHANDLE handle, ULONG id)>;

// Installs the watcher of every such call from now on; an empty one watches nothing. Not to be
// changed while another thread makes these calls.
void WatchCalls(GpiWatcher watcher);

// Returns false when the watcher makes this call fail. Called by the platform at the start of
// each watched call.
bool CallAllowed(GpiStep step, LHANDLE handle, ULONG id);

} // namespace pm::gpi
