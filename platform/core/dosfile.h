// What the file services share between their parts: the open file, the errors, the names. The
// opening and its share locks are dosopen.cpp, the names as the system resolves them
// dospath.cpp, the saving machinery dossave.cpp with its copies of old bytes in doscopy.cpp and
// the file's attributes in dosattr.cpp.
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

struct OpenFile {
    static constexpr HandleKind kHandleKind = HandleKind::File;
    std::mutex mutex; // one call at a time per handle
    int fd = -1;      // what reads and writes use: the named file, or the temporary file
    int fdOld = -1;   // a file being replaced, held for its lock and its permissions; else -1
    bool fRead = false;
    bool fWrite = false;
    std::string path;           // the file meant, as the system resolves the name
    ULONG cbDeclared = 0;       // the length the opener said it would write
    bool fTemp = false;         // writes go to a temporary file that DosClose commits
    std::string tempPath;       // the temporary file's name; empty while it has none
    bool fInPlaceSave = false;  // a replace that rewrites the named file itself
    std::vector<char> oldBytes; // for an in-place save: the file's bytes before it
    std::string copyPath;       // for an in-place save: the synced copy of those bytes
    off_t cbSaved = 0;          // for an in-place save: the end of what was written
    std::vector<char> pending;  // written bytes not yet handed to the system
    APIRET rcFailed = NO_ERROR; // the first failed write: no more writes, and DosClose fails
};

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

// Hands all n bytes to the system, counting those written in *pcbDone; returns NO_ERROR or
// what failed. A write that moves nothing means the disk is full.
APIRET WriteAll(int fd, const char* pb, std::size_t n, FileStep step, std::size_t* pcbDone);

// Makes the folder's entries durable; returns NO_ERROR or what failed.
APIRET SyncDirectory(const std::string& dir);

// Starts a create: the temporary file beside the named one that DosClose commits. Returns
// NO_ERROR, or what failed with nothing made.
APIRET StartCreate(OpenFile& file);

// Starts the replace of the file held in file.fdOld: through a temporary file that keeps the old
// one's owner, group, permissions and attributes, or in place, with a synced copy of its old
// bytes, where a new file cannot be what the old one is. Returns NO_ERROR, or what failed with
// the file untouched.
APIRET StartReplace(OpenFile& file, bool fReadable);

// Commits a replace or a create (DosClose); returns NO_ERROR or what failed, with the named file
// whole: the new bytes or the old.
APIRET Commit(OpenFile& file);
APIRET CommitInPlace(OpenFile& file);

// Notes how far an in-place save has written: the file's new length.
void NoteSaved(OpenFile& file);

// Removes the temporary files that killed saves of the named file left beside it; only files
// this program made, by their name, their recorded sizes, their owner and their lock.
// uidMap is the owner of the named file, whose saves' files are as much this program's as the
// user's own.
void RemoveStaleTemps(const std::string& path, uid_t uidMap);

// Returns a new name for a temporary file beside the named file that will hold cbNew bytes, or
// the replaced file's cbOld once the names are exchanged: a dot, the file's name, and the
// program's own mark with both sizes and a random part, which no person's file has by chance.
std::string NewTempName(const std::string& path, off_t cbNew, off_t cbOld);

// Writes out the buffered bytes and empties the buffer; returns NO_ERROR or what failed, which
// the file keeps as its failure.
APIRET FlushPending(OpenFile& file, FileStep step);

// The copies of old bytes that in-place saves keep until the new bytes are durable.
// Makes the complete, synced copy of the file's old bytes before an in-place save writes over
// them; returns NO_ERROR with its name in *pCopy, or what failed with no copy made.
APIRET KeepOldBytes(const std::string& path, const struct stat& st, const std::vector<char>& bytes,
                    std::string* pCopy);
// Removes the copy once the new bytes are durable; returns NO_ERROR or what failed.
APIRET DropOldBytes(const std::string& copy);
// Puts back the old bytes of a save of the open file fd (at `path`) that was cut short, when a
// copy of them is found; returns NO_ERROR when there was none or the file is whole again, else
// ERROR_SAVE_INTERRUPTED (the copy stays where DosQuerySavedCopy finds it) or
// ERROR_SHARING_VIOLATION while another open holds the file.
APIRET RecoverOldBytes(int fd, const std::string& path);
// Returns the name of a copy of old bytes kept for the file at `path`, or an empty string.
std::string FindOldBytes(const std::string& path, const struct stat& st);

// Gives the file at fdTo the permissions, access ACL and extended attributes of the file at
// fdFrom; returns true when it has all of them.
bool CopyAttributes(int fdFrom, int fdTo);

} // namespace pm::dos
