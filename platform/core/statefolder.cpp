// The program's state folder, found and checked.
#include "statefolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm {

std::string StateFolder()
{
    // The environment is read only here and changed by no thread of the program.
    const char* pszState = std::getenv("XDG_STATE_HOME"); // NOLINT(concurrency-mt-unsafe)
    // A relative value counts as unset, so the path never depends on the working directory:
    // "state" falls through to HOME, "/var/s" gives "/var/s/zandrel".
    if (pszState != nullptr && pszState[0] == '/') {
        return std::string(pszState) + "/zandrel";
    }
    const char* pszHome = std::getenv("HOME"); // NOLINT(concurrency-mt-unsafe)
    if (pszHome != nullptr && pszHome[0] == '/') {
        return std::string(pszHome) + "/.local/state/zandrel";
    }
    return {};
}

int OpenOwnFolder(int dirfd, const char* name, bool fMake, bool fPrivate)
{
    // The result is not looked at: a folder already there is fine, and after another failure the
    // open or the checks below decide.
    if (fMake) {
        mkdirat(dirfd, name, 0700);
    }
    const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    // Mode 0755 passes 022 but fails 077, which also refuses reading. The checks use the open
    // descriptor, so the folder checked is the one returned even if the name is replaced
    // meanwhile.
    const mode_t others = fPrivate ? 077 : 022;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & others) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenStateFolder(bool fMake)
{
    const std::string folder = StateFolder();
    if (folder.empty()) {
        return -1;
    }
    if (fMake) {
        std::error_code error;
        // Makes the parents only; OpenOwnFolder makes the last folder.
        std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
    }
    return OpenOwnFolder(AT_FDCWD, folder.c_str(), fMake, false);
}

} // namespace pm
