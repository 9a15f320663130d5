// Fault injection for the file services: a test makes one chosen step of the file code fail as
// if the system had refused it with a chosen errno, or makes the process die at that step, to
// prove what a failure or a kill there leaves behind. The file code calls TakeFault; the tests'
// host links the hooks (platform/faults/dosfaults.cpp), the program's host links the no-op seam
// (platform/faults/nofaults.cpp), which has none of the calls that set a fault.
#pragma once

#include "faultsteps.h"

namespace pm::dos {

// Makes the next call of the step fail with errno `error`; 0 lets it run again. Changes only
// the hook; any thread may call it.
void FailNext(FileStep step, int error);

// Makes the process kill itself with SIGKILL when it next reaches the step, just before the
// step's system call: what a crash or a power cut there would leave.
void KillAt(FileStep step);

// Lets every step run again.
void ClearFaults();

// Returns the errno that the step must fake, once, and clears it; 0 when the step should run.
// Called by the file code just before each step's system call; does not return when the
// process is to die at the step.
int TakeFault(FileStep step);

} // namespace pm::dos
