// The temporary files of the saves that write a new file beside the named one: their names, and
// the clean-up of those that a killed save left. Clean-up removes only files of this user that
// this program made for the named file: its exact name pattern, a regular file holding one of
// the two lengths its name records, locked by no save.
#include "dosfile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::dos {

namespace {

// The named file's base name is cut to this length in a temporary file's name, so that the
// temporary name stays within the filesystem's limit of 255 bytes.
constexpr std::size_t kTempBaseMax = 160;
// What follows the base name in the name of every temporary file of this program: one mark for
// an anonymous file named while it is locked, one for a file made by its name.
constexpr std::string_view kLinkedMark = "zandrel-new-";
constexpr std::string_view kNamedMark = "zandrel-tmp-";
// The two sizes a temporary file's name records: at most 20 digits each, and a dash after each.
constexpr std::size_t kTempSizesMax = 42;
// The random part that ends a temporary file's name, and the characters it is made of.
constexpr std::size_t kTempSuffixLength = 12;
constexpr std::string_view kTempSuffixChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A file made by its name is locked a moment after it is made; it must be unchanged for this
// long before it counts as abandoned.
constexpr std::time_t kStaleSeconds = 10;

// The directory part of a name beside the named file: its directory and a slash.
std::string DirectoryPrefix(const std::string& path)
{
    const std::string dir = DirectoryOf(path);
    return dir.ends_with('/') ? dir : dir + "/";
}

// The part that starts the name of a temporary file of the named file: a dot, its base name, a
// dot and the program's mark. The base name is cut to kTempBaseMax, and further where the whole
// temporary path would pass the system's limit, so that a file whose own path is near that
// limit still gets one.
std::string TempPrefix(const std::string& path, TempKind kind)
{
    const std::size_t cbFixed =
        DirectoryPrefix(path).size() + 2 + kLinkedMark.size() + kTempSizesMax + kTempSuffixLength;
    const std::size_t cbRoom = PATH_MAX - 1 > cbFixed ? PATH_MAX - 1 - cbFixed : 0;
    std::string prefix(1, '.');
    prefix += BaseOf(path).substr(0, std::min(kTempBaseMax, cbRoom));
    prefix += '.';
    prefix += kind == TempKind::Linked ? kLinkedMark : kNamedMark;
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

// Returns true when `name` is the name of one of the named file's temporary files of the kind,
// with the two sizes it records in *pcbNew and *pcbOld.
bool IsTempNameOf(const std::string& name, const std::string& path, TempKind kind, off_t* pcbNew,
                  off_t* pcbOld)
{
    const std::string prefix = TempPrefix(path, kind);
    if (!name.starts_with(prefix)) {
        return false;
    }
    std::string_view rest(name);
    rest.remove_prefix(prefix.size());
    return TakeSize(&rest, pcbNew) && TakeSize(&rest, pcbOld) && rest.size() == kTempSuffixLength &&
           rest.find_first_not_of(kTempSuffixChars) == std::string_view::npos;
}

// Returns true when the file at `name`, whose lstat is st, is one a killed save of the named
// file left: a regular file of this user's, holding one of the two sizes its name records, and
// for a file made by its name unchanged for kStaleSeconds.
bool IsStaleTemp(const std::string& name, const std::string& path, const struct stat& st)
{
    off_t cbNew = 0;
    off_t cbOld = 0;
    const bool fLinked = IsTempNameOf(BaseOf(name), path, TempKind::Linked, &cbNew, &cbOld);
    const bool fNamed =
        !fLinked && IsTempNameOf(BaseOf(name), path, TempKind::Named, &cbNew, &cbOld);
    return (fLinked || (fNamed && std::time(nullptr) - st.st_mtime >= kStaleSeconds)) &&
           S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_size == cbNew || st.st_size == cbOld);
}

} // namespace

std::string NewTempName(const std::string& path, TempKind kind, off_t cbNew, off_t cbOld)
{
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    std::lock_guard lock(mutex);
    std::uniform_int_distribution<std::size_t> pick(0, kTempSuffixChars.size() - 1);
    std::string suffix;
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) {
        suffix += kTempSuffixChars[pick(random)];
    }
    return DirectoryPrefix(path) + TempPrefix(path, kind) + std::to_string(cbNew) + "-" +
           std::to_string(cbOld) + "-" + suffix;
}

void RemoveStaleTemps(const std::string& path)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(DirectoryOf(path), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().string();
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 || !IsStaleTemp(name, path, st)) {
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

} // namespace pm::dos
