// Fault injection for the file services: a test makes one chosen step of the file code fail as
// if the system had refused it with a chosen errno, or makes the process die at that step, to
// prove what a failure or a kill there leaves behind. Private to the core and its tests; the
// program never calls it.
#pragma once

namespace pm::dos {

// The steps of the file code that a test can make fail, each one system call.
enum class FaultStep {
    Open,       // opening the named file (DosOpen)
    CreateTemp, // creating the temporary file that a replace or a create writes to (DosOpen)
    Read,       // reading from the file (DosRead)
    Write,      // writing out the buffer when DosWrite finds it full, or a write too big for it
    Flush,      // writing out the buffered bytes before a read or at DosClose
    Truncate,   // cutting a file saved in place to the length written (DosClose)
    Fsync,      // making the written file durable before it is committed (DosClose)
    Link,       // giving the anonymous temporary file its name beside the named one (DosClose)
    Rename,     // putting the temporary file in place of the named one (DosClose)
    Exchange,   // exchanging the names of the temporary file and the replaced one (DosClose)
    DirFsync,   // making the directory durable after the commit (DosClose)
};

// Makes the next call of the step fail with errno `error`; 0 lets it run again. Changes only
// the hook; any thread may call it.
void FailNext(FaultStep step, int error);

// Makes the process kill itself with SIGKILL when it next reaches the step, just before the
// step's system call: what a crash or a power cut there would leave.
void KillAt(FaultStep step);

// Lets every step run again.
void ClearFaults();

// Returns the errno that the step must fake, once, and clears it; 0 when the step should run.
// Called by the file code just before each step's system call; does not return when the
// process is to die at the step.
int TakeFault(FaultStep step);

} // namespace pm::dos
