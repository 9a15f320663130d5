// The steps of the file code and the graphics calls that a test can make fail or die at. The
// program links no-op seams (platform/faults/nofaults.cpp), the tests the hooks that fail them
// (platform/faults/); the host brings one.
#pragma once

namespace pm::dos {

// The steps of the file code that a test can make fail, each one system call.
enum class FileStep {
    Open,           // opening the named file (DosOpen)
    CreateTemp,     // creating the temporary file that a replace or a create writes to (DosOpen)
    CopyAttributes, // giving the temporary file the replaced file's ACL and attributes (DosOpen)
    KeepRecord,     // writing the record of an in-place save before the file (DosClose)
    PutBack,        // writing back the old bytes of a save that was cut short (DosOpen)
    Read,           // reading from the file (DosRead)
    Write,          // writing out the buffer when DosWrite finds it full, or a write too big for it
    Flush,          // writing out the buffered bytes before a read or at DosClose
    Truncate,       // cutting a file saved in place to the length written (DosClose)
    Fsync,          // making the written file durable before it is committed (DosClose)
    Link,           // giving the anonymous temporary file its name beside the named one (DosClose)
    Rename,         // putting the temporary file in place of the named one (DosClose)
    Exchange,       // exchanging the names of the temporary file and the replaced one (DosClose)
    DirFsync,       // making the directory durable after the commit (DosClose)
};

} // namespace pm::dos

namespace pm::gpi {

// The calls a test can watch and fail.
enum class GpiStep {
    OpenDC,     // DevOpenDC
    CreatePS,   // GpiCreatePS
    DestroyPS,  // GpiDestroyPS
    CloseDC,    // DevCloseDC
    LoadBitmap, // GpiLoadBitmap
};

} // namespace pm::gpi
