// What the thread services tell the platform's own tests: how many of the threads that
// DosCreateThread started are still running. Private to the core and its tests.
#pragma once

namespace pm::dos {

// Returns the number of threads started by DosCreateThread whose function has not yet returned
// (or ended through DosExit(EXIT_THREAD)). A thread counts from its creation until just before
// DosWaitThread can see it ended. Changes nothing.
int LiveThreadCount();

} // namespace pm::dos
