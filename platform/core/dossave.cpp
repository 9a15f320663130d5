// The saves that write a new file: a replace or a create writes to a temporary file beside the
// named one, which DosClose commits by exchanging the names once the file is durable, checking
// that the name still is the file the save opened; until then, and after any failure, the named
// file is as it was. A replace whose new file could not be what the old one is (its owner,
// group, attributes or hard links) rewrites the file in place instead (dosinplace.cpp).
#include "dosfile.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::dos {

namespace {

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

// Returns true when the system can give an anonymous file a name later (through /proc).
bool CanLinkAnonymous()
{
    return access("/proc/self/fd", X_OK) == 0;
}

// Creates the temporary file beside the named one, locked, mode 0600 until the commit: an
// anonymous file where the filesystem makes one, so that a kill before the commit leaves
// nothing; else a file with a unique name, which records the declared length. cbOld is the
// length of the file it replaces. Returns NO_ERROR with its descriptor (and name) stored in the
// file, ERROR_CANNOT_MAKE when the directory takes no new file, or what failed.
APIRET CreateTemp(OpenFile& file, off_t cbOld)
{
    const std::string dir = DirectoryOf(file.path);
    const bool fAnonymous = CanLinkAnonymous();
    int fd = -1;
    int err = 0;
    std::string name;
    if (Faulted(FileStep::CreateTemp)) {
        err = errno;
    } else {
        if (fAnonymous) {
            fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            err = errno;
        }
        // Filesystems without anonymous files refuse them with one of these.
        if (fd < 0 && (!fAnonymous || err == EOPNOTSUPP || err == EISDIR || err == EINVAL)) {
            do {
                name = NewTempName(file.path, TempKind::Named, file.cbDeclared, cbOld);
                fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
                err = errno;
            } while (fd < 0 && err == EEXIST);
        }
    }
    if (fd < 0) {
        if (err == EACCES || err == EPERM) {
            return ERROR_CANNOT_MAKE;
        }
        return err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err, ERROR_OPEN_FAILED);
    }
    // A new inode that nobody else has open: the lock is granted at once.
    flock(fd, LOCK_EX | LOCK_NB);
    file.fd = fd;
    file.tempPath = name;
    return NO_ERROR;
}

// Removes the temporary file of a commit that will not happen.
void DiscardTemp(OpenFile& file)
{
    if (!file.tempPath.empty()) {
        unlink(file.tempPath.c_str());
    }
    close(file.fd);
    file.fd = -1;
    file.tempPath.clear();
}

// Gives the temporary file the owner and group of the file it replaces; returns true when it
// has them. Only root may give a file away, and others only a group they belong to; a
// filesystem that ignores owners may claim success, so the result is checked.
bool KeepOwner(const OpenFile& file, const struct stat& stOld)
{
    struct stat st {};
    return fchown(file.fd, stOld.st_uid, stOld.st_gid) == 0 && fstat(file.fd, &st) == 0 &&
           st.st_uid == stOld.st_uid && st.st_gid == stOld.st_gid;
}

// Gives the temporary file its final permissions: those of the file it replaces, or
// 0666 less the umask for a new file. Returns NO_ERROR or what failed. The owner and group are
// those of the replaced file already, so its set-user-ID and set-group-ID bits stay with the
// owner and group they were given for; the ACL's mask is the group's bits, as it was.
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

// Gives the anonymous temporary file a unique name beside the named file, recording its length
// and the replaced file's; returns NO_ERROR with the name stored in the file, or what failed. It
// stays locked, so no other save takes it for an abandoned file.
APIRET LinkTemp(OpenFile& file)
{
    if (Faulted(FileStep::Link)) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    struct stat st {};
    struct stat stOld {};
    if (fstat(file.fd, &st) != 0 || (file.fdOld >= 0 && fstat(file.fdOld, &stOld) != 0)) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    const off_t cbOld = file.fdOld >= 0 ? stOld.st_size : st.st_size;
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    std::string name;
    int rc = -1;
    do {
        name = NewTempName(file.path, TempKind::Linked, st.st_size, cbOld);
        rc = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    } while (rc != 0 && errno == EEXIST);
    if (rc != 0) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    file.tempPath = name;
    return NO_ERROR;
}

// Exchanges the names of the temporary file and the named one; returns true when done, false
// with errno set when not.
bool ExchangeNames(const char* pszTemp, const char* pszPath)
{
    return renameat2(AT_FDCWD, pszTemp, AT_FDCWD, pszPath, RENAME_EXCHANGE) == 0;
}

// Removes the temporary name when it still holds the file at fd, and nothing else.
void UnlinkIfHolds(const std::string& name, int fd)
{
    if (NameHolds(name, fd)) {
        unlink(name.c_str());
    }
}

// Replaces the named file by the temporary one by exchanging their names, and checks that what
// came out is the file this save opened; returns NO_ERROR with the old file under the temporary
// name, ERROR_FILE_CHANGED with both names put back as they were when another program had put
// something else at the name, or what failed; *pfCannot is set where the filesystem cannot
// exchange names, with nothing moved.
APIRET ExchangeChecked(OpenFile& file, bool* pfCannot)
{
    *pfCannot = false;
    const char* pszTemp = file.tempPath.c_str();
    const char* pszPath = file.path.c_str();
    // Most changes are seen before anything moves; the check after the exchange takes the rest,
    // but for what another program does in the moment between the exchange and the check.
    if (!NameHolds(file.path, file.fdOld)) {
        UnlinkIfHolds(file.tempPath, file.fd);
        return ERROR_FILE_CHANGED;
    }
    if (Faulted(FileStep::Exchange) || !ExchangeNames(pszTemp, pszPath)) {
        if (errno == ENOENT) {
            // Another program took the file away: the name stays empty.
            UnlinkIfHolds(file.tempPath, file.fd);
            return ERROR_FILE_CHANGED;
        }
        *pfCannot = errno == EINVAL || errno == ENOSYS;
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (NameHolds(file.tempPath, file.fdOld)) {
        return NO_ERROR;
    }
    // A folder, a link or another file: it goes back to its name, untouched.
    if (ExchangeNames(pszTemp, pszPath)) {
        UnlinkIfHolds(file.tempPath, file.fd);
    }
    return ERROR_FILE_CHANGED;
}

// Where names cannot be exchanged: renames the temporary file over the named one when the name
// still is the file this save opened (or, for a create, holds nothing); returns NO_ERROR,
// ERROR_FILE_CHANGED, or what failed.
APIRET RenameChecked(const OpenFile& file)
{
    const char* pszTemp = file.tempPath.c_str();
    const char* pszPath = file.path.c_str();
    if (file.fdOld >= 0 && !NameHolds(file.path, file.fdOld)) {
        return ERROR_FILE_CHANGED;
    }
    if (file.fdOld < 0) {
        if (renameat2(AT_FDCWD, pszTemp, AT_FDCWD, pszPath, RENAME_NOREPLACE) == 0) {
            return NO_ERROR;
        }
        if (errno == EEXIST) {
            return ERROR_FILE_CHANGED;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
        }
    }
    return rename(pszTemp, pszPath) == 0 ? NO_ERROR : ErrorFromErrno(errno, ERROR_WRITE_FAULT);
}

// Puts the complete, synced temporary file in place of the named one and syncs the directory;
// returns NO_ERROR, or what failed with the named file as it was. A replace exchanges the two
// names, so that a failed directory sync or a name that no longer holds the file opened can
// exchange them back; the old file's last name goes as soon as the directory is durable, which
// is as short as a complete old copy can stay beside the new one. Where the filesystem cannot
// exchange names, a rename replaces the old file, and a failed directory sync is then reported
// with the new file in place.
APIRET PutInPlace(OpenFile& file)
{
    if (file.tempPath.empty()) {
        const APIRET rc = LinkTemp(file);
        if (rc != NO_ERROR) {
            return rc;
        }
    }
    if (Faulted(FileStep::Rename)) {
        const APIRET rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
        unlink(file.tempPath.c_str());
        return rc;
    }
    bool fCannotExchange = file.fdOld < 0;
    APIRET rc = NO_ERROR;
    if (file.fdOld >= 0) {
        rc = ExchangeChecked(file, &fCannotExchange);
        if (rc == ERROR_FILE_CHANGED) {
            return rc;
        }
    }
    const bool fExchanged = rc == NO_ERROR && !fCannotExchange;
    if (fCannotExchange) {
        rc = RenameChecked(file);
    }
    if (rc != NO_ERROR) {
        UnlinkIfHolds(file.tempPath, file.fd);
        return rc;
    }
    rc = SyncDirectory(DirectoryOf(file.path));
    if (rc != NO_ERROR && fExchanged) {
        // The old file takes its name back; the temporary name then holds the new one.
        if (ExchangeNames(file.tempPath.c_str(), file.path.c_str())) {
            UnlinkIfHolds(file.tempPath, file.fd);
        }
        return rc;
    }
    if (rc != NO_ERROR && file.fdOld < 0) {
        UnlinkIfHolds(file.path, file.fd);
    }
    if (fExchanged) {
        // The old file, under the temporary name.
        UnlinkIfHolds(file.tempPath, file.fdOld);
    }
    if (rc == NO_ERROR && !NameHolds(file.path, file.fd)) {
        // Another program moved the new file away at once: the name does not hold the save.
        rc = ERROR_FILE_CHANGED;
    }
    return rc;
}

} // namespace

APIRET SyncDirectory(const std::string& dir)
{
    if (Faulted(FileStep::DirFsync)) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    const int rc = fsync(fd);
    const int err = errno;
    close(fd);
    // A filesystem that cannot sync a directory (EINVAL) has nothing to sync.
    return rc == 0 || err == EINVAL ? NO_ERROR : ErrorFromErrno(err, ERROR_WRITE_FAULT);
}

APIRET StartCreate(OpenFile& file)
{
    RemoveStaleTemps(file.path);
    file.saving = Saving::Create;
    return CreateTemp(file, static_cast<off_t>(file.cbDeclared));
}

APIRET StartReplace(OpenFile& file, bool fReadable)
{
    struct stat st {};
    if (fstat(file.fdOld, &st) != 0) {
        return ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    }
    if (st.st_nlink > 1) {
        // A new file would part this name from the file's other names.
        return StartInPlaceSave(file, fReadable, st);
    }
    const APIRET rc = CreateTemp(file, st.st_size);
    if (rc == ERROR_CANNOT_MAKE) {
        return StartInPlaceSave(file, fReadable, st);
    }
    if (rc != NO_ERROR) {
        return rc;
    }
    if (!KeepOwner(file, st) || !CopyAttributes(file.fdOld, file.fd)) {
        DiscardTemp(file);
        return StartInPlaceSave(file, fReadable, st);
    }
    file.saving = Saving::Replace;
    return NO_ERROR;
}

APIRET Commit(OpenFile& file)
{
    APIRET rc = FlushPending(file, FileStep::Flush);
    if (rc == NO_ERROR) {
        rc = file.rcFailed;
    }
    if (rc == NO_ERROR) {
        rc = SetFinalMode(file);
    }
    if (rc == NO_ERROR && (Faulted(FileStep::Fsync) || fsync(file.fd) != 0)) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR) {
        rc = PutInPlace(file);
    } else if (!file.tempPath.empty()) {
        UnlinkIfHolds(file.tempPath, file.fd);
    }
    // Closed only now: its lock guards its name until the exchange.
    close(file.fd);
    if (file.fdOld >= 0) {
        close(file.fdOld);
    }
    return rc;
}

} // namespace pm::dos
