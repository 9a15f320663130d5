// File services on POSIX: DosOpen, DosRead, DosWrite and DosClose. Share modes are advisory
// flock locks, so they hold between opens and between processes. A replace or a create writes
// to a temporary file beside the named one, which DosClose commits atomically and durably or
// removes: until then, and after any failure, the named file is as it was. A replace that could
// not keep the file's owner, group or hard links rewrites the file in place instead, with its
// old bytes kept in memory to put back on a failure.
#include "dosfaults.h"
#include "handles.h"
#include "pm/pmdos.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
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

// Written bytes are gathered up to this many before they go to the system.
constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// The named file's base name is cut to this length in the temporary file's name, so that the
// temporary name stays within the filesystem's limit.
constexpr std::size_t kTempBaseMax = 200;
// The random part that ends a temporary file's name, and the characters it is made of.
constexpr std::size_t kTempSuffixLength = 6;
constexpr char kTempSuffixChars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Symbolic links followed from the name before it counts as a loop, as the system counts.
constexpr int kMaxLinks = 40;
// A file rewritten in place has its old bytes held in memory; a larger one is not rewritten.
constexpr std::size_t kInPlaceMax = std::size_t{64} * 1024 * 1024;
// A stale temporary file must be unchanged for this long before a save removes it: the moment
// between a temporary file's creation and its lock is not mistaken for an abandoned file.
constexpr std::time_t kStaleSeconds = 10;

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
    std::string path;           // the file meant: the name as opened, its symbolic links followed
    bool fTemp = false;         // writes go to a temporary file that DosClose commits
    std::string tempPath;       // the temporary file's name; empty while it has none
    bool fInPlaceSave = false;  // a replace that rewrites the named file itself
    std::vector<char> oldBytes; // for an in-place save: the file's bytes before it
    off_t cbSaved = 0;          // for an in-place save: the end of what was written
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

// Returns true when the link `name` (whose lstat is `stLink`) may be followed. As the system
// does for its own opens: in a sticky directory that anyone may write, such as /tmp, only a link
// of this user or of the directory's owner, so that nobody plants a link there that makes
// another user's save replace a file of theirs.
bool MayFollow(const std::string& name, const struct stat& stLink)
{
    struct stat stDir {};
    if (stat(DirectoryOf(name).c_str(), &stDir) != 0) {
        return false;
    }
    const bool fShared = (stDir.st_mode & S_ISVTX) != 0 && (stDir.st_mode & S_IWOTH) != 0;
    return !fShared || stLink.st_uid == geteuid() || stLink.st_uid == stDir.st_uid;
}

// Follows the symbolic links that the name's last part leads through, so that a save replaces
// the file a link points to and not the link; a link to a missing file gives that file's name.
// Returns NO_ERROR with the file's name in *pTarget, or what failed. Links in the directories
// on the way are left to the system.
APIRET FollowLinks(const std::string& path, std::string* pTarget)
{
    std::string name = path;
    for (int i = 0; i <= kMaxLinks; ++i) {
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            // A name that cannot be looked at is left for the open to tell why.
            *pTarget = name;
            return NO_ERROR;
        }
        if (!MayFollow(name, st)) {
            return ERROR_ACCESS_DENIED;
        }
        std::vector<char> target(PATH_MAX);
        const ssize_t cb = readlink(name.c_str(), target.data(), target.size());
        if (cb < 0) {
            return ErrorFromErrno(errno, ERROR_OPEN_FAILED);
        }
        if (static_cast<std::size_t>(cb) == target.size()) {
            return ERROR_FILENAME_EXCED_RANGE;
        }
        const std::string link(target.data(), static_cast<std::size_t>(cb));
        name = link.starts_with('/') ? link : DirectoryOf(name).append("/").append(link);
    }
    return ERROR_TOO_MANY_LINKS;
}

// Opens the named file itself; returns NO_ERROR with the descriptor in *pfd, whether it can be
// read in *pfReadable, ERROR_FILE_NOT_FOUND when there is no such file, or what failed. A
// replace opens it for reading too where it may, so that it can be rewritten in place. Only a
// regular file opens.
APIRET OpenNamed(const std::string& path, ULONG ulAccess, bool fReplace, int* pfd, bool* pfReadable)
{
    // O_NONBLOCK keeps the open of a pipe from waiting for its other end; regular files
    // ignore it.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
    *pfReadable = ulAccess != OPEN_ACCESS_WRITEONLY;
    if (Faulted(FaultStep::Open)) {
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

// The directory part of a name beside the named file: its directory and a slash.
std::string DirectoryPrefix(const std::string& path)
{
    const std::string dir = DirectoryOf(path);
    return dir.ends_with('/') ? dir : dir + "/";
}

// The part that starts the name of every temporary file of the named file: a dot, its base
// name, a dot. A random suffix of kTempSuffixLength characters ends it. The base name is cut to
// kTempBaseMax, and further where the whole temporary path would pass the system's limit, so
// that a file whose own path is near that limit still gets one.
std::string TempPrefix(const std::string& path)
{
    const std::size_t cbFixed = DirectoryPrefix(path).size() + 2 + kTempSuffixLength;
    const std::size_t cbRoom = PATH_MAX - 1 > cbFixed ? PATH_MAX - 1 - cbFixed : 0;
    std::string prefix(1, '.');
    prefix += BaseOf(path).substr(0, std::min(kTempBaseMax, cbRoom));
    prefix += '.';
    return prefix;
}

// Returns a new temporary file name beside the named file.
std::string NewTempName(const std::string& path)
{
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    std::lock_guard lock(mutex);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kTempSuffixChars - 2);
    std::string suffix;
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) {
        suffix += kTempSuffixChars[pick(random)];
    }
    return DirectoryPrefix(path) + TempPrefix(path) + suffix;
}

// Returns true when `name` is the name of one of the named file's temporary files.
bool IsTempNameOf(const std::string& name, const std::string& path)
{
    const std::string prefix = TempPrefix(path);
    return name.size() == prefix.size() + kTempSuffixLength && name.starts_with(prefix) &&
           std::all_of(
               name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char ch) {
                   return std::string_view(kTempSuffixChars).find(ch) != std::string_view::npos;
               });
}

// Removes the temporary files that killed saves of the named file left beside it: regular
// files of this user, by their exact name pattern, unchanged for kStaleSeconds and locked by
// nobody. A save holds its temporary file locked from the moment it has a name (and the file
// it replaces, which is locked too), so a save that is still running keeps its file.
void RemoveStaleTemps(const std::string& path)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(DirectoryOf(path), error);
    const std::time_t now = std::time(nullptr);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().string();
        struct stat st {};
        if (!IsTempNameOf(entries->path().filename().string(), path) ||
            lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            now - st.st_mtime < kStaleSeconds) {
            continue;
        }
        const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat stOpen {};
        struct stat stNow {};
        // Unlinked only while locked here, and only if the name still is the file locked.
        if (fstat(fd, &stOpen) == 0 && stOpen.st_ino == st.st_ino && stOpen.st_dev == st.st_dev &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(name.c_str(), &stNow) == 0 &&
            stNow.st_ino == st.st_ino && stNow.st_dev == st.st_dev) {
            unlink(name.c_str());
        }
        close(fd);
    }
}

// Returns true when the system can give an anonymous file a name later (through /proc).
bool CanLinkAnonymous()
{
    return access("/proc/self/fd", X_OK) == 0;
}

// Creates the temporary file beside the named one, locked, mode 0600 until the commit: an
// anonymous file where the filesystem makes one, so that a kill before the commit leaves
// nothing; else a file with a unique name. Returns NO_ERROR with its descriptor (and name)
// stored in the file, ERROR_CANNOT_MAKE when the directory takes no new file, or what failed.
APIRET CreateTemp(OpenFile& file)
{
    const std::string dir = DirectoryOf(file.path);
    const bool fAnonymous = CanLinkAnonymous();
    int fd = -1;
    int err = 0;
    std::string name;
    if (Faulted(FaultStep::CreateTemp)) {
        err = errno;
    } else {
        if (fAnonymous) {
            fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            err = errno;
        }
        // Filesystems without anonymous files refuse them with one of these.
        if (fd < 0 && (!fAnonymous || err == EOPNOTSUPP || err == EISDIR || err == EINVAL)) {
            do {
                name = NewTempName(file.path);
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

// Makes the replace of the file held in fdOld rewrite it in place: its bytes are kept in
// memory, and writes go to it. Returns NO_ERROR, or what failed with the file untouched.
APIRET StartInPlaceSave(OpenFile& file, bool fReadable)
{
    if (!fReadable) {
        // Its old bytes could not be put back after a failure.
        return ERROR_ACCESS_DENIED;
    }
    const APIRET rc = ReadWhole(file.fdOld, &file.oldBytes);
    if (rc != NO_ERROR) {
        return rc;
    }
    file.fd = file.fdOld;
    file.fdOld = -1;
    file.fInPlaceSave = true;
    return NO_ERROR;
}

// Starts the replace of the file held in fdOld: through a temporary file that keeps the old
// one's owner and group, or in place where a new file cannot be what the old one is.
APIRET StartReplace(OpenFile& file, bool fReadable)
{
    struct stat st {};
    if (fstat(file.fdOld, &st) != 0) {
        return ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    }
    if (st.st_nlink > 1) {
        // A new file would part this name from the file's other names.
        return StartInPlaceSave(file, fReadable);
    }
    const APIRET rc = CreateTemp(file);
    if (rc == ERROR_CANNOT_MAKE) {
        return StartInPlaceSave(file, fReadable);
    }
    if (rc != NO_ERROR) {
        return rc;
    }
    if (!KeepOwner(file, st)) {
        DiscardTemp(file);
        return StartInPlaceSave(file, fReadable);
    }
    return NO_ERROR;
}

// Notes how far an in-place save has written: the file's new length.
void NoteSaved(OpenFile& file)
{
    if (file.fInPlaceSave) {
        file.cbSaved = std::max(file.cbSaved, lseek(file.fd, 0, SEEK_CUR));
    }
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
    NoteSaved(file);
    if (rc != NO_ERROR) {
        file.rcFailed = rc;
    }
    return rc;
}

// Gives the temporary file its final permissions: those of the file it replaces, or
// 0666 less the umask for a new file. Returns NO_ERROR or what failed. The owner and group are
// those of the replaced file already, so its set-user-ID and set-group-ID bits stay with the
// owner and group they were given for.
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

// Gives the anonymous temporary file a unique name beside the named file; returns NO_ERROR
// with the name stored in the file, or what failed. It stays locked, so no other save takes it
// for an abandoned file.
APIRET LinkTemp(OpenFile& file)
{
    if (Faulted(FaultStep::Link)) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    std::string name;
    int rc = -1;
    do {
        name = NewTempName(file.path);
        rc = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    } while (rc != 0 && errno == EEXIST);
    if (rc != 0) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    file.tempPath = name;
    return NO_ERROR;
}

// Exchanges the names of the temporary file and the named one; returns true when done, false
// with errno set when not. The exchange keeps the old file, under the temporary name, until the
// directory is known durable: the system gives a file that was unlinked no name again.
bool ExchangeNames(const char* pszTemp, const char* pszPath)
{
    return renameat2(AT_FDCWD, pszTemp, AT_FDCWD, pszPath, RENAME_EXCHANGE) == 0;
}

// Puts the complete, synced temporary file in place of the named one and syncs the directory;
// returns NO_ERROR, or what failed with the named file as it was. A replace exchanges the two
// names, so that a failed directory sync can exchange them back; the old file's last name goes
// as soon as the directory is durable, which is as short as a complete old copy can stay beside
// the new one. Where the filesystem cannot exchange names, a plain rename replaces the old file,
// and a failed directory sync is then reported with the new file in place.
APIRET PutInPlace(OpenFile& file)
{
    if (file.tempPath.empty()) {
        const APIRET rc = LinkTemp(file);
        if (rc != NO_ERROR) {
            return rc;
        }
    }
    const char* pszTemp = file.tempPath.c_str();
    const char* pszPath = file.path.c_str();
    if (Faulted(FaultStep::Rename)) {
        const APIRET rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
        unlink(pszTemp);
        return rc;
    }
    const bool fExchanged =
        file.fdOld >= 0 && !Faulted(FaultStep::Exchange) && ExchangeNames(pszTemp, pszPath);
    if (!fExchanged && rename(pszTemp, pszPath) != 0) {
        const APIRET rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
        unlink(pszTemp);
        return rc;
    }
    const APIRET rc = SyncDirectory(DirectoryOf(file.path));
    if (rc != NO_ERROR && fExchanged) {
        // The old file takes its name back; the temporary name then holds the new one.
        if (ExchangeNames(pszTemp, pszPath)) {
            unlink(pszTemp);
        }
        return rc;
    }
    if (rc != NO_ERROR && file.fdOld < 0) {
        unlink(pszPath);
    }
    if (fExchanged) {
        // The old file, under the temporary name.
        unlink(pszTemp);
    }
    return rc;
}

// Commits a replace or a create: flush, permissions, fsync, then the rename. Returns NO_ERROR
// only when every write succeeded and the new file is in place; otherwise the temporary file
// is gone and the named file is as it was (but for a failed directory sync where names cannot
// be exchanged, see PutInPlace).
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
    if (rc == NO_ERROR) {
        rc = PutInPlace(file);
    } else if (!file.tempPath.empty()) {
        unlink(file.tempPath.c_str());
    }
    // Closed only now: its lock guards its name until the rename.
    close(file.fd);
    if (file.fdOld >= 0) {
        close(file.fdOld);
    }
    return rc;
}

// Writes the old bytes of an in-place save back over what it wrote, as well as the system
// lets it: the save failed, and this is the file's best chance.
void RestoreOldBytes(const OpenFile& file)
{
    std::size_t cbDone = 0;
    while (cbDone < file.oldBytes.size()) {
        const ssize_t cb = pwrite(file.fd, file.oldBytes.data() + cbDone,
                                  file.oldBytes.size() - cbDone, static_cast<off_t>(cbDone));
        if (cb < 0 && errno == EINTR) {
            continue;
        }
        if (cb <= 0) {
            return;
        }
        cbDone += static_cast<std::size_t>(cb);
    }
    if (ftruncate(file.fd, static_cast<off_t>(file.oldBytes.size())) == 0) {
        fsync(file.fd);
    }
}

// Commits an in-place save: write out, cut to the length written, fsync. Returns NO_ERROR, or
// what failed with the old bytes written back.
APIRET CommitInPlace(OpenFile& file)
{
    APIRET rc = FlushPending(file, FaultStep::Flush);
    if (rc == NO_ERROR) {
        rc = file.rcFailed;
    }
    if (rc == NO_ERROR && (Faulted(FaultStep::Truncate) || ftruncate(file.fd, file.cbSaved) != 0)) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR && (Faulted(FaultStep::Fsync) || fsync(file.fd) != 0)) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc != NO_ERROR) {
        RestoreOldBytes(file);
    }
    close(file.fd);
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

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG /*cbFile*/, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2)
{
    if (!pm::dos::ValidOpenArguments(pszFileName, phf, pulAction, ulAttribute, fsOpenFlags,
                                     fsOpenMode, peaop2)) {
        return ERROR_INVALID_PARAMETER;
    }
    *phf = NULLHANDLE;
    *pulAction = 0;
    std::string path = pszFileName;
    if (path.empty() || path.ends_with('/')) {
        return ERROR_FILE_NOT_FOUND;
    }
    APIRET rc = pm::dos::FollowLinks(pszFileName, &path);
    if (rc != NO_ERROR) {
        return rc;
    }
    if (path.ends_with('/')) {
        return ERROR_FILE_NOT_FOUND;
    }
    const ULONG ulIfExists = fsOpenFlags & pm::dos::kIfExistsMask;
    const ULONG ulAccess = fsOpenMode & pm::dos::kAccessMask;
    const bool fReplace = ulIfExists == OPEN_ACTION_REPLACE_IF_EXISTS;
    auto file = std::make_shared<OpenFile>();
    file->fRead = ulAccess != OPEN_ACCESS_WRITEONLY;
    file->fWrite = ulAccess != OPEN_ACCESS_READONLY;
    file->path = path;

    ULONG ulAction = 0;
    int fd = -1;
    bool fReadable = false;
    rc = pm::dos::OpenNamed(path, ulAccess, fReplace, &fd, &fReadable);
    if (rc == ERROR_FILE_NOT_FOUND) {
        if (!pm::dos::DirectoryExists(path)) {
            return ERROR_PATH_NOT_FOUND;
        }
        if ((fsOpenFlags & pm::dos::kIfNewMask) != OPEN_ACTION_CREATE_IF_NEW) {
            return ERROR_FILE_NOT_FOUND;
        }
        pm::dos::RemoveStaleTemps(path);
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
            pm::dos::RemoveStaleTemps(path);
            rc = pm::dos::StartReplace(*file, fReadable);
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
    if (file->fInPlaceSave) {
        // The file being saved ends where the writes end; the old bytes past them are not its.
        const off_t off = lseek(file->fd, 0, SEEK_CUR);
        cbRead = static_cast<ULONG>(std::clamp<off_t>(file->cbSaved - off, 0, cbRead));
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
        pm::dos::NoteSaved(*file);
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
    if (file->fTemp) {
        return pm::dos::Commit(*file);
    }
    return file->fInPlaceSave ? pm::dos::CommitInPlace(*file) : pm::dos::CloseInPlace(*file);
}
