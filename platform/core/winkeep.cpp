// Unsaved work kept in the user's state folder. A run's record is written by a thread of its own a
// little after it changes, at once by the thread that takes SIGTERM and SIGHUP, and when the
// session saves or ends; the records that runs which did not end cleanly left behind are offered
// back one at a time. A run holds a lock on a file beside its record for as long as it lives, so a
// record whose lock is free belongs to no running copy of the program.
#include "pm/pmwin.h"
#include "statefolder.h"
#include "winstate.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// An edit is on the disk this long after it was made at the latest.
constexpr auto kWriteDelay = std::chrono::seconds(2);

constexpr std::string_view kUnsavedPrefix = "unsaved-";
constexpr std::string_view kSessionPrefix = "session-";
constexpr std::string_view kRecordSuffix = ".keep";
constexpr std::string_view kLockSuffix = ".lock";

// An open descriptor, closed with its owner.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { Close(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

// The state folder, opened and checked as the user's alone; made where it is missing.
Fd OpenKeepFolder()
{
    return Fd(pm::OpenStateFolder(true));
}

bool WriteAll(int fd, const std::vector<BYTE>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Replaces the file name in the folder as a whole with bytes: a file of the user's alone, synced,
// then renamed over the old one, and the folder synced.
bool WriteWhole(int folder, const std::string& name, const std::vector<BYTE>& bytes)
{
    const std::string temporary = "." + name + ".new";
    Fd fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                   0600));
    if (!fd.Valid()) {
        return false;
    }
    const bool written =
        ::fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
    fd.Close();
    if (!written || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    ::fsync(folder);
    return true;
}

// The whole file name in the folder, a link not followed; false when it cannot be read.
bool ReadWhole(int folder, const std::string& name, std::vector<BYTE>& bytes, time_t& modified)
{
    Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!fd.Valid() || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    bytes.clear();
    BYTE buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    modified = status.st_mtim.tv_sec;
    return true;
}

// A session's key names a file: letters, digits, "_", "-" and "." not in the first place.
bool PlainName(const std::string& key)
{
    return !key.empty() && key.front() != '.' && key.size() <= 200 &&
           std::ranges::all_of(key, [](char ch) {
               return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '.';
           });
}

DATETIME LocalDateTime(time_t when)
{
    struct tm local {};
    localtime_r(&when, &local);
    DATETIME dt{};
    dt.hours = static_cast<BYTE>(local.tm_hour);
    dt.minutes = static_cast<BYTE>(local.tm_min);
    dt.seconds = static_cast<BYTE>(local.tm_sec);
    dt.day = static_cast<BYTE>(local.tm_mday);
    dt.month = static_cast<BYTE>(local.tm_mon + 1);
    dt.year = static_cast<USHORT>(local.tm_year + 1900);
    dt.timezone = static_cast<SHORT>(-local.tm_gmtoff / 60);
    dt.weekday = static_cast<BYTE>(local.tm_wday);
    return dt;
}

// Everything here is shared by the GUI thread, the writer and the signal thread. Files are
// written under writeMutex, which is taken before mutex; the GUI thread takes only mutex to hand
// over a record, so an edit never waits for the disk.
struct Keeper {
    std::mutex writeMutex;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<BYTE> record;
    bool unsaved = false;
    bool pending = false; // the unsaved record is not on the disk yet
    Clock::time_point due;
    std::string stem; // this run's file names without their suffix; empty until it writes
    Fd lock;          // held on stem's lock file while the run lives
    bool written = false;
    // The restored session whose record was looked for.
    std::optional<std::string> sessionTaken;
    bool pastEnd = false; // the session ended the run: its unsaved record stays
    std::string offered;  // the stem of the record offered last
    Fd offeredLock;
    std::set<std::string> seen;
};

// Never destroyed: the threads use it until the process ends.
Keeper& K()
{
    static auto* keeper = new Keeper;
    return *keeper;
}

// Writes the run's unsaved record, under both locks; the run's lock is taken first, so that no
// other copy takes the record for one that a dead run left.
void WriteOwn(Keeper& k)
{
    k.pending = false;
    Fd folder = OpenKeepFolder();
    if (!folder.Valid()) {
        return;
    }
    if (k.stem.empty()) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        k.stem = std::string(kUnsavedPrefix) + std::to_string(::getpid()) + "-" +
                 std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    }
    if (!k.lock.Valid()) {
        k.lock = Fd(::openat(folder.Get(), (k.stem + std::string(kLockSuffix)).c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!k.lock.Valid() || ::flock(k.lock.Get(), LOCK_EX | LOCK_NB) != 0) {
            k.lock.Close();
            return;
        }
    }
    k.written =
        WriteWhole(folder.Get(), k.stem + std::string(kRecordSuffix), k.record) || k.written;
}

// Removes the run's record from the disk, under both locks.
void RemoveOwn(Keeper& k)
{
    if (!k.written) {
        return;
    }
    Fd folder = OpenKeepFolder();
    if (folder.Valid()) {
        ::unlinkat(folder.Get(), (k.stem + std::string(kRecordSuffix)).c_str(), 0);
    }
    k.written = false;
}

// The record that is due, written a little after its first edit: a person painting on does not
// put it off.
void WriterLoop()
{
    Keeper& k = K();
    for (;;) {
        std::unique_lock lock(k.mutex);
        k.changed.wait(lock, [&k] { return k.pending; });
        if (!k.changed.wait_until(lock, k.due, [&k] { return !k.pending; })) {
            lock.unlock();
            const std::lock_guard write(k.writeMutex);
            lock.lock();
            if (k.pending && k.unsaved) {
                WriteOwn(k);
            }
        }
    }
}

// SIGTERM and SIGHUP end the process as they would have, once the unsaved record is written.
void SignalLoop(sigset_t signals)
{
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    Keeper& k = K();
    {
        const std::lock_guard write(k.writeMutex);
        const std::lock_guard lock(k.mutex);
        if (k.unsaved) {
            WriteOwn(k);
        }
    }
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(signal);
}

sigset_t KeptSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// A program started from this one gets the signals as usual.
void UnblockInChild()
{
    const sigset_t signals = KeptSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

// The stems of the unsaved records in the folder, with the time each was written.
std::vector<std::pair<time_t, std::string>> UnsavedRecords(int folder)
{
    std::vector<std::pair<time_t, std::string>> stems;
    const int listed = ::dup(folder);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (dir == nullptr && listed >= 0) {
        ::close(listed);
    }
    if (dir == nullptr) {
        return stems;
    }
    // A stream of this call's own, which no other thread reads.
    while (const dirent* entry = ::readdir(dir)) { // NOLINT(concurrency-mt-unsafe)
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kUnsavedPrefix) || !name.ends_with(kRecordSuffix)) {
            continue;
        }
        std::string stem(name.substr(0, name.size() - kRecordSuffix.size()));
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            stems.emplace_back(status.st_mtim.tv_sec, std::move(stem));
        }
    }
    ::closedir(dir);
    return stems;
}

// Locks the record's lock file; an invalid descriptor when a running copy holds it.
Fd LockUnsaved(int folder, const std::string& stem)
{
    Fd held(::openat(folder, (stem + std::string(kLockSuffix)).c_str(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (held.Valid() && ::flock(held.Get(), LOCK_EX | LOCK_NB) != 0) {
        held.Close();
    }
    return held;
}

// Removes an unsaved record and its lock file.
void RemoveUnsaved(int folder, const std::string& stem)
{
    ::unlinkat(folder, (stem + std::string(kRecordSuffix)).c_str(), 0);
    ::unlinkat(folder, (stem + std::string(kLockSuffix)).c_str(), 0);
}

// The unsaved records that the session's own run left at its end hold what the session's record
// holds, which the restarted run now has: they are not offered again.
void RemoveSessionCopies(int folder, const std::vector<BYTE>& session)
{
    std::vector<BYTE> bytes;
    time_t modified = 0;
    for (const auto& [when, stem] : UnsavedRecords(folder)) {
        const Fd held = LockUnsaved(folder, stem);
        if (held.Valid() && ReadWhole(folder, stem + std::string(kRecordSuffix), bytes, modified) &&
            bytes == session) {
            RemoveUnsaved(folder, stem);
        }
    }
}

} // namespace

namespace pm::win {

void StartKeeping()
{
    static std::once_flag started;
    std::call_once(started, [] {
        const sigset_t signals = KeptSignals();
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        pthread_atfork(nullptr, nullptr, UnblockInChild);
        std::thread(SignalLoop, signals).detach();
        std::thread(WriterLoop).detach();
    });
}

void EndKeeping()
{
    Keeper& k = K();
    const std::lock_guard write(k.writeMutex);
    const std::lock_guard lock(k.mutex);
    if (k.pastEnd && k.unsaved) {
        WriteOwn(k);
    }
    if (k.lock.Valid() && !(k.pastEnd && k.written)) {
        RemoveOwn(k);
        Fd folder = OpenKeepFolder();
        if (folder.Valid()) {
            ::unlinkat(folder.Get(), (k.stem + std::string(kLockSuffix)).c_str(), 0);
        }
    }
    k.lock.Close();
    k.offeredLock.Close();
    k.record.clear();
    k.unsaved = false;
    k.pending = false;
    k.stem.clear();
    k.written = false;
    k.sessionTaken.reset();
    k.pastEnd = false;
    k.offered.clear();
    k.seen.clear();
}

void KeepPastEnd()
{
    Keeper& k = K();
    const std::lock_guard write(k.writeMutex);
    const std::lock_guard lock(k.mutex);
    k.pastEnd = true;
    if (k.unsaved) {
        WriteOwn(k);
    }
}

} // namespace pm::win

BOOL WinSetKeep(const void* pb, ULONG cb, BOOL fUnsaved)
{
    pm::win::StartKeeping();
    Keeper& k = K();
    {
        const std::lock_guard lock(k.mutex);
        try {
            const auto* bytes = static_cast<const BYTE*>(pb);
            k.record.assign(bytes, bytes == nullptr ? bytes : bytes + cb);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        k.unsaved = fUnsaved != FALSE && pb != nullptr;
        if (k.unsaved && !k.pending) {
            k.pending = true;
            k.due = Clock::now() + kWriteDelay;
            k.changed.notify_all();
        } else if (!k.unsaved) {
            k.pending = false;
        }
    }
    if (fUnsaved == FALSE || pb == nullptr) {
        const std::lock_guard write(k.writeMutex);
        const std::lock_guard lock(k.mutex);
        if (!k.unsaved) {
            RemoveOwn(k);
        }
    }
    return TRUE;
}

ULONG WinQueryKept(PVOID pb, ULONG cbMax, PDATETIME pdt, PBOOL pfSession)
{
    Keeper& k = K();
    const std::lock_guard lock(k.mutex);
    Fd folder = OpenKeepFolder();
    if (!folder.Valid()) {
        return 0;
    }
    std::vector<BYTE> bytes;
    time_t modified = 0;
    bool session = false;
    // Looked for once for the session the run was restored from.
    const std::optional<std::string> key = pm::ActiveHost().RestoredSession();
    if (key && key != k.sessionTaken) {
        k.sessionTaken = key;
        session =
            PlainName(*key) &&
            ReadWhole(folder.Get(), std::string(kSessionPrefix) + *key + std::string(kRecordSuffix),
                      bytes, modified);
        if (session) {
            RemoveSessionCopies(folder.Get(), bytes);
        }
    }
    if (!session) {
        k.offered.clear();
        k.offeredLock.Close();
        std::vector<std::pair<time_t, std::string>> stems = UnsavedRecords(folder.Get());
        std::erase_if(stems, [&k](const auto& record) {
            return record.second == k.stem || k.seen.contains(record.second);
        });
        // The newest first.
        std::ranges::sort(stems, std::greater<>());
        for (const auto& [when, stem] : stems) {
            Fd held = LockUnsaved(folder.Get(), stem);
            if (!held.Valid()) {
                continue; // a running copy's own
            }
            if (ReadWhole(folder.Get(), stem + std::string(kRecordSuffix), bytes, modified)) {
                k.seen.insert(stem);
                k.offered = stem;
                k.offeredLock = std::move(held);
                break;
            }
        }
        if (k.offered.empty()) {
            return 0;
        }
    }
    if (bytes.size() <= cbMax && pb != nullptr) {
        std::memcpy(pb, bytes.data(), bytes.size());
    }
    if (pdt != nullptr) {
        *pdt = LocalDateTime(modified);
    }
    if (pfSession != nullptr) {
        *pfSession = session ? TRUE : FALSE;
    }
    return static_cast<ULONG>(bytes.size());
}

BOOL WinDropKept()
{
    Keeper& k = K();
    const std::lock_guard write(k.writeMutex);
    const std::lock_guard lock(k.mutex);
    if (k.offered.empty()) {
        return FALSE;
    }
    if (k.unsaved && k.pending) {
        WriteOwn(k);
    }
    Fd folder = OpenKeepFolder();
    if (folder.Valid()) {
        RemoveUnsaved(folder.Get(), k.offered);
    }
    k.offeredLock.Close();
    k.offered.clear();
    return TRUE;
}

namespace pm {

std::string InputSaveSession(const std::string& key)
{
    if (!PlainName(key)) {
        return {};
    }
    Keeper& k = K();
    const std::lock_guard write(k.writeMutex);
    const std::lock_guard lock(k.mutex);
    if (k.unsaved) {
        WriteOwn(k);
    }
    Fd folder = OpenKeepFolder();
    if (!folder.Valid()) {
        return {};
    }
    const std::string name = std::string(kSessionPrefix) + key + std::string(kRecordSuffix);
    if (k.record.empty()) {
        ::unlinkat(folder.Get(), name.c_str(), 0);
        return {};
    }
    return WriteWhole(folder.Get(), name, k.record) ? StateFolder() + "/" + name : std::string();
}

void InputKeepNow()
{
    Keeper& k = K();
    const std::lock_guard write(k.writeMutex);
    const std::lock_guard lock(k.mutex);
    if (k.unsaved) {
        WriteOwn(k);
    }
}

} // namespace pm
