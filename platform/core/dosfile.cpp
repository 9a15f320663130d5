// File services on POSIX: DosOpen, DosRead, DosWrite and DosClose. Share modes are advisory
// flock locks, so they hold between opens and between processes. A replace or a create writes
// to a temporary file beside the named one, which DosClose commits atomically and durably or
// removes: until then, and after any failure, the named file is as it was.
#include "dosfaults.h"
#include "handles.h"
#include "pm/pmdos.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::dos {

namespace {

// Written bytes are gathered up to this many before they go to the system.
constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// The named file's base name is cut to this length in the temporary file's name, so that the
// temporary name stays within the filesystem's limit.
constexpr std::size_t kTempBaseMax = 200;

constexpr ULONG kIfExistsMask = 0x000F;
constexpr ULONG kIfNewMask = 0x00F0;
constexpr ULONG kAccessMask = 0x0007;
constexpr ULONG kShareMask = 0x0070;
constexpr ULONG kHintMask = OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NO_CACHE;

struct OpenFile {
    static constexpr HandleKind kHandleKind = HandleKind::File;
    std::mutex mutex; // one call at a time per handle
    int fd = -1;      // what reads and writes use: the named file, or the temporary file
    int fdOld = -1;   // a file being replaced, held for its lock and its permissions; else -1
    bool fRead = false;
    bool fWrite = false;
    std::string path;           // the name as opened
    std::string tempPath;       // the temporary file that DosClose commits; empty: in place
    std::vector<char> pending;  // written bytes not yet handed to the system
    APIRET rcFailed = NO_ERROR; // the first failed write: no more writes, and DosClose fails
};

// Returns the error code for errno `err`; `fallback` for the device's own failures.
APIRET ErrorFromErrno(int err, APIRET fallback)
{
    switch (err) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ENXIO:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    default:
        return fallback;
    }
}

// Returns true, with errno set, when a test has made this step fail.
bool Faulted(FaultStep step)
{
    const int err = TakeFault(step);
    if (err == 0) {
        return false;
    }
    errno = err;
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns the process's umask, which a new file's permissions leave out. Read from /proc, as
// the only other way to read it sets it for every thread for a moment.
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Accepts exactly the flags and modes declared for DosOpen, in the combinations that mean
// something: replacing needs write access, and some action must be allowed.
bool ValidOpenArguments(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG ulAttribute,
                        ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2)
{
    const ULONG ulIfExists = fsOpenFlags & kIfExistsMask;
    const ULONG ulIfNew = fsOpenFlags & kIfNewMask;
    const ULONG ulAccess = fsOpenMode & kAccessMask;
    const ULONG ulShare = fsOpenMode & kShareMask;
    if (pszFileName == nullptr || phf == nullptr || pulAction == nullptr ||
        ulAttribute != FILE_NORMAL || peaop2 != nullptr) {
        return false;
    }
    if ((fsOpenFlags & ~(kIfExistsMask | kIfNewMask)) != 0 ||
        ulIfExists > OPEN_ACTION_REPLACE_IF_EXISTS ||
        (ulIfNew != OPEN_ACTION_FAIL_IF_NEW && ulIfNew != OPEN_ACTION_CREATE_IF_NEW) ||
        (ulIfExists == OPEN_ACTION_FAIL_IF_EXISTS && ulIfNew == OPEN_ACTION_FAIL_IF_NEW)) {
        return false;
    }
    if ((fsOpenMode & ~(kAccessMask | kShareMask | kHintMask)) != 0 ||
        ulAccess > OPEN_ACCESS_READWRITE || ulShare < OPEN_SHARE_DENYREADWRITE ||
        ulShare > OPEN_SHARE_DENYNONE) {
        return false;
    }
    return !(ulIfExists == OPEN_ACTION_REPLACE_IF_EXISTS && ulAccess == OPEN_ACCESS_READONLY);
}

// Opens the named file itself with the access asked for; returns NO_ERROR with the descriptor
// in *pfd, ERROR_FILE_NOT_FOUND when there is no such file, or what failed. Only a regular
// file opens: a directory, a device or a pipe is ERROR_ACCESS_DENIED.
APIRET OpenNamed(const std::string& path, ULONG ulAccess, int* pfd)
{
    // O_NONBLOCK keeps the open of a pipe from waiting for its other end; regular files
    // ignore it.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (ulAccess == OPEN_ACCESS_READONLY) {
        flags |= O_RDONLY;
    } else if (ulAccess == OPEN_ACCESS_WRITEONLY) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDWR;
    }
    const int fd = Faulted(FaultStep::Open) ? -1 : open(path.c_str(), flags);
    if (fd < 0) {
        return ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    *pfd = fd;
    return NO_ERROR;
}

// Returns true when the directory that would hold the named file exists.
bool DirectoryExists(const std::string& path)
{
    struct stat st {};
    return stat(DirectoryOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the advisory lock that the access and share mode ask for on the open file: none for a
// reader that denies nothing, a shared lock for a reader that denies writing, an exclusive one
// for a writer or a reader that denies reading. Returns NO_ERROR, or ERROR_SHARING_VIOLATION
// when another open's lock stands against it.
APIRET LockForSharing(int fd, bool fWrite, ULONG ulShare)
{
    if (!fWrite && ulShare == OPEN_SHARE_DENYNONE) {
        return NO_ERROR;
    }
    const int operation = !fWrite && ulShare == OPEN_SHARE_DENYWRITE ? LOCK_SH : LOCK_EX;
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION
                                        : ErrorFromErrno(errno, ERROR_OPEN_FAILED);
        }
    }
    return NO_ERROR;
}

// Creates the temporary file beside the named one: same directory, a unique name, O_EXCL, mode
// 0600 until the commit. Returns NO_ERROR with its descriptor and name stored in the file, or
// what failed.
APIRET CreateTemp(OpenFile& file)
{
    const std::string dir = DirectoryOf(file.path);
    std::string name = dir + (dir.ends_with('/') ? "." : "/.") +
                       BaseOf(file.path).substr(0, kTempBaseMax) + ".XXXXXX";
    const int fd = Faulted(FaultStep::CreateTemp) ? -1 : mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    }
    file.fd = fd;
    file.tempPath = name;
    return NO_ERROR;
}

// Hands all n bytes to the system, counting those written in *pcbDone; returns NO_ERROR or
// what failed. A write that moves nothing means the disk is full.
APIRET WriteAll(int fd, const char* pb, std::size_t n, FaultStep step, std::size_t* pcbDone)
{
    *pcbDone = 0;
    if (Faulted(step)) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    while (*pcbDone < n) {
        const ssize_t cb = write(fd, pb + *pcbDone, n - *pcbDone);
        if (cb < 0 && errno == EINTR) {
            continue;
        }
        if (cb < 0) {
            return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
        }
        if (cb == 0) {
            return ERROR_DISK_FULL;
        }
        *pcbDone += static_cast<std::size_t>(cb);
    }
    return NO_ERROR;
}

// Writes out the buffered bytes and empties the buffer; returns NO_ERROR or what failed, which
// the file keeps as its failure.
APIRET FlushPending(OpenFile& file, FaultStep step)
{
    if (file.pending.empty()) {
        return NO_ERROR;
    }
    std::size_t cbDone = 0;
    const APIRET rc = WriteAll(file.fd, file.pending.data(), file.pending.size(), step, &cbDone);
    file.pending.clear();
    if (rc != NO_ERROR) {
        file.rcFailed = rc;
    }
    return rc;
}

// Gives the temporary file its final permissions: those of the file it replaces, or
// 0666 less the umask for a new file. Returns NO_ERROR or what failed.
APIRET SetFinalMode(const OpenFile& file)
{
    mode_t mode = 0666 & ~CurrentUmask();
    if (file.fdOld >= 0) {
        struct stat st {};
        if (fstat(file.fdOld, &st) != 0) {
            return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
        }
        mode = st.st_mode & 07777;
    }
    return fchmod(file.fd, mode) == 0 ? NO_ERROR : ErrorFromErrno(errno, ERROR_WRITE_FAULT);
}

// Makes the directory's entries durable; returns NO_ERROR or what failed. A filesystem that
// cannot sync a directory (EINVAL) has nothing to sync.
APIRET SyncDirectory(const std::string& dir)
{
    if (Faulted(FaultStep::DirFsync)) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    const int rc = fsync(fd);
    const int err = errno;
    close(fd);
    return rc == 0 || err == EINVAL ? NO_ERROR : ErrorFromErrno(err, ERROR_WRITE_FAULT);
}

// Puts the complete, synced temporary file in place of the named one and syncs the directory;
// returns NO_ERROR, or what failed with the named file as it was. An old file is exchanged
// with the temporary one rather than overwritten, so that a failed directory sync can swap it
// back; on a filesystem that cannot exchange, a plain rename is all there is, and a failed
// directory sync after it is reported with the new file in place.
APIRET PutInPlace(const OpenFile& file)
{
    const char* pszTemp = file.tempPath.c_str();
    const char* pszPath = file.path.c_str();
    if (Faulted(FaultStep::Rename)) {
        const APIRET rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
        unlink(pszTemp);
        return rc;
    }
    const bool fExchanged =
        file.fdOld >= 0 && renameat2(AT_FDCWD, pszTemp, AT_FDCWD, pszPath, RENAME_EXCHANGE) == 0;
    if (!fExchanged && rename(pszTemp, pszPath) != 0) {
        const APIRET rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
        unlink(pszTemp);
        return rc;
    }
    const APIRET rc = SyncDirectory(DirectoryOf(file.path));
    if (rc != NO_ERROR) {
        if (fExchanged) {
            // The temporary name holds the old file now: remove it only once it is back.
            if (renameat2(AT_FDCWD, pszTemp, AT_FDCWD, pszPath, RENAME_EXCHANGE) == 0) {
                unlink(pszTemp);
            }
        } else if (file.fdOld < 0) {
            unlink(pszPath);
        }
        return rc;
    }
    if (fExchanged) {
        // The old file, under the temporary name. The new one is in place whatever this does.
        unlink(pszTemp);
    }
    return NO_ERROR;
}

// Commits a replace or a create: flush, permissions, fsync, then the rename. Returns NO_ERROR
// only when every write succeeded and the new file is in place; otherwise the temporary file
// is gone and the named file is as it was.
APIRET Commit(OpenFile& file)
{
    APIRET rc = FlushPending(file, FaultStep::Flush);
    if (rc == NO_ERROR) {
        rc = file.rcFailed;
    }
    if (rc == NO_ERROR) {
        rc = SetFinalMode(file);
    }
    if (rc == NO_ERROR && (Faulted(FaultStep::Fsync) || fsync(file.fd) != 0)) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (close(file.fd) != 0 && rc == NO_ERROR && errno != EINTR) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR) {
        rc = PutInPlace(file);
    } else {
        unlink(file.tempPath.c_str());
    }
    if (file.fdOld >= 0) {
        close(file.fdOld);
    }
    return rc;
}

// Closes a file read or written in place; returns NO_ERROR or the first write that failed.
APIRET CloseInPlace(OpenFile& file)
{
    APIRET rc = FlushPending(file, FaultStep::Flush);
    if (rc == NO_ERROR) {
        rc = file.rcFailed;
    }
    if (close(file.fd) != 0 && file.fWrite && rc == NO_ERROR && errno != EINTR) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    return rc;
}

} // namespace

} // namespace pm::dos

using pm::Handles;
using pm::dos::OpenFile;

// Opens the named file or starts a new one as the flags say; returns NO_ERROR with the handle
// in *phf and FILE_EXISTED, FILE_CREATED or FILE_TRUNCATED in *pulAction, or what failed.
// cbFile is a hint and does not set the size: the file holds what is written. SEQUENTIAL and
// NO_CACHE are hints too; a commit is synced to the disk whatever they say.
APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG /*cbFile*/, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2)
{
    if (!pm::dos::ValidOpenArguments(pszFileName, phf, pulAction, ulAttribute, fsOpenFlags,
                                     fsOpenMode, peaop2)) {
        return ERROR_INVALID_PARAMETER;
    }
    *phf = NULLHANDLE;
    *pulAction = 0;
    const std::string path = pszFileName;
    if (path.empty() || path.ends_with('/')) {
        return ERROR_FILE_NOT_FOUND;
    }
    const ULONG ulIfExists = fsOpenFlags & pm::dos::kIfExistsMask;
    const ULONG ulAccess = fsOpenMode & pm::dos::kAccessMask;
    auto file = std::make_shared<OpenFile>();
    file->fRead = ulAccess != OPEN_ACCESS_WRITEONLY;
    file->fWrite = ulAccess != OPEN_ACCESS_READONLY;
    file->path = path;

    ULONG ulAction = 0;
    int fd = -1;
    APIRET rc = pm::dos::OpenNamed(path, ulAccess, &fd);
    if (rc == ERROR_FILE_NOT_FOUND) {
        if (!pm::dos::DirectoryExists(path)) {
            return ERROR_PATH_NOT_FOUND;
        }
        if ((fsOpenFlags & pm::dos::kIfNewMask) != OPEN_ACTION_CREATE_IF_NEW) {
            return ERROR_FILE_NOT_FOUND;
        }
        rc = pm::dos::CreateTemp(*file);
        ulAction = FILE_CREATED;
    } else if (rc == NO_ERROR) {
        if (ulIfExists == OPEN_ACTION_FAIL_IF_EXISTS) {
            close(fd);
            return ERROR_OPEN_FAILED;
        }
        rc = pm::dos::LockForSharing(fd, file->fWrite, fsOpenMode & pm::dos::kShareMask);
        if (rc == NO_ERROR && ulIfExists == OPEN_ACTION_OPEN_IF_EXISTS) {
            file->fd = fd;
            ulAction = FILE_EXISTED;
        } else if (rc == NO_ERROR) {
            file->fdOld = fd;
            rc = pm::dos::CreateTemp(*file);
            ulAction = FILE_TRUNCATED;
        }
        if (rc != NO_ERROR) {
            close(fd);
        }
    }
    if (rc != NO_ERROR) {
        return rc;
    }
    *phf = Handles().Add(file);
    *pulAction = ulAction;
    return NO_ERROR;
}

// Reads up to cbRead bytes at the handle's position, until the buffer is full or the file
// ends; returns NO_ERROR with the count in *pcbActual (0 at the end), or what failed.
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual)
{
    if (pcbActual == nullptr || (pBuffer == nullptr && cbRead > 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    *pcbActual = 0;
    const std::shared_ptr<OpenFile> file = Handles().Share<OpenFile>(hFile);
    if (file == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::lock_guard lock(file->mutex);
    if (!file->fRead) {
        return ERROR_ACCESS_DENIED;
    }
    // Bytes written before are in the file before this reads past them.
    APIRET rc = pm::dos::FlushPending(*file, pm::dos::FaultStep::Flush);
    if (rc != NO_ERROR) {
        return rc;
    }
    if (pm::dos::Faulted(pm::dos::FaultStep::Read)) {
        return pm::dos::ErrorFromErrno(errno, ERROR_READ_FAULT);
    }
    char* pb = static_cast<char*>(pBuffer);
    while (*pcbActual < cbRead) {
        const ssize_t cb = read(file->fd, pb + *pcbActual, cbRead - *pcbActual);
        if (cb < 0 && errno == EINTR) {
            continue;
        }
        if (cb < 0) {
            return pm::dos::ErrorFromErrno(errno, ERROR_READ_FAULT);
        }
        if (cb == 0) {
            break;
        }
        *pcbActual += static_cast<ULONG>(cb);
    }
    return NO_ERROR;
}

// Writes cbWrite bytes at the handle's position; returns NO_ERROR with *pcbActual = cbWrite,
// or what failed with the count that reached the file. Small writes are gathered and reach the
// system at the latest at DosClose, whose result then tells whether they arrived. After a
// failed write the handle refuses further writes with the same error.
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual)
{
    if (pcbActual == nullptr || (pBuffer == nullptr && cbWrite > 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    *pcbActual = 0;
    const std::shared_ptr<OpenFile> file = Handles().Share<OpenFile>(hFile);
    if (file == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::lock_guard lock(file->mutex);
    if (!file->fWrite) {
        return ERROR_ACCESS_DENIED;
    }
    if (file->rcFailed != NO_ERROR) {
        return file->rcFailed;
    }
    const char* pb = static_cast<const char*>(pBuffer);
    if (file->pending.size() + cbWrite > pm::dos::kBufferSize) {
        const APIRET rc = pm::dos::FlushPending(*file, pm::dos::FaultStep::Write);
        if (rc != NO_ERROR) {
            return rc;
        }
    }
    if (cbWrite >= pm::dos::kBufferSize) {
        std::size_t cbDone = 0;
        const APIRET rc =
            pm::dos::WriteAll(file->fd, pb, cbWrite, pm::dos::FaultStep::Write, &cbDone);
        *pcbActual = static_cast<ULONG>(cbDone);
        if (rc != NO_ERROR) {
            file->rcFailed = rc;
        }
        return rc;
    }
    file->pending.insert(file->pending.end(), pb, pb + cbWrite);
    *pcbActual = cbWrite;
    return NO_ERROR;
}

// Closes the handle, which is then unknown. A replace or a create is committed here; returns
// NO_ERROR only when every byte written through the handle is in the file (and, for a commit,
// the file is in place and durable), else what failed.
APIRET DosClose(HFILE hFile)
{
    const std::shared_ptr<OpenFile> file = Handles().Take<OpenFile>(hFile);
    if (file == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::lock_guard lock(file->mutex);
    return file->tempPath.empty() ? pm::dos::CloseInPlace(*file) : pm::dos::Commit(*file);
}
