// The locks of the share modes: advisory locks of both kinds that programs take on Linux, a
// flock lock and an fcntl record lock of the open file description, so that they hold between
// opens and between processes, and against other programs that lock a file either way (flock,
// fcntl or lockf).
#include "dosfile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace pm::dos {

APIRET LockRecords(int fd, bool fExclusive)
{
    const bool fReadOnly = (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
    struct flock lock {};
    lock.l_whence = SEEK_SET;
    if (fExclusive && fReadOnly) {
        // A descriptor for reading holds no write lock: it looks for any lock of another's,
        // then holds a shared one.
        lock.l_type = F_WRLCK;
        if (fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) {
            return ERROR_SHARING_VIOLATION;
        }
        lock = {};
        lock.l_whence = SEEK_SET;
    }
    lock.l_type = fReadOnly ? F_RDLCK : F_WRLCK;
    while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EAGAIN || errno == EACCES) {
            return ERROR_SHARING_VIOLATION;
        }
        if (errno != EINTR) {
            // A filesystem without record locks has the flock lock only.
            return errno == ENOLCK || errno == EINVAL ? NO_ERROR
                                                      : ErrorFromErrno(errno, ERROR_OPEN_FAILED);
        }
    }
    return NO_ERROR;
}

APIRET LockForSharing(int fd, bool fWrite, ULONG ulShare)
{
    if (!fWrite && ulShare == OPEN_SHARE_DENYNONE) {
        return NO_ERROR;
    }
    const bool fExclusive = fWrite || ulShare != OPEN_SHARE_DENYWRITE;
    while (flock(fd, (fExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION
                                        : ErrorFromErrno(errno, ERROR_OPEN_FAILED);
        }
    }
    return LockRecords(fd, fExclusive);
}

} // namespace pm::dos
