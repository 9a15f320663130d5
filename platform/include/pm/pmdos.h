// Kernel services: files, threads, event semaphores, sleep and process exit. Any thread may
// call them. Results are 0 (NO_ERROR) on success, otherwise an ERROR_ code saying what failed.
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

// Opens or creates a file. Share modes are honoured between processes as advisory locks.
// A name that is a symbolic link stands for the file the link leads to, which is the one
// opened, created or replaced; the link stays as it is.
// A file opened with OPEN_ACTION_REPLACE_IF_EXISTS is written to a temporary file beside it;
// DosClose commits it in place of the old one (flush, fsync, rename, fsync of the directory)
// only when every write succeeded, and otherwise discards it and fails: until the commit the old
// file stays byte-identical, and it keeps its permissions, owner and group. Where a new file
// could not keep them (its owner or group cannot be given to it, the file has other hard links,
// or the directory takes no new file) the file is rewritten in place instead: DosClose writes,
// cuts and syncs it, and on a failure puts the old bytes back before it fails.
APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET DosClose(HFILE hFile);

// Threads. The stack size is a minimum, not a cap.
using PFNTHREAD = void (*)(ULONG ulThreadArg);
inline constexpr ULONG CREATE_READY = 0;
inline constexpr ULONG STACK_SPARSE = 0;
APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG ulParam, ULONG flag, ULONG cbStack);
// Waits until the thread *ptid has ended (DCWW_WAIT) or tells whether it has (DCWW_NOWAIT:
// ERROR_THREAD_NOT_TERMINATED while it runs). A thread may be waited for once.
inline constexpr ULONG DCWW_WAIT = 0;
inline constexpr ULONG DCWW_NOWAIT = 1;
inline constexpr APIRET ERROR_THREAD_NOT_TERMINATED = 294;
APIRET DosWaitThread(PTID ptid, ULONG option);

// Event semaphores: posted stays posted until reset; a wait returns at once when posted.
inline constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFF;
inline constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
inline constexpr APIRET ERROR_ALREADY_POSTED = 299;
inline constexpr APIRET ERROR_ALREADY_RESET = 300;
APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL fState);
APIRET DosCloseEventSem(HEV hev);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, PULONG pulPostCt);
// NO_ERROR when the semaphore is posted within ulTimeout milliseconds, else ERROR_TIMEOUT.
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);

APIRET DosSleep(ULONG msec);

inline constexpr ULONG EXIT_THREAD = 0;
inline constexpr ULONG EXIT_PROCESS = 1;
// Ends the process (EXIT_PROCESS) at once with the result code.
[[noreturn]] void DosExit(ULONG action, ULONG result);
