// The records of in-place saves. Before an in-place save writes a byte over its file, it marks
// the file with the user and a random token and keeps a record of the save in the user's own
// folder: which file it is (device, inode and birth time), the token, the file's old bytes and
// the new ones, synced. The mark and the record go once the new bytes are durable.
//
// An open by the same user that finds the record of its file puts the old bytes back only when
// the file is that very file, still marked by that save, and every byte of it is the old or the
// new byte at its place: what a kill of that save leaves. Anything else is set aside as a map
// file of its own, never applied. Nothing is read from the folder unless it is this user's
// alone, and no record unless it is this user's own file there, of the length it declares.
#include "dosfile.h"
#include "statefolder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pm::dos {

namespace {

constexpr std::array<char, 8> kMagic = {'Z', 'N', 'D', 'R', 'S', 'A', 'V', '1'};
constexpr std::size_t kTokenSize = 16;
// The longest mark: a user id, a colon and the token in hexadecimal.
constexpr std::size_t kMarkMax = 64;

// The start of a record, written as it is: no padding.
struct RecordHead {
    std::array<char, 8> magic;
    std::uint64_t dev;
    std::uint64_t ino;
    std::int64_t birthSec;
    std::uint32_t birthNsec;
    std::uint32_t fMarked; // 1 when the file was marked with the token
    std::uint64_t cbOld;
    std::uint64_t cbNew;
    std::array<char, kTokenSize> token;
};
static_assert(sizeof(RecordHead) == 72);

struct Record {
    RecordHead head{};
    std::vector<char> oldBytes;
    std::vector<char> newBytes;
};

// What a record is to the file as it is now.
enum class Verdict {
    Torn,     // as the kill left it: the old bytes go back
    Complete, // the save was done but for its end: the record goes
    Old,      // the old bytes are there already: the record goes
    Stale,    // the file is another file, or changed since: the record is set aside
};

// Opens the folder of this user's records, saves/ in the state folder, checking it on every use;
// returns its descriptor, or -1 when there is none of this user's alone.
int OpenRecordFolder(bool fMake)
{
    const int fdState = OpenStateFolder(fMake);
    if (fdState < 0) {
        return -1;
    }
    const int fd = OpenOwnFolder(fdState, "saves", fMake, true);
    close(fdState);
    return fd;
}

// The record's name in the folder: the file's device and inode.
std::string RecordName(const struct stat& st)
{
    return std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

// Returns the file's birth time where the filesystem keeps one, else zero: with the inode, it
// tells a file from a later one that got the same inode number.
void BirthOf(int fd, std::int64_t* pSec, std::uint32_t* pNsec)
{
    struct statx stx {};
    *pSec = 0;
    *pNsec = 0;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME) != 0) {
        *pSec = stx.stx_btime.tv_sec;
        *pNsec = stx.stx_btime.tv_nsec;
    }
}

std::string MarkOf(uid_t uid, const std::array<char, kTokenSize>& token)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string mark = std::to_string(uid) + ":";
    for (const char ch : token) {
        const auto b = static_cast<unsigned char>(ch);
        mark += kHex[b >> 4U];
        mark += kHex[b & 15U];
    }
    return mark;
}

// Returns the mark on the file at fd, or an empty string when it has none or it cannot be read.
std::string MarkOn(int fd)
{
    std::array<char, kMarkMax> value{};
    const ssize_t cb = fgetxattr(fd, kSaveMark, value.data(), value.size());
    return cb > 0 ? std::string(value.data(), static_cast<std::size_t>(cb)) : std::string();
}

bool IsOwnMark(const std::string& mark)
{
    return mark.starts_with(std::to_string(geteuid()) + ":");
}

// Reads cb bytes at off of the file at fd into *pBytes; returns true when it read them all.
bool ReadExactly(int fd, off_t off, std::size_t cb, std::vector<char>* pBytes)
{
    pBytes->assign(cb, '\0');
    std::size_t cbDone = 0;
    while (cbDone < cb) {
        const ssize_t n =
            pread(fd, pBytes->data() + cbDone, cb - cbDone, off + static_cast<off_t>(cbDone));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        cbDone += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads the record `name` in the folder: a regular file of this user's with one name, whose
// length is that of the head and the two sizes it declares, neither past the largest file saved
// in place. Returns 1 when it read one, 0 when there is none, -1 when what is there is no record.
int ReadRecord(int fdDir, const std::string& name, Record* pRecord)
{
    const int fd = openat(fdDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A link is no record; any other failure leaves the name for a later open.
        return errno == ELOOP ? -1 : 0;
    }
    struct stat st {};
    std::vector<char> head;
    bool fRead = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                 st.st_nlink == 1 && st.st_size >= static_cast<off_t>(sizeof(RecordHead)) &&
                 ReadExactly(fd, 0, sizeof(RecordHead), &head);
    if (fRead) {
        std::memcpy(&pRecord->head, head.data(), sizeof(RecordHead));
        const RecordHead& h = pRecord->head;
        fRead = h.magic == kMagic && h.cbOld <= kInPlaceMax && h.cbNew <= kInPlaceMax &&
                static_cast<std::uint64_t>(st.st_size) == sizeof(RecordHead) + h.cbOld + h.cbNew &&
                ReadExactly(fd, sizeof(RecordHead), h.cbOld, &pRecord->oldBytes) &&
                ReadExactly(fd, static_cast<off_t>(sizeof(RecordHead) + h.cbOld), h.cbNew,
                            &pRecord->newBytes);
    }
    close(fd);
    return fRead ? 1 : -1;
}

// Judges the record against the file as it is now: its fstat st, its birth time, its mark and
// its bytes (read up to one past the longer of the save's two lengths).
Verdict Judge(const Record& record, const struct stat& st, int fd, const std::vector<char>& now)
{
    const RecordHead& h = record.head;
    std::int64_t birthSec = 0;
    std::uint32_t birthNsec = 0;
    BirthOf(fd, &birthSec, &birthNsec);
    if (h.dev != st.st_dev || h.ino != st.st_ino || h.birthSec != birthSec ||
        h.birthNsec != birthNsec) {
        return Verdict::Stale;
    }
    const std::string mark = MarkOn(fd);
    if (h.fMarked != 0 && mark != MarkOf(geteuid(), h.token)) {
        // The mark went at the end of the save, or another save has been at the file since.
        return now == record.newBytes ? Verdict::Complete : Verdict::Stale;
    }
    if (h.fMarked == 0 && !mark.empty()) {
        return Verdict::Stale;
    }
    if (now == record.oldBytes) {
        return Verdict::Old;
    }
    const std::size_t cbOld = record.oldBytes.size();
    const std::size_t cbNew = record.newBytes.size();
    if (now.size() < std::min(cbOld, cbNew) || now.size() > std::max(cbOld, cbNew)) {
        return Verdict::Stale;
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
        const bool fOld = i < cbOld && now[i] == record.oldBytes[i];
        const bool fNew = i < cbNew && now[i] == record.newBytes[i];
        if (!fOld && !fNew) {
            return Verdict::Stale;
        }
    }
    return Verdict::Torn;
}

// Writes the old bytes of the record as a map file of its own into the folder, named after the
// file and the time, and removes the record; returns the kept file's name, or an empty string
// when it could not be kept (the record then stays).
std::string SetAside(int fdDir, const std::string& name, const Record& record,
                     const std::string& path)
{
    const std::string folder = StateFolder() + "/saves/";
    std::array<char, 32> when{};
    const std::time_t now = std::time(nullptr);
    struct tm tmNow {};
    localtime_r(&now, &tmNow);
    std::strftime(when.data(), when.size(), "%Y-%m-%d-%H%M%S", &tmNow);
    const std::string stem = BaseOf(path).substr(0, 160) + "." + when.data();
    std::string kept;
    int fd = -1;
    for (int i = 0; fd < 0 && i < 100; ++i) {
        kept = stem;
        if (i > 0) {
            kept += '-';
            kept += std::to_string(i);
        }
        kept += ".map";
        fd =
            openat(fdDir, kept.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return {};
    }
    const bool fKept = WriteWholeAt(fd, record.oldBytes);
    close(fd);
    if (!fKept) {
        unlinkat(fdDir, kept.c_str(), 0);
        return {};
    }
    unlinkat(fdDir, name.c_str(), 0);
    fsync(fdDir);
    return folder + kept;
}

// Puts the old bytes of the record back over the file at fd, which was opened for reading or
// for writing; returns true when the file holds them again, durably.
bool PutBack(int fd, const Record& record)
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
    const bool fBack = WriteWholeAt(fdWrite, record.oldBytes);
    if (fdWrite != fd) {
        close(fdWrite);
    }
    return fBack;
}

void RemoveMark(int fd)
{
    fremovexattr(fd, kSaveMark);
}

// Takes the file at fd for this open alone while it looks at a record: no other open of this
// program's, nor another program's lock of either kind. Returns NO_ERROR (release it with
// flock(fd, LOCK_UN)) or ERROR_SHARING_VIOLATION.
APIRET TakeAlone(int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return ERROR_SHARING_VIOLATION;
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        flock(fd, LOCK_UN);
        return ERROR_SHARING_VIOLATION;
    }
    return NO_ERROR;
}

// Where the file at fd bears a mark and this user has no record of it: another user's mark is
// told; this user's own, whose save's record is gone (fNoRecord: the folder was looked in), is
// taken away where it may be.
void LookAtMark(int fd, bool fNoRecord, OpenNotice* pNotice)
{
    const std::string mark = MarkOn(fd);
    if (mark.empty()) {
        return;
    }
    if (!IsOwnMark(mark)) {
        pNotice->ulNotice = SAVE_NOTICE_OTHER_USER;
    } else if (fNoRecord && TakeAlone(fd) == NO_ERROR) {
        RemoveMark(fd);
        flock(fd, LOCK_UN);
    }
}

} // namespace

APIRET KeepRecord(int fd, const struct stat& st, const InPlaceSave& save)
{
    if (Faulted(FileStep::KeepRecord)) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    RecordHead head{};
    if (getrandom(head.token.data(), head.token.size(), 0) != static_cast<ssize_t>(kTokenSize)) {
        return ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    const int fdDir = OpenRecordFolder(true);
    if (fdDir < 0) {
        return ERROR_NO_RECORD_FOLDER;
    }
    head.magic = kMagic;
    head.dev = st.st_dev;
    head.ino = st.st_ino;
    BirthOf(fd, &head.birthSec, &head.birthNsec);
    head.cbOld = save.oldBytes.size();
    head.cbNew = save.image.size();
    const std::string mark = MarkOf(geteuid(), head.token);
    head.fMarked = fsetxattr(fd, kSaveMark, mark.data(), mark.size(), 0) == 0 ? 1 : 0;
    if (head.fMarked == 0) {
        // A filesystem without the mark: no mark of an earlier save may stay either.
        RemoveMark(fd);
    }

    const std::string name = RecordName(st);
    std::string temp;
    int fdRecord = openat(fdDir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Filesystems without anonymous files refuse them with one of these.
    if (fdRecord < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        temp = name + ".new";
        fdRecord = openat(fdDir, temp.c_str(),
                          O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    APIRET rc = fdRecord < 0 ? ErrorFromErrno(errno, ERROR_WRITE_FAULT) : NO_ERROR;
    std::size_t cbDone = 0;
    if (rc == NO_ERROR) {
        rc = WriteAll(fdRecord, reinterpret_cast<const char*>(&head), sizeof head,
                      FileStep::KeepRecord, &cbDone);
    }
    if (rc == NO_ERROR) {
        rc = WriteAll(fdRecord, save.oldBytes.data(), save.oldBytes.size(), FileStep::KeepRecord,
                      &cbDone);
    }
    if (rc == NO_ERROR) {
        rc =
            WriteAll(fdRecord, save.image.data(), save.image.size(), FileStep::KeepRecord, &cbDone);
    }
    if (rc == NO_ERROR && fsync(fdRecord) != 0) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR && temp.empty()) {
        // The open of this save looked at any record of the file under the lock it still holds:
        // one at the name now is of no use.
        const std::string self = "/proc/self/fd/" + std::to_string(fdRecord);
        unlinkat(fdDir, name.c_str(), 0);
        if (linkat(AT_FDCWD, self.c_str(), fdDir, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
        }
    } else if (rc == NO_ERROR && renameat(fdDir, temp.c_str(), fdDir, name.c_str()) != 0) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR && fsync(fdDir) != 0) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (fdRecord >= 0) {
        close(fdRecord);
    }
    if (rc != NO_ERROR) {
        if (!temp.empty()) {
            unlinkat(fdDir, temp.c_str(), 0);
        }
        unlinkat(fdDir, name.c_str(), 0);
        RemoveMark(fd);
    }
    close(fdDir);
    return rc;
}

void DropRecord(int fd, const struct stat& st)
{
    // The mark goes first: a record whose mark is gone is never applied.
    RemoveMark(fd);
    const int fdDir = OpenRecordFolder(false);
    if (fdDir >= 0) {
        unlinkat(fdDir, RecordName(st).c_str(), 0);
        fsync(fdDir);
        close(fdDir);
    }
}

APIRET LookAtEarlierSave(int fd, const std::string& path, OpenNotice* pNotice)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return ErrorFromErrno(errno, ERROR_OPEN_FAILED);
    }
    const int fdDir = OpenRecordFolder(false);
    const std::string name = RecordName(st);
    Record record;
    const int found = fdDir >= 0 ? ReadRecord(fdDir, name, &record) : 0;
    if (found <= 0) {
        if (found < 0) {
            // Not a record: moved out of the way, never read again.
            renameat(fdDir, name.c_str(), fdDir, (name + ".unreadable").c_str());
        }
        if (fdDir >= 0) {
            close(fdDir);
        }
        LookAtMark(fd, fdDir >= 0 && found == 0, pNotice);
        return NO_ERROR;
    }
    const APIRET rc = TakeAlone(fd);
    if (rc != NO_ERROR) {
        close(fdDir);
        return rc;
    }
    // A record written by its name, which a kill left before it was complete.
    unlinkat(fdDir, (name + ".new").c_str(), 0);
    std::vector<char> now;
    const std::size_t cbMost = std::max(record.oldBytes.size(), record.newBytes.size()) + 1;
    if (ReadAtMost(fd, cbMost, &now) != NO_ERROR) {
        // An open that cannot read the file leaves the record to one that can.
        flock(fd, LOCK_UN);
        close(fdDir);
        return NO_ERROR;
    }
    const Verdict verdict = Judge(record, st, fd, now);
    if (verdict == Verdict::Stale || (verdict == Verdict::Torn && !PutBack(fd, record))) {
        const std::string kept = SetAside(fdDir, name, record, path);
        if (!kept.empty()) {
            pNotice->ulNotice = SAVE_NOTICE_KEPT;
            pNotice->kept = kept;
        }
        // A file torn by the save keeps its mark for others to see; a changed one loses it.
        if (verdict == Verdict::Stale && MarkOn(fd) == MarkOf(geteuid(), record.head.token)) {
            RemoveMark(fd);
        }
    } else {
        DropRecord(fd, st);
    }
    flock(fd, LOCK_UN);
    close(fdDir);
    return NO_ERROR;
}

} // namespace pm::dos
