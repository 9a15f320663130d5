// The saves that rewrite the named file itself, where a new file could not be what the old one
// is. The file's old bytes are read when the save starts, and what it writes stays in memory;
// DosClose keeps a record of both (dosrecord.cpp) before it writes a byte over the file, then
// writes, cuts and syncs the file, checks that the name still holds it, and only then ends the
// record. After a failure the old bytes go back.
#include "dosfile.h"

#include <cerrno>
#include <cstddef>

#include <sys/stat.h>
#include <unistd.h>

namespace pm::dos {

namespace {

// Writes the save's bytes over the file, cuts it to their length and syncs it; returns NO_ERROR
// or what failed.
APIRET WriteOver(const OpenFile& file)
{
    const std::vector<char>& image = file.inPlace.image;
    std::size_t cbDone = 0;
    APIRET rc = lseek(file.fd, 0, SEEK_SET) == 0
                    ? WriteAll(file.fd, image.data(), image.size(), FileStep::Flush, &cbDone)
                    : ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    if (rc == NO_ERROR && (Faulted(FileStep::Truncate) ||
                           ftruncate(file.fd, static_cast<off_t>(image.size())) != 0)) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR && (Faulted(FileStep::Fsync) || fsync(file.fd) != 0)) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    return rc;
}

} // namespace

APIRET StartInPlaceSave(OpenFile& file, bool fReadable, const struct stat& st)
{
    if (!fReadable) {
        // Its old bytes could not be kept.
        return ERROR_ACCESS_DENIED;
    }
    if (static_cast<std::size_t>(st.st_size) > kInPlaceMax) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    const APIRET rc = ReadAtMost(file.fdOld, kInPlaceMax + 1, &file.inPlace.oldBytes);
    if (rc != NO_ERROR) {
        return rc;
    }
    if (file.inPlace.oldBytes.size() > kInPlaceMax) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    file.fd = file.fdOld;
    file.fdOld = -1;
    file.saving = Saving::InPlace;
    return NO_ERROR;
}

APIRET CommitInPlace(OpenFile& file)
{
    APIRET rc = file.rcFailed;
    struct stat st {};
    if (rc == NO_ERROR && fstat(file.fd, &st) != 0) {
        rc = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (rc == NO_ERROR && !NameHolds(file.path, file.fd)) {
        rc = ERROR_FILE_CHANGED;
    }
    if (rc == NO_ERROR) {
        rc = KeepRecord(file.fd, st, file.inPlace);
    }
    if (rc != NO_ERROR) {
        // Nothing was written over the file.
        close(file.fd);
        return rc;
    }
    rc = WriteOver(file);
    if (rc == NO_ERROR && !NameHolds(file.path, file.fd)) {
        // The file was moved away meanwhile: the name does not hold what was saved.
        rc = ERROR_FILE_CHANGED;
    }
    // On a failure the file's best chance is its old bytes now; where they cannot go back, the
    // record stays for the next open to put them back.
    if (rc == NO_ERROR || WriteWholeAt(file.fd, file.inPlace.oldBytes)) {
        DropRecord(file.fd, st);
    }
    close(file.fd);
    return rc;
}

} // namespace pm::dos
