// The copies of old bytes behind an in-place save. Before the first new byte is written over the
// old ones, a complete copy of them is written, synced and only then given its name, beside the
// file or, in a folder that takes no new file, in the user's state folder; it goes once the new
// bytes are synced. So whenever such a name exists it holds the whole old map, and the next open
// of the file that finds it puts the old bytes back.
#include "dosfile.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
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

// The base name of the file is cut to this length in the name of its copy.
constexpr std::size_t kCopyBaseMax = 160;

// The folder of the user's copies where the file's own folder takes none: the program's folder
// in the user's state folder; empty when there is no home to put it in.
std::string StateFolder()
{
    // The environment is read only here and changed by no thread of the program.
    const char* pszState = std::getenv("XDG_STATE_HOME"); // NOLINT(concurrency-mt-unsafe)
    if (pszState != nullptr && pszState[0] == '/') {
        return std::string(pszState) + "/zandrel";
    }
    const char* pszHome = std::getenv("HOME"); // NOLINT(concurrency-mt-unsafe)
    if (pszHome != nullptr && pszHome[0] == '/') {
        return std::string(pszHome) + "/.local/state/zandrel";
    }
    return {};
}

// The start of the names of the copies of the file at `path` (whose fstat is st) in the folder
// `dir`, which the copy's length ends: the file's name, the program's mark and the file's
// device and inode, hidden by a dot beside the file.
std::string CopyPrefix(const std::string& dir, const std::string& path, const struct stat& st)
{
    // Appended in steps: GCC 12 at -O3 warns, wrongly, of overlapping copies in a chain of +.
    std::string prefix = dir == DirectoryOf(path) ? "." : "";
    prefix += BaseOf(path).substr(0, kCopyBaseMax);
    prefix += ".zandrel-old-";
    prefix += std::to_string(st.st_dev);
    prefix += '-';
    prefix += std::to_string(st.st_ino);
    prefix += '-';
    return prefix;
}

// Writes the bytes to a new file in `dir`, syncs it and only then gives it the name `name`
// there, and syncs the folder; returns NO_ERROR, ERROR_CANNOT_MAKE when the folder takes no new
// file, ERROR_SAVE_INTERRUPTED when the name is taken by an earlier copy, or what failed. The
// copy is given the owner and group of the file (whose fstat is st) where the system lets it,
// so that its owner can put it back too.
APIRET WriteNamedWhole(const std::string& dir, const std::string& name, const struct stat& st,
                       const std::vector<char>& bytes)
{
    const std::string final = dir + "/" + name;
    if (Faulted(FileStep::KeepCopy)) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    std::string temp;
    // Filesystems without anonymous files refuse them with one of these.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        do {
            temp = NewTempName(final, static_cast<off_t>(bytes.size()),
                               static_cast<off_t>(bytes.size()));
            fd = open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EEXIST);
    }
    if (fd < 0) {
        return errno == EACCES || errno == EPERM ? ERROR_CANNOT_MAKE
                                                 : ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (!temp.empty()) {
        flock(fd, LOCK_EX | LOCK_NB);
    }
    // Only root may give a file away; for anyone else it stays theirs.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    std::size_t cbDone = 0;
    APIRET rc = WriteAll(fd, bytes.data(), bytes.size(), FileStep::KeepCopy, &cbDone);
    if (rc == NO_ERROR && fsync(fd) != 0) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int linked = temp.empty() ? linkat(AT_FDCWD, self.c_str(), AT_FDCWD, final.c_str(),
                                                 AT_SYMLINK_FOLLOW)
                                        : link(temp.c_str(), final.c_str());
        if (linked != 0) {
            rc =
                errno == EEXIST ? ERROR_SAVE_INTERRUPTED : ErrorFromErrno(errno, ERROR_WRITE_FAULT);
        }
    }
    if (!temp.empty()) {
        unlink(temp.c_str());
    }
    close(fd);
    if (rc == NO_ERROR) {
        rc = SyncDirectory(dir);
        if (rc != NO_ERROR) {
            unlink(final.c_str());
        }
    }
    return rc;
}

// Reads the whole copy at `copy`, which must hold exactly cb bytes, into *pBytes; returns true
// when it did.
bool ReadCopy(const std::string& copy, off_t cb, std::vector<char>* pBytes)
{
    const int fd = open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool fRead = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == cb;
    pBytes->assign(static_cast<std::size_t>(fRead ? cb : 0), '\0');
    std::size_t cbDone = 0;
    while (fRead && cbDone < pBytes->size()) {
        const ssize_t n =
            pread(fd, pBytes->data() + cbDone, pBytes->size() - cbDone, static_cast<off_t>(cbDone));
        fRead = n > 0 || (n < 0 && errno == EINTR);
        cbDone += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    close(fd);
    return fRead;
}

// Writes the bytes over the whole file at fd, cuts it to their length and syncs it; returns
// true when done. A descriptor opened for reading only is opened again for writing.
bool PutBytesBack(int fd, const std::vector<char>& bytes)
{
    if (Faulted(FileStep::PutBack)) {
        return false;
    }
    int fdWrite = fd;
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        fdWrite = open(self.c_str(), O_WRONLY | O_CLOEXEC);
        if (fdWrite < 0) {
            return false;
        }
    }
    bool fDone = true;
    std::size_t cbDone = 0;
    while (fDone && cbDone < bytes.size()) {
        const ssize_t n = pwrite(fdWrite, bytes.data() + cbDone, bytes.size() - cbDone,
                                 static_cast<off_t>(cbDone));
        fDone = n > 0 || (n < 0 && errno == EINTR);
        cbDone += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    fDone =
        fDone && ftruncate(fdWrite, static_cast<off_t>(bytes.size())) == 0 && fsync(fdWrite) == 0;
    if (fdWrite != fd) {
        close(fdWrite);
    }
    return fDone;
}

// Returns true when the owner of the copy (whose lstat is stCopy) could have written the file
// (whose fstat is st) itself, so that putting the copy back gives nobody a way to write into it:
// this user, root, the file's owner, or anyone where the file's mode lets them.
bool MayHaveWritten(const struct stat& stCopy, const struct stat& st)
{
    return stCopy.st_uid == geteuid() || stCopy.st_uid == 0 || stCopy.st_uid == st.st_uid ||
           (st.st_mode & S_IWOTH) != 0 ||
           ((st.st_mode & S_IWGRP) != 0 && stCopy.st_gid == st.st_gid);
}

// Looks in `dir` for a copy of the file at `path`: a regular file by its name, of someone who
// could have written the file, of the length its name records. Returns its name with the length in
// *pcb, or an empty string.
std::string FindCopyIn(const std::string& dir, const std::string& path, const struct stat& st,
                       off_t* pcb)
{
    const std::string prefix = CopyPrefix(dir, path, st);
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (!name.starts_with(prefix)) {
            continue;
        }
        const std::string_view size = std::string_view(name).substr(prefix.size());
        const auto [ptr, ec] = std::from_chars(size.data(), size.data() + size.size(), *pcb);
        struct stat stCopy {};
        std::string copy = dir;
        copy += "/";
        copy += name;
        if (ec == std::errc() && ptr == size.data() + size.size() && !size.empty() &&
            lstat(copy.c_str(), &stCopy) == 0 && S_ISREG(stCopy.st_mode) &&
            stCopy.st_size == *pcb && MayHaveWritten(stCopy, st)) {
            return copy;
        }
    }
    return {};
}

std::string FindCopy(const std::string& path, const struct stat& st, off_t* pcb)
{
    std::string copy = FindCopyIn(DirectoryOf(path), path, st, pcb);
    const std::string state = StateFolder();
    if (copy.empty() && !state.empty()) {
        copy = FindCopyIn(state, path, st, pcb);
    }
    return copy;
}

} // namespace

APIRET KeepOldBytes(const std::string& path, const struct stat& st, const std::vector<char>& bytes,
                    std::string* pCopy)
{
    const std::string besides = DirectoryOf(path);
    const std::string name = CopyPrefix(besides, path, st) + std::to_string(bytes.size());
    APIRET rc = WriteNamedWhole(besides, name, st, bytes);
    if (rc == NO_ERROR) {
        *pCopy = besides + "/" + name;
        return NO_ERROR;
    }
    const std::string state = StateFolder();
    if (rc != ERROR_CANNOT_MAKE || state.empty()) {
        return rc;
    }
    std::error_code error;
    std::filesystem::create_directories(state, error);
    if (!error) {
        std::filesystem::permissions(state, std::filesystem::perms::owner_all, error);
    }
    if (error) {
        // Neither beside the file nor in the user's own folder can a copy be kept.
        return ERROR_CANNOT_MAKE;
    }
    const std::string stateName = CopyPrefix(state, path, st) + std::to_string(bytes.size());
    rc = WriteNamedWhole(state, stateName, st, bytes);
    if (rc == NO_ERROR) {
        *pCopy = state + "/" + stateName;
    }
    return rc;
}

APIRET DropOldBytes(const std::string& copy)
{
    if (unlink(copy.c_str()) != 0 && errno != ENOENT) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    // Were the folder not synced, a power cut could bring the copy back: then the next open
    // puts back the old map, which is whole too.
    SyncDirectory(DirectoryOf(copy));
    return NO_ERROR;
}

std::string FindOldBytes(const std::string& path, const struct stat& st)
{
    off_t cb = 0;
    return FindCopy(path, st, &cb);
}

APIRET RecoverOldBytes(int fd, const std::string& path)
{
    struct stat st {};
    off_t cb = 0;
    if (fstat(fd, &st) != 0) {
        return ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    }
    const std::string copy = FindCopy(path, st, &cb);
    if (copy.empty()) {
        return NO_ERROR;
    }
    // A save that still runs holds the file locked; one that holds no lock was cut short.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION
                                    : ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    }
    std::vector<char> bytes;
    const bool fBack =
        ReadCopy(copy, cb, &bytes) && PutBytesBack(fd, bytes) && DropOldBytes(copy) == NO_ERROR;
    flock(fd, LOCK_UN);
    return fBack ? NO_ERROR : ERROR_SAVE_INTERRUPTED;
}

} // namespace pm::dos
