// Names as the system resolves them: the folders of a typed name with their links and "..", and
// the symbolic links its last part leads through, so that a save replaces the file a link points
// to and not the link.
#include "dosfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace pm::dos {

namespace {

// Symbolic links followed from the name before it counts as a loop, as the system counts.
constexpr int kMaxLinks = 40;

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

// Returns the folder `dir` as the system resolves it, an absolute path without links, in
// *pReal; NO_ERROR or what failed (ERROR_PATH_NOT_FOUND when there is no such folder).
APIRET RealDirectory(const std::string& dir, std::string* pReal)
{
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(dir.c_str(), nullptr),
                                                           &std::free);
    if (real == nullptr) {
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                   : ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    }
    *pReal = real.get();
    return NO_ERROR;
}

} // namespace

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool NameHolds(const std::string& name, int fd)
{
    struct stat stName {};
    struct stat stFd {};
    return lstat(name.c_str(), &stName) == 0 && fstat(fd, &stFd) == 0 && SameFile(stName, stFd);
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

APIRET ResolveName(const std::string& typed, std::string* pPath)
{
    if (typed.size() >= PATH_MAX) {
        // The system takes no longer name.
        return ERROR_FILENAME_EXCED_RANGE;
    }
    std::string name = typed;
    for (int i = 0; i <= kMaxLinks; ++i) {
        const std::string base = BaseOf(name);
        if (base.empty()) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (base == "." || base == "..") {
            return ERROR_DIRECTORY;
        }
        std::string dir;
        const APIRET rc = RealDirectory(DirectoryOf(name), &dir);
        if (rc != NO_ERROR) {
            return rc;
        }
        name = dir == "/" ? dir : dir + "/";
        name += base;
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            // A name that cannot be looked at is left for the open to tell why.
            *pPath = name;
            return NO_ERROR;
        }
        if (!MayFollow(name, st)) {
            return ERROR_ACCESS_DENIED;
        }
        std::vector<char> target(PATH_MAX);
        const ssize_t cb = readlink(name.c_str(), target.data(), target.size());
        if (cb < 0 && errno == EINVAL) {
            // The link was replaced meanwhile: the name is looked at again.
            name = typed;
            continue;
        }
        if (cb < 0) {
            return ErrorFromErrno(errno, ERROR_OPEN_FAILED);
        }
        if (static_cast<std::size_t>(cb) == target.size()) {
            return ERROR_FILENAME_EXCED_RANGE;
        }
        const std::string link(target.data(), static_cast<std::size_t>(cb));
        if (link.starts_with('/')) {
            name = link;
        } else {
            name = dir;
            name += '/';
            name += link;
        }
    }
    return ERROR_TOO_MANY_LINKS;
}

} // namespace pm::dos
