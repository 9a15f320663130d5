// What the file services share between their parts: the open file, the errors, the names. The
// opening, its locks and the calls on a handle are dosopen.cpp; the names as the system resolves
// them dospath.cpp; the saves that write a new file and exchange it with the old one dossave.cpp,
// with the names and the clean-up of their temporary files in dostemp.cpp; the saves that
// rewrite a file in place dosinplace.cpp, behind the records of dosrecord.cpp; the attributes a
// new file takes from the old one dosattr.cpp.
#pragma once

#include "dosfaults.h"
#include "handles.h"
#include "pm/pmdos.h"

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace pm::dos {

// Written bytes are gathered up to this many before they go to the system.
inline constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// The largest file rewritten in place, whose old and new bytes are held in memory; the largest
// record of such a save holds twice as much.
inline constexpr std::size_t kInPlaceMax = std::size_t{64} * 1024 * 1024;

// What an open handle may do.
enum class Access { Read, Write, ReadWrite };

// What DosClose does with the bytes written.
enum class Saving {
    None,    // nothing more: they went to the named file itself
    Create,  // they are in a new file, which gets the name
    Replace, // they are in a new file, which changes names with the old one held in fdOld
    InPlace, // they are in memory (InPlaceSave), and go over the named file behind a record
};

// A save that rewrites the named file itself: the file's bytes before it and what it writes,
// both in memory until DosClose.
struct InPlaceSave {
    std::vector<char> oldBytes; // what the file held when the save began
    std::vector<char> image;    // what the save has written so far
    std::size_t pos = 0;        // the handle's position in the image
};

// What an open learned of an earlier save of the file that was cut short.
struct OpenNotice {
    ULONG ulNotice = SAVE_NOTICE_NONE;
    std::string kept; // for SAVE_NOTICE_KEPT: where the map the file held before is
};

struct OpenFile {
    static constexpr HandleKind kHandleKind = HandleKind::File;
    std::mutex mutex; // one call at a time per handle
    Access access = Access::Read;
    Saving saving = Saving::None;
    int fd = -1;                // the named file; for a create or a replace the new file
    int fdOld = -1;             // for a replace: the file replaced, held for its lock and mode
    std::string path;           // the file meant, as the system resolves the name
    ULONG cbDeclared = 0;       // the length the opener said it would write
    std::string tempPath;       // a new file's name while it has one; else empty
    InPlaceSave inPlace;        // for Saving::InPlace
    std::vector<char> pending;  // written bytes not yet handed to the system
    APIRET rcFailed = NO_ERROR; // the first failed write: no more writes, and DosClose fails
    OpenNotice notice;
};

inline bool CanRead(const OpenFile& file)
{
    return file.access != Access::Write;
}

inline bool CanWrite(const OpenFile& file)
{
    return file.access != Access::Read;
}

// Returns the error code for errno `err`; `fallback` for the device's own failures.
APIRET ErrorFromErrno(int err, APIRET fallback);

// Returns true, with errno set, when a test has made this step fail. Always inlined: in the
// program it is nothing.
[[gnu::always_inline]] inline bool Faulted(FileStep step)
{
    const int err = TakeFault(step);
    if (err == 0) {
        return false;
    }
    errno = err;
    return true;
}

std::string DirectoryOf(const std::string& path);
std::string BaseOf(const std::string& path);

// Returns the file the typed name stands for, as the system resolves it: the folders on the way
// with their links and "..", then the links the last part leads through, which are followed as
// the system follows them for its own opens. NO_ERROR with the name in *pPath (its folder an
// absolute path without links), or what failed.
APIRET ResolveName(const std::string& typed, std::string* pPath);

bool SameFile(const struct stat& a, const struct stat& b);
// Returns true when the name holds the file at fd.
bool NameHolds(const std::string& name, int fd);

// Hands all n bytes to the system, counting those written in *pcbDone; returns NO_ERROR or
// what failed. A write that moves nothing means the disk is full.
APIRET WriteAll(int fd, const char* pb, std::size_t n, FileStep step, std::size_t* pcbDone);
// Writes all the bytes at the start of the file at fd, cuts it to their length and syncs it;
// returns true when done.
bool WriteWholeAt(int fd, const std::vector<char>& bytes);
// Reads the file at fd from its start into *pBytes, at most cbMax bytes; returns NO_ERROR or
// what failed.
APIRET ReadAtMost(int fd, std::size_t cbMax, std::vector<char>* pBytes);

// Makes the folder's entries durable; returns NO_ERROR or what failed.
APIRET SyncDirectory(const std::string& dir);

// Takes the locks that the access and share mode ask for on the open file: none for a reader
// that denies nothing, shared ones for a reader that denies writing, exclusive ones for a writer
// or a reader that denies reading. Returns NO_ERROR, or ERROR_SHARING_VIOLATION when another
// open's or another program's lock stands against them.
APIRET LockForSharing(int fd, bool fWrite, ULONG ulShare);
// Takes the record lock of another kind that the share mode asks for, beside the flock lock:
// exclusive or shared, on the whole file at fd. Returns NO_ERROR, or ERROR_SHARING_VIOLATION
// when another program holds a lock against it, whether with flock, fcntl or lockf.
APIRET LockRecords(int fd, bool fExclusive);

// Starts a create: the temporary file beside the named one that DosClose commits. Returns
// NO_ERROR, or what failed with nothing made.
APIRET StartCreate(OpenFile& file);

// Starts the replace of the file held in file.fdOld: through a temporary file that keeps the old
// one's owner, group, permissions and attributes, or in place where a new file cannot be what
// the old one is. Returns NO_ERROR, or what failed with the file untouched.
APIRET StartReplace(OpenFile& file, bool fReadable);

// Commits a replace or a create (DosClose); returns NO_ERROR or what failed, with the named file
// whole: the new bytes or the old.
APIRET Commit(OpenFile& file);

// Makes the replace of the file held in file.fdOld (whose fstat is st) rewrite it in place at
// DosClose; returns NO_ERROR, or what failed with the file untouched.
APIRET StartInPlaceSave(OpenFile& file, bool fReadable, const struct stat& st);
// Commits an in-place save: a record of the old and the new bytes, then the new bytes over the
// file, then the record goes. Returns NO_ERROR only when the name holds the file with the new
// bytes, durably; else what failed, with the old bytes written back.
APIRET CommitInPlace(OpenFile& file);

// Removes the temporary files that killed saves of the named file left beside it: only files of
// this user that this program made for it, by their name, their recorded sizes and their lock.
void RemoveStaleTemps(const std::string& path);

// The marks in the names of temporary files: one given to an anonymous file while it is locked,
// one made by its name, which is locked only a moment after.
enum class TempKind { Linked, Named };
// Returns a new name for a temporary file beside the named file that will hold cbNew bytes, or
// the replaced file's cbOld once the names are exchanged: a dot, the file's name, and the
// program's own mark with both sizes and a random part, which no person's file has by chance.
std::string NewTempName(const std::string& path, TempKind kind, off_t cbNew, off_t cbOld);

// Writes out the buffered bytes and empties the buffer; returns NO_ERROR or what failed, which
// the file keeps as its failure.
APIRET FlushPending(OpenFile& file, FileStep step);

// The records of in-place saves, in the user's own folder (dosrecord.cpp).
// Makes the record of the in-place save of the file at fd (whose fstat is st): its identity,
// its old and its new bytes, synced before a byte of the file is written; and marks the file as
// being saved. Returns NO_ERROR, or what failed with nothing kept.
APIRET KeepRecord(int fd, const struct stat& st, const InPlaceSave& save);
// Ends the record of a save whose new bytes are durable, or whose old bytes are back.
void DropRecord(int fd, const struct stat& st);
// Looks at what an earlier save of the open file fd (at `path`) left: a record of this user's is
// applied when the file is exactly as that save left it, and else set aside; another user's mark
// is noted. Returns NO_ERROR with what the person is to be told in *pNotice, or
// ERROR_SHARING_VIOLATION while another open holds the file.
APIRET LookAtEarlierSave(int fd, const std::string& path, OpenNotice* pNotice);

// Gives the file at fdTo the permissions, access ACL and extended attributes of the file at
// fdFrom, but for the mark of a save that runs; returns true when it has all of them.
bool CopyAttributes(int fdFrom, int fdTo);
// The extended attribute that marks a file while an in-place save of it writes.
inline constexpr const char* kSaveMark = "user.zandrel.saving";

} // namespace pm::dos
