// File services on POSIX: DosOpen, DosRead, DosWrite, DosClose and what they ask of an open file.
// Share modes are the locks of doslock.cpp. A replace or a create is handed to the saves
// (dossave.cpp, dosinplace.cpp), which DosClose commits.
#include "dosfile.h"
#include "handles.h"
#include "pm/pmdos.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace pm::dos {

namespace {

constexpr ULONG kIfExistsMask = 0x000F;
constexpr ULONG kIfNewMask = 0x00F0;
constexpr ULONG kAccessMask = 0x0007;
constexpr ULONG kShareMask = 0x0070;
constexpr ULONG kHintMask = OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NO_CACHE;
// Opens of a name that other saves replace meanwhile, before the name counts as in use.
constexpr int kOpenTries = 8;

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

// Returns true when the folder belongs to the system's own file systems, whose files are views
// of the running system and hold nothing that is saved: /proc and /sys.
bool IsSystemFolder(const std::string& dir)
{
    struct statfs fs {};
    return statfs(dir.c_str(), &fs) == 0 &&
           (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
}

// Opens the named file itself; returns NO_ERROR with the descriptor in *pfd, whether it can be
// read in *pfReadable, ERROR_FILE_NOT_FOUND when there is no such file, or what failed. A
// replace opens it for reading too where it may, so that it can be rewritten in place. Only a
// regular file opens, and that is known from its fstat before any byte is read.
APIRET OpenNamed(const std::string& path, ULONG ulAccess, bool fReplace, int* pfd, bool* pfReadable)
{
    // O_NONBLOCK keeps the open of a pipe from waiting for its other end, and the open of a file
    // under another program's lease from waiting for it; regular files ignore it otherwise.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
    *pfReadable = ulAccess != OPEN_ACCESS_WRITEONLY;
    if (Faulted(FileStep::Open)) {
        fd = -1;
    } else if (ulAccess == OPEN_ACCESS_READONLY) {
        fd = open(path.c_str(), flags | O_RDONLY);
    } else if (ulAccess == OPEN_ACCESS_READWRITE || !fReplace) {
        fd = open(path.c_str(), flags | (ulAccess == OPEN_ACCESS_READWRITE ? O_RDWR : O_WRONLY));
    } else {
        fd = open(path.c_str(), flags | O_RDWR);
        *pfReadable = fd >= 0 || errno != EACCES;
        if (!*pfReadable) {
            fd = open(path.c_str(), flags | O_WRONLY);
        }
    }
    if (fd < 0) {
        return ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    }
    struct stat st {};
    APIRET rc = NO_ERROR;
    if (fstat(fd, &st) != 0) {
        rc = ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    } else if (S_ISDIR(st.st_mode)) {
        rc = ERROR_DIRECTORY;
    } else if (!S_ISREG(st.st_mode)) {
        rc = ERROR_NOT_REGULAR_FILE;
    }
    if (rc != NO_ERROR) {
        close(fd);
        return rc;
    }
    *pfd = fd;
    return NO_ERROR;
}

// Opens the existing file at `path` (its descriptor fd) as the flags ask, once what killed saves
// of it left is dealt with: their temporary files beside it, and this user's record of a save
// that was cut short. Returns NO_ERROR with the action in *pulAction, or what failed with fd
// closed. *pfReplaced is set, with fd closed, when a replace finds that
// another save put a new file at the name before this one had the lock: the name is to be
// opened again.
APIRET OpenExisting(OpenFile& file, int fd, bool fReadable, ULONG fsOpenFlags, ULONG fsOpenMode,
                    ULONG* pulAction, bool* pfReplaced)
{
    *pfReplaced = false;
    const ULONG ulIfExists = fsOpenFlags & kIfExistsMask;
    APIRET rc = ulIfExists == OPEN_ACTION_FAIL_IF_EXISTS ? ERROR_OPEN_FAILED : NO_ERROR;
    if (rc == NO_ERROR) {
        RemoveStaleTemps(file.path);
        rc = LookAtEarlierSave(fd, file.path, &file.notice);
    }
    if (rc == NO_ERROR) {
        rc = LockForSharing(fd, CanWrite(file), fsOpenMode & kShareMask);
    }
    struct stat st {};
    if (rc == NO_ERROR && fstat(fd, &st) != 0) {
        rc = ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    }
    if (rc == NO_ERROR && ulIfExists == OPEN_ACTION_OPEN_IF_EXISTS) {
        file.fd = fd;
        *pulAction = FILE_EXISTED;
        return NO_ERROR;
    }
    struct stat stName {};
    if (rc == NO_ERROR && (lstat(file.path.c_str(), &stName) != 0 || stName.st_ino != st.st_ino ||
                           stName.st_dev != st.st_dev)) {
        *pfReplaced = true;
        close(fd);
        return ERROR_SHARING_VIOLATION;
    }
    if (rc == NO_ERROR) {
        file.fdOld = fd;
        rc = StartReplace(file, fReadable);
        *pulAction = FILE_TRUNCATED;
    }
    if (rc != NO_ERROR) {
        close(fd);
        file.fdOld = -1;
    }
    return rc;
}

// Closes a file read or written in place; returns NO_ERROR or the first write that failed.
APIRET CloseInPlace(OpenFile& file)
{
    APIRET rc = FlushPending(file, FileStep::Flush);
    if (rc == NO_ERROR) {
        rc = file.rcFailed;
    }
    if (close(file.fd) != 0 && CanWrite(file) && rc == NO_ERROR && errno != EINTR) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    return rc;
}

ULONG ClampToUlong(off_t n)
{
    return static_cast<ULONG>(std::clamp<off_t>(n, 0, std::numeric_limits<ULONG>::max()));
}

} // namespace

APIRET ErrorFromErrno(int err, APIRET fallback)
{
    switch (err) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ELOOP:
    case EMLINK:
        return ERROR_TOO_MANY_LINKS;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EISDIR:
        return ERROR_DIRECTORY;
    case ENXIO:
    case ENODEV:
        return ERROR_NOT_REGULAR_FILE;
    case ETXTBSY:
    case EBUSY:
    case EWOULDBLOCK: // a lease of another program's on the file
        return ERROR_SHARING_VIOLATION;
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
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    default:
        return fallback;
    }
}

APIRET WriteAll(int fd, const char* pb, std::size_t n, FileStep step, std::size_t* pcbDone)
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

APIRET FlushPending(OpenFile& file, FileStep step)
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

bool WriteWholeAt(int fd, const std::vector<char>& bytes)
{
    std::size_t cbDone = 0;
    while (cbDone < bytes.size()) {
        const ssize_t cb =
            pwrite(fd, bytes.data() + cbDone, bytes.size() - cbDone, static_cast<off_t>(cbDone));
        if (cb < 0 && errno == EINTR) {
            continue;
        }
        if (cb <= 0) {
            return false;
        }
        cbDone += static_cast<std::size_t>(cb);
    }
    return ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
}

APIRET ReadAtMost(int fd, std::size_t cbMax, std::vector<char>* pBytes)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return ErrorFromErrno(errno, ERROR_READ_FAULT);
    }
    // Read in steps, so that a file that claims to be huge takes no more memory than cbMax.
    pBytes->assign(std::min(cbMax, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0))), '\0');
    std::size_t cbDone = 0;
    while (cbDone < cbMax) {
        if (cbDone == pBytes->size()) {
            pBytes->resize(std::min(cbMax, cbDone + kBufferSize));
        }
        const ssize_t cb =
            pread(fd, pBytes->data() + cbDone, pBytes->size() - cbDone, static_cast<off_t>(cbDone));
        if (cb < 0 && errno == EINTR) {
            continue;
        }
        if (cb < 0) {
            return ErrorFromErrno(errno, ERROR_READ_FAULT);
        }
        if (cb == 0) {
            break;
        }
        cbDone += static_cast<std::size_t>(cb);
    }
    pBytes->resize(cbDone);
    return NO_ERROR;
}

} // namespace pm::dos

using pm::Handles;
using pm::dos::OpenFile;

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2)
{
    if (!pm::dos::ValidOpenArguments(pszFileName, phf, pulAction, ulAttribute, fsOpenFlags,
                                     fsOpenMode, peaop2)) {
        return ERROR_INVALID_PARAMETER;
    }
    *phf = NULLHANDLE;
    *pulAction = 0;
    std::string path;
    APIRET rc = pm::dos::ResolveName(pszFileName, &path);
    if (rc != NO_ERROR) {
        return rc;
    }
    const ULONG ulAccess = fsOpenMode & pm::dos::kAccessMask;
    const bool fReplace = (fsOpenFlags & pm::dos::kIfExistsMask) == OPEN_ACTION_REPLACE_IF_EXISTS;
    auto file = std::make_shared<OpenFile>();
    file->access = ulAccess == OPEN_ACCESS_READONLY    ? pm::dos::Access::Read
                   : ulAccess == OPEN_ACCESS_WRITEONLY ? pm::dos::Access::Write
                                                       : pm::dos::Access::ReadWrite;
    file->path = path;
    file->cbDeclared = cbFile;
    if (CanWrite(*file) && pm::dos::IsSystemFolder(pm::dos::DirectoryOf(path))) {
        return ERROR_SYSTEM_FOLDER;
    }

    ULONG ulAction = 0;
    bool fReplaced = true;
    // A save that ends while this one waits for nothing but its lock leaves a new file at the
    // name, which is the one to replace; saves that keep doing so count as using the file.
    for (int i = 0; i < pm::dos::kOpenTries && fReplaced; ++i) {
        int fd = -1;
        bool fReadable = false;
        fReplaced = false;
        rc = pm::dos::OpenNamed(path, ulAccess, fReplace, &fd, &fReadable);
        if (rc == ERROR_FILE_NOT_FOUND) {
            if ((fsOpenFlags & pm::dos::kIfNewMask) != OPEN_ACTION_CREATE_IF_NEW) {
                return ERROR_FILE_NOT_FOUND;
            }
            rc = pm::dos::StartCreate(*file);
            ulAction = FILE_CREATED;
        } else if (rc == NO_ERROR) {
            rc = pm::dos::OpenExisting(*file, fd, fReadable, fsOpenFlags, fsOpenMode, &ulAction,
                                       &fReplaced);
        }
    }
    if (rc != NO_ERROR) {
        return rc;
    }
    *phf = Handles().Add(file);
    *pulAction = ulAction;
    return NO_ERROR;
}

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
    if (!CanRead(*file)) {
        return ERROR_ACCESS_DENIED;
    }
    // Bytes written before are in the file before this reads past them.
    APIRET rc = pm::dos::FlushPending(*file, pm::dos::FileStep::Flush);
    if (rc != NO_ERROR) {
        return rc;
    }
    if (pm::dos::Faulted(pm::dos::FileStep::Read)) {
        return pm::dos::ErrorFromErrno(errno, ERROR_READ_FAULT);
    }
    char* pb = static_cast<char*>(pBuffer);
    if (file->saving == pm::dos::Saving::InPlace) {
        // The file being saved is what was written to it so far.
        pm::dos::InPlaceSave& save = file->inPlace;
        *pcbActual =
            static_cast<ULONG>(std::min<std::size_t>(cbRead, save.image.size() - save.pos));
        std::copy_n(save.image.begin() + static_cast<std::ptrdiff_t>(save.pos), *pcbActual, pb);
        save.pos += *pcbActual;
        return NO_ERROR;
    }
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
    if (!CanWrite(*file)) {
        return ERROR_ACCESS_DENIED;
    }
    if (file->rcFailed != NO_ERROR) {
        return file->rcFailed;
    }
    const char* pb = static_cast<const char*>(pBuffer);
    if (file->saving == pm::dos::Saving::InPlace) {
        // Held until DosClose writes it over the file, no larger than a file saved in place.
        pm::dos::InPlaceSave& save = file->inPlace;
        if (cbWrite > pm::dos::kInPlaceMax - save.pos) {
            file->rcFailed = ERROR_NOT_ENOUGH_MEMORY;
            return file->rcFailed;
        }
        save.image.resize(std::max(save.image.size(), save.pos + cbWrite));
        std::copy_n(pb, cbWrite, save.image.begin() + static_cast<std::ptrdiff_t>(save.pos));
        save.pos += cbWrite;
        *pcbActual = cbWrite;
        return NO_ERROR;
    }
    if (file->pending.size() + cbWrite > pm::dos::kBufferSize) {
        const APIRET rc = pm::dos::FlushPending(*file, pm::dos::FileStep::Write);
        if (rc != NO_ERROR) {
            return rc;
        }
    }
    if (cbWrite >= pm::dos::kBufferSize) {
        std::size_t cbDone = 0;
        const APIRET rc =
            pm::dos::WriteAll(file->fd, pb, cbWrite, pm::dos::FileStep::Write, &cbDone);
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

APIRET DosClose(HFILE hFile)
{
    const std::shared_ptr<OpenFile> file = Handles().Take<OpenFile>(hFile);
    if (file == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::lock_guard lock(file->mutex);
    switch (file->saving) {
    case pm::dos::Saving::Create:
    case pm::dos::Saving::Replace:
        return pm::dos::Commit(*file);
    case pm::dos::Saving::InPlace:
        return pm::dos::CommitInPlace(*file);
    case pm::dos::Saving::None:
        break;
    }
    return pm::dos::CloseInPlace(*file);
}

APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf)
{
    if (ulInfoLevel != FIL_STANDARD || pInfo == nullptr || cbInfoBuf < sizeof(FILESTATUS3)) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::shared_ptr<OpenFile> file = Handles().Share<OpenFile>(hf);
    if (file == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::lock_guard lock(file->mutex);
    struct stat st {};
    if (fstat(file->fd, &st) != 0) {
        return pm::dos::ErrorFromErrno(errno, ERROR_READ_FAULT);
    }
    const off_t cbFile = file->saving == pm::dos::Saving::InPlace
                             ? static_cast<off_t>(file->inPlace.image.size())
                             : st.st_size + static_cast<off_t>(file->pending.size());
    FILESTATUS3 info{};
    info.cbFile = pm::dos::ClampToUlong(cbFile);
    info.cbFileAlloc = pm::dos::ClampToUlong(st.st_blocks * 512);
    info.attrFile = FILE_NORMAL;
    std::memcpy(pInfo, &info, sizeof info);
    return NO_ERROR;
}

APIRET DosQuerySaveNotice(HFILE hf, PULONG pulNotice, PSZ pszKept, ULONG cchKept)
{
    if (pulNotice == nullptr || pszKept == nullptr || cchKept == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::shared_ptr<OpenFile> file = Handles().Share<OpenFile>(hf);
    if (file == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::lock_guard lock(file->mutex);
    if (file->notice.kept.size() >= cchKept) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    *pulNotice = file->notice.ulNotice;
    std::memcpy(pszKept, file->notice.kept.c_str(), file->notice.kept.size() + 1);
    return NO_ERROR;
}
