// What the thread services tell the platform's own tests: how many of the threads that
// DosCreateThread started are still running; and what they let a host do before a thread
// blocks. Private to the platform and its tests.
#pragma once

namespace pm::dos {

// Called on a thread just before it blocks in DosSleep, DosWaitEventSem or DosWaitThread and
// when it ends, so that output the thread has held back goes out: a host that gathers a
// drawing thread's presentations sends them then.
using BeforeBlock = void (*)();
// Sets the function, or none with nullptr. Any thread.
void SetBeforeBlock(BeforeBlock beforeBlock);
// Draws the calling thread's pending work (HandleTable::FinishOwnPending), then calls the
// function set, if any.
void RunBeforeBlock();

// Returns the number of threads started by DosCreateThread whose function has not yet returned
// (or ended through DosExit(EXIT_THREAD)). A thread counts from its creation until just before
// DosWaitThread can see it ended. Changes nothing.
int LiveThreadCount();

} // namespace pm::dos
