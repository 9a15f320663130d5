// Kernel services: files, threads, event semaphores, sleep and process exit. Any thread may
// call them. Results are 0 (NO_ERROR) on success, otherwise an ERROR_ code saying what failed;
// a null output pointer or an unsupported flag is ERROR_INVALID_PARAMETER, a handle of the
// wrong kind or closed ERROR_INVALID_HANDLE (ERROR_INVALID_THREADID for a thread).
//
// Implemented in platform/core: dosopen.cpp (the file calls, with dospath.cpp, dossave.cpp,
// dostemp.cpp, dosinplace.cpp, dosrecord.cpp, doslock.cpp and dosattr.cpp),
// dosthread.cpp (threads, DosSleep, DosExit), dossem.cpp (event semaphores).
#pragma once

#include "pm/pmtypes.h"

inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
inline constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_WRITE_PROTECT = 19; // the file system is mounted read-only
inline constexpr APIRET ERROR_WRITE_FAULT = 29;
inline constexpr APIRET ERROR_READ_FAULT = 30;
inline constexpr APIRET ERROR_SHARING_VIOLATION = 32;
inline constexpr APIRET ERROR_CANNOT_MAKE = 82; // no new file can be made in the directory
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_DISK_FULL = 112;
inline constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr APIRET ERROR_OPEN_FAILED = 110;
inline constexpr APIRET ERROR_DIRECTORY = 267;         // the name is a directory
inline constexpr APIRET ERROR_NOT_REGULAR_FILE = 1001; // a device, a pipe or a socket
inline constexpr APIRET ERROR_TOO_MANY_LINKS = 1002;   // symbolic links nested too deep
inline constexpr APIRET ERROR_FILE_CHANGED = 1003;     // another program changed the name meanwhile
inline constexpr APIRET ERROR_SYSTEM_FOLDER = 1005;    // a folder of the system's, such as /proc
// No folder of the user's alone to keep the record of an in-place save in (see DosOpen).
inline constexpr APIRET ERROR_NO_RECORD_FOLDER = 1006;
inline constexpr APIRET ERROR_TIMEOUT = 640;
inline constexpr APIRET ERROR_INVALID_THREADID = 309;

// DosOpen: attributes, open flags (what to do when the file exists / does not exist), open mode.
inline constexpr ULONG FILE_NORMAL = 0x0000;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;
inline constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
inline constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
inline constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
inline constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
inline constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
inline constexpr ULONG OPEN_FLAGS_SEQUENTIAL = 0x0100;
inline constexpr ULONG OPEN_FLAGS_NO_CACHE = 0x1000;

// Actions reported by DosOpen.
inline constexpr ULONG FILE_EXISTED = 1;
inline constexpr ULONG FILE_CREATED = 2;
inline constexpr ULONG FILE_TRUNCATED = 3;

struct EAOP2;
using PEAOP2 = EAOP2*;

// Opens the named file or starts a new one as the flags say; returns NO_ERROR with the handle
// in *phf and FILE_EXISTED, FILE_CREATED or FILE_TRUNCATED in *pulAction, or what failed.
// cbFile is a hint and does not set the size: the file holds what is written. SEQUENTIAL and
// NO_CACHE are hints too; a commit is synced to the disk whatever they say. Only FILE_NORMAL is
// provided, no extended attributes (peaop2 null), and a replace needs write access. Share modes are
// honoured between processes as advisory locks of both kinds, flock and fcntl record locks, so
// that another program's lock of either kind (lockf too), or its lease, makes the open fail with
// ERROR_SHARING_VIOLATION. The name is resolved as the system resolves it; a
// last part that is a symbolic link stands for the file the link leads to, which is the one opened,
// created or replaced; the link stays as it is. Only regular files open (ERROR_DIRECTORY,
// ERROR_NOT_REGULAR_FILE), and nothing opens for writing in a folder of the system's own such as
// /proc (ERROR_SYSTEM_FOLDER). A file opened with OPEN_ACTION_REPLACE_IF_EXISTS is written to a
// temporary file beside it that keeps the old file's owner, group, permissions, ACL and extended
// attributes; DosClose commits it by exchanging the two names (flush, fsync, exchange, fsync of
// the directory) only when every write succeeded and the name still is the file opened
// (ERROR_FILE_CHANGED, with both put back as they were, when another program put something else
// there), and otherwise discards it and fails: until the commit the old file stays byte-identical.
// Where a new file could not keep all of that (its owner, group or attributes cannot be given to
// it, the file has other hard links, or the directory takes no new file) the file is rewritten in
// place instead: the bytes written stay in memory, and DosClose first writes a synced record of
// the old and the new bytes into the user's own folder ($XDG_STATE_HOME/zandrel/saves or
// ~/.local/state/zandrel/saves, mode 0700, checked on every use) and marks the file, then writes,
// cuts and syncs the file, and only then ends the record; on a failure it puts the old bytes
// back. When an open by the same user finds the record of a save that was cut short, through any
// name of the file, it puts the old bytes back before it opens the file, but only when the file
// is that very file and holds nothing but the old and the new bytes of that save; else it sets
// the record aside as a map file of its own, and DosQuerySaveNotice tells so. Opens by other users
// see the mark and DosQuerySaveNotice tells them too.
APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
// Reads up to cbRead bytes at the handle's position, until the buffer is full or the file
// ends; returns NO_ERROR with the count in *pcbActual (0 at the end), or what failed
// (ERROR_ACCESS_DENIED for a handle opened write-only). Bytes written before through the handle
// are read back.
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
// Writes cbWrite bytes at the handle's position; returns NO_ERROR with *pcbActual = cbWrite,
// or what failed with the count that reached the file. Small writes are gathered and reach the
// system at the latest at DosClose, whose result then tells whether they arrived. After a
// failed write the handle refuses further writes with the same error.
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual);
// Closes the handle, which is then unknown, and commits a replace or a create. Returns NO_ERROR
// only when every byte written through the handle is in the file (and, for a commit, the file
// is in place and durable, and the name holds it), else what failed.
APIRET DosClose(HFILE hFile);
// DosQueryFileInfo: what the system knows of an open file, from its fstat: no byte is read.
inline constexpr ULONG FIL_STANDARD = 1;
struct FILESTATUS3 {
    ULONG cbFile;      // its length in bytes, ULONG's largest value for a longer one
    ULONG cbFileAlloc; // the space it takes on the disk, in bytes, the same way
    ULONG attrFile;    // FILE_NORMAL
};
using PFILESTATUS3 = FILESTATUS3*;
// Fills the FILESTATUS3 at pInfo (cbInfoBuf its size) for the open file; returns NO_ERROR, or
// ERROR_INVALID_PARAMETER for another level or a short buffer. A file being saved reports what
// was written to it so far.
APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf);
// What an open learned of an earlier save of its file that was cut short.
inline constexpr ULONG SAVE_NOTICE_NONE = 0;
// This user's save was cut short, but the file changed since or cannot be written: the map it
// held before the save was not put back, and is kept in a file of its own.
inline constexpr ULONG SAVE_NOTICE_KEPT = 1;
// Another user's save of the file was cut short: it holds what the disk holds, which may be
// parts of two maps.
inline constexpr ULONG SAVE_NOTICE_OTHER_USER = 2;
// Writes what the open of hf learned into *pulNotice and, for SAVE_NOTICE_KEPT, the name of the
// file that keeps the old map into the cchKept bytes at pszKept (else ""); returns NO_ERROR,
// ERROR_FILENAME_EXCED_RANGE when the name does not fit, or ERROR_INVALID_HANDLE. Each notice
// is given once: the next open of the file has none.
APIRET DosQuerySaveNotice(HFILE hf, PULONG pulNotice, PSZ pszKept, ULONG cchKept);

// Threads.
using PFNTHREAD = void (*)(ULONG ulThreadArg);
inline constexpr ULONG CREATE_READY = 0;
inline constexpr ULONG STACK_SPARSE = 0;
// Starts pfn(ulParam) on a new thread at once (flag CREATE_READY | STACK_SPARSE only); returns
// NO_ERROR with its TID in *ptid, or ERROR_NOT_ENOUGH_MEMORY when the system cannot start one.
// cbStack is a minimum, not a cap.
APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG ulParam, ULONG flag, ULONG cbStack);
// Waits until the thread *ptid has ended (DCWW_WAIT) or tells whether it has (DCWW_NOWAIT:
// ERROR_THREAD_NOT_TERMINATED while it runs). A thread may be waited for once: its TID is then
// unknown, and a second wait, or a wait for an unknown TID, is ERROR_INVALID_THREADID.
inline constexpr ULONG DCWW_WAIT = 0;
inline constexpr ULONG DCWW_NOWAIT = 1;
inline constexpr APIRET ERROR_THREAD_NOT_TERMINATED = 294;
APIRET DosWaitThread(PTID ptid, ULONG option);

// Event semaphores of this process: posted stays posted until reset; a wait returns at once when
// posted, and a post wakes every waiter.
inline constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFF;
inline constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
inline constexpr APIRET ERROR_ALREADY_POSTED = 299;
inline constexpr APIRET ERROR_ALREADY_RESET = 300;
// Creates an unnamed semaphore, posted when fState is TRUE; returns NO_ERROR with its handle in
// *phev. Named and shared semaphores are not provided: pszName must be null and flAttr 0.
APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL fState);
// Closes the semaphore, whose handle is then unknown; threads still waiting on it return
// ERROR_INVALID_HANDLE.
APIRET DosCloseEventSem(HEV hev);
// Posts the semaphore and wakes every waiter; ERROR_ALREADY_POSTED when it was posted already
// (the post still counts).
APIRET DosPostEventSem(HEV hev);
// Resets the semaphore and stores the count of posts since the last reset in *pulPostCt;
// ERROR_ALREADY_RESET (count 0) when it was not posted.
APIRET DosResetEventSem(HEV hev, PULONG pulPostCt);
// NO_ERROR when the semaphore is posted within ulTimeout milliseconds (SEM_INDEFINITE_WAIT: no
// limit), else ERROR_TIMEOUT; ERROR_INVALID_HANDLE when it is closed meanwhile.
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);

// Pauses the calling thread for msec milliseconds (0: gives up the rest of its time slice);
// returns NO_ERROR.
APIRET DosSleep(ULONG msec);

inline constexpr ULONG EXIT_THREAD = 0;
inline constexpr ULONG EXIT_PROCESS = 1;
// EXIT_THREAD ends the calling thread, which a waiter then sees as ended. EXIT_PROCESS flushes
// the standard streams and ends the process at once with the result code, without exit handlers
// or destructors, while other threads may still be running.
[[noreturn]] void DosExit(ULONG action, ULONG result);
