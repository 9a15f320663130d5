// The saving machinery: a replace or a create writes to a temporary file beside the named one,
// which DosClose commits by exchanging the names once the file is durable, checking that the
// name still is the file the save opened; until then, and after any failure, the named file is
// as it was. A replace whose new file could not be what the old one is (its owner, group,
// attributes or hard links) rewrites the file in place instead, behind a synced copy of the old
// bytes (doscopy.cpp). Clean-up removes only the temporary files this program made.
#include "dosfile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::dos {

namespace {

// The named file's base name is cut to this length in a temporary file's name, so that the
// temporary name stays within the filesystem's limit of 255 bytes.
constexpr std::size_t kTempBaseMax = 160;
// What follows the base name in the name of every temporary file of this program.
constexpr std::string_view kTempMark = "zandrel-new-";
// The two sizes a temporary file's name records: at most 20 digits each, and a dash after each.
constexpr std::size_t kTempSizesMax = 42;
// The random part that ends a temporary file's name, and the characters it is made of.
constexpr std::size_t kTempSuffixLength = 12;
constexpr std::string_view kTempSuffixChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A file rewritten in place has its old bytes held in memory; a larger one is not rewritten.
constexpr std::size_t kInPlaceMax = std::size_t{64} * 1024 * 1024;
// A stale temporary file must be unchanged for this long before a save removes it: the moment
// between a named temporary file's creation and its lock is not mistaken for an abandoned file.
constexpr std::time_t kStaleSeconds = 10;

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

// The directory part of a name beside the named file: its directory and a slash.
std::string DirectoryPrefix(const std::string& path)
{
    const std::string dir = DirectoryOf(path);
    return dir.ends_with('/') ? dir : dir + "/";
}

// The part that starts the name of every temporary file of the named file: a dot, its base
// name, a dot and the program's mark. The base name is cut to kTempBaseMax, and further where
// the whole temporary path would pass the system's limit, so that a file whose own path is near
// that limit still gets one.
std::string TempPrefix(const std::string& path)
{
    const std::size_t cbFixed =
        DirectoryPrefix(path).size() + 2 + kTempMark.size() + kTempSizesMax + kTempSuffixLength;
    const std::size_t cbRoom = PATH_MAX - 1 > cbFixed ? PATH_MAX - 1 - cbFixed : 0;
    std::string prefix(1, '.');
    prefix += BaseOf(path).substr(0, std::min(kTempBaseMax, cbRoom));
    prefix += '.';
    prefix += kTempMark;
    return prefix;
}

// Reads a decimal size from the front of *pText and the '-' after it; returns false when there
// is none.
bool TakeSize(std::string_view* pText, off_t* pcb)
{
    const char* const pEnd = pText->data() + pText->size();
    const auto [ptr, ec] = std::from_chars(pText->data(), pEnd, *pcb);
    if (ec != std::errc() || ptr == pText->data() || ptr == pEnd || *ptr != '-') {
        return false;
    }
    pText->remove_prefix(static_cast<std::size_t>(ptr - pText->data()) + 1);
    return true;
}

// Returns true when `name` is the name of one of the named file's temporary files, with the
// two sizes it records in *pcbNew and *pcbOld.
bool IsTempNameOf(const std::string& name, const std::string& path, off_t* pcbNew, off_t* pcbOld)
{
    const std::string prefix = TempPrefix(path);
    if (!name.starts_with(prefix)) {
        return false;
    }
    std::string_view rest(name);
    rest.remove_prefix(prefix.size());
    return TakeSize(&rest, pcbNew) && TakeSize(&rest, pcbOld) && rest.size() == kTempSuffixLength &&
           rest.find_first_not_of(kTempSuffixChars) == std::string_view::npos;
}

// Returns true when the file at `name`, whose lstat is st, is one a killed save of the named
// file left: a regular file of this user or of the map's owner, holding one of the two sizes its
// name records, unchanged for kStaleSeconds.
bool IsStaleTemp(const std::string& name, const std::string& path, const struct stat& st,
                 uid_t uidMap)
{
    off_t cbNew = 0;
    off_t cbOld = 0;
    return IsTempNameOf(BaseOf(name), path, &cbNew, &cbOld) && S_ISREG(st.st_mode) &&
           (st.st_uid == geteuid() || st.st_uid == uidMap) &&
           (st.st_size == cbNew || st.st_size == cbOld) &&
           std::time(nullptr) - st.st_mtime >= kStaleSeconds;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
                name = NewTempName(file.path, file.cbDeclared, cbOld);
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
    file.fTemp = true;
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
    file.fTemp = false;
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

// Reads the whole file at fd from its start into *pBytes; returns NO_ERROR or what failed.
APIRET ReadWhole(int fd, std::vector<char>* pBytes)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return ErrorFromErrno(errno, ERROR_READ_FAULT);
    }
    if (static_cast<std::size_t>(st.st_size) > kInPlaceMax) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    pBytes->assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t cbDone = 0;
    while (cbDone < pBytes->size()) {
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

// Makes the replace of the file held in fdOld (whose fstat is st) rewrite it in place: its old
// bytes are kept in memory and in a synced copy on the disk before anything is written, and
// writes go to it. Returns NO_ERROR, or what failed with the file untouched.
APIRET StartInPlaceSave(OpenFile& file, bool fReadable, const struct stat& st)
{
    if (!fReadable) {
        // Its old bytes could not be kept.
        return ERROR_ACCESS_DENIED;
    }
    APIRET rc = ReadWhole(file.fdOld, &file.oldBytes);
    if (rc == NO_ERROR) {
        rc = KeepOldBytes(file.path, st, file.oldBytes, &file.copyPath);
    }
    if (rc != NO_ERROR) {
        return rc;
    }
    file.fd = file.fdOld;
    file.fdOld = -1;
    file.fInPlaceSave = true;
    return NO_ERROR;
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
        name = NewTempName(file.path, st.st_size, cbOld);
        rc = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    } while (rc != 0 && errno == EEXIST);
    if (rc != 0) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    file.tempPath = name;
    return NO_ERROR;
}

// Returns true when the name holds the file at fd.
bool NameHolds(const std::string& name, int fd)
{
    struct stat stName {};
    struct stat stFd {};
    return lstat(name.c_str(), &stName) == 0 && fstat(fd, &stFd) == 0 && SameFile(stName, stFd);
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
    return rc;
}

// Writes the old bytes of an in-place save back over what it wrote, as well as the system
// lets it: the save failed, and this is the file's best chance. Returns true when the file
// holds them again, durably.
bool RestoreOldBytes(const OpenFile& file)
{
    std::size_t cbDone = 0;
    while (cbDone < file.oldBytes.size()) {
        const ssize_t cb = pwrite(file.fd, file.oldBytes.data() + cbDone,
                                  file.oldBytes.size() - cbDone, static_cast<off_t>(cbDone));
        if (cb < 0 && errno == EINTR) {
            continue;
        }
        if (cb <= 0) {
            return false;
        }
        cbDone += static_cast<std::size_t>(cb);
    }
    return ftruncate(file.fd, static_cast<off_t>(file.oldBytes.size())) == 0 && fsync(file.fd) == 0;
}

} // namespace

std::string NewTempName(const std::string& path, off_t cbNew, off_t cbOld)
{
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    std::lock_guard lock(mutex);
    std::uniform_int_distribution<std::size_t> pick(0, kTempSuffixChars.size() - 1);
    std::string suffix;
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) {
        suffix += kTempSuffixChars[pick(random)];
    }
    return DirectoryPrefix(path) + TempPrefix(path) + std::to_string(cbNew) + "-" +
           std::to_string(cbOld) + "-" + suffix;
}

void RemoveStaleTemps(const std::string& path, uid_t uidMap)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(DirectoryOf(path), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().string();
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 || !IsStaleTemp(name, path, st, uidMap)) {
            continue;
        }
        const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat stOpen {};
        struct stat stNow {};
        // Unlinked only while locked here, and only if the name still is the file locked: a
        // save holds its temporary file locked from the moment it has a name, and the file it
        // replaces too.
        if (fstat(fd, &stOpen) == 0 && SameFile(stOpen, st) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(name.c_str(), &stNow) == 0 && SameFile(stNow, st)) {
            unlink(name.c_str());
        }
        close(fd);
    }
}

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
    RemoveStaleTemps(file.path, geteuid());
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
    return NO_ERROR;
}

void NoteSaved(OpenFile& file)
{
    if (file.fInPlaceSave) {
        file.cbSaved = std::max(file.cbSaved, lseek(file.fd, 0, SEEK_CUR));
    }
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

// Commits an in-place save: write out, cut to the length written, fsync, and only then the
// copy of the old bytes goes. Returns NO_ERROR, or what failed with the old bytes written back.
APIRET CommitInPlace(OpenFile& file)
{
    APIRET rc = FlushPending(file, FileStep::Flush);
    if (rc == NO_ERROR) {
        rc = file.rcFailed;
    }
    if (rc == NO_ERROR && (Faulted(FileStep::Truncate) || ftruncate(file.fd, file.cbSaved) != 0)) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR && (Faulted(FileStep::Fsync) || fsync(file.fd) != 0)) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR) {
        // A copy left behind would put the old bytes back over the new ones at the next open.
        rc = DropOldBytes(file.copyPath);
    }
    if (rc != NO_ERROR && RestoreOldBytes(file)) {
        DropOldBytes(file.copyPath);
    }
    close(file.fd);
    return rc;
}

} // namespace pm::dos
