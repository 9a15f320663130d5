// Tests of the opening and the calls on a handle: open flags and actions, reads and writes, and
// the handles.
#include "dosfile_test.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace dostest;

// Runs the save path twice on one name: ulAction tells a new file (FILE_CREATED) from a replaced
// one (FILE_TRUNCATED), and each save is read back through Load. The last check on Names holds
// that neither save leaves a second file beside the map.
TEST_F(DosFileTest, MapSavedAndLoadedAgainIsTheSame)
{
    const std::string map = Pattern(kMapSize, 1);
    SaveResult r = Save(Path("map"), {map});
    EXPECT_EQ(r.rcOpen, NO_ERROR);
    EXPECT_EQ(r.ulAction, FILE_CREATED);
    EXPECT_EQ(r.rcWrites, std::vector<APIRET>{NO_ERROR});
    EXPECT_EQ(r.rcClose, NO_ERROR);
    EXPECT_EQ(fs::file_size(Path("map")), kMapSize);
    std::string loaded;
    EXPECT_EQ(Load(Path("map"), &loaded), NO_ERROR);
    EXPECT_TRUE(loaded == map);

    const std::string other = Pattern(kMapSize, 2);
    r = Save(Path("map"), {other});
    EXPECT_EQ(r.ulAction, FILE_TRUNCATED) << r;
    EXPECT_EQ(r.rcClose, NO_ERROR) << r;
    EXPECT_EQ(Load(Path("map"), &loaded), NO_ERROR);
    EXPECT_TRUE(loaded == other);
    EXPECT_EQ(Names(), NameList{"map"});
}

// The low hex digit of the flags says what to do with a file that exists (1 open, 2 replace, 0
// fail), the next digit what to do when there is none (1 create, 0 fail). So 0x12 replaces or
// creates, and the same flags must report FILE_TRUNCATED or FILE_CREATED depending on fExists.
TEST_F(DosFileTest, OpenFlagsOnExistingAndMissingFiles)
{
    // Each case opens read-write, writes "new" at the start and closes; `after` is the file
    // then, or null when there is none.
    struct Case {
        const char* name;
        ULONG flags;
        bool fExists;
        APIRET rc;
        ULONG ulAction;
        const char* after;
    };
    // "new-content" is the three bytes "new" written over the start of "old-content", which shows
    // that the open kept the old bytes. Where the file is replaced, only "new" is left.
    const Case cases[] = {
        {"open existing", 0x01, true, NO_ERROR, FILE_EXISTED, "new-content"},
        {"replace existing", 0x02, true, NO_ERROR, FILE_TRUNCATED, "new"},
        {"fail if it exists", 0x10, true, ERROR_OPEN_FAILED, 0, "old-content"},
        {"open or create, existing", 0x11, true, NO_ERROR, FILE_EXISTED, "new-content"},
        {"replace or create, existing", 0x12, true, NO_ERROR, FILE_TRUNCATED, "new"},
        {"open missing", 0x01, false, ERROR_FILE_NOT_FOUND, 0, nullptr},
        {"replace missing", 0x02, false, ERROR_FILE_NOT_FOUND, 0, nullptr},
        {"create missing", 0x10, false, NO_ERROR, FILE_CREATED, "new"},
        {"open or create, missing", 0x11, false, NO_ERROR, FILE_CREATED, "new"},
        {"replace or create, missing", 0x12, false, NO_ERROR, FILE_CREATED, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("f");
        // Each case must start from its own state: without this, the file left by one case would
        // make a later "missing" case find one. Removing a file that is not there is no error.
        fs::remove(path);
        if (c.fExists) {
            PutRawBytes(path, "old-content", 0644);
        }
        const SaveResult r =
            Save(path, {"new"}, c.flags, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE);
        EXPECT_EQ(r.rcOpen, c.rc) << r;
        EXPECT_EQ(r.ulAction, c.ulAction) << r;
        // Checked for the refused opens too, so a SaveResult whose open failed has to carry
        // NO_ERROR here and 0 in ulAction.
        EXPECT_EQ(r.rcClose, NO_ERROR) << r;
        if (c.after == nullptr) {
            EXPECT_EQ(Names(), NameList{});
        } else {
            EXPECT_EQ(Names(), NameList{"f"});
            EXPECT_EQ(RawBytes(path), c.after);
        }
    }
}

// Each row departs from a valid save in one argument, so the refusal can only come from that one.
// In 0x0013 it is the access digit 3, in 0x0051 the share digit 5, and 0x0001 has a valid access
// but no share digit at all.
TEST_F(DosFileTest, UnsupportedArgumentsAreRefused)
{
    struct Case {
        const char* name;
        ULONG flags;
        ULONG mode;
        ULONG attribute;
    };
    const Case cases[] = {
        {"neither open nor create", 0x00, kSaveMode, FILE_NORMAL},
        {"unknown action if it exists", 0x03, kSaveMode, FILE_NORMAL},
        {"unknown action if new", 0x20, kSaveMode, FILE_NORMAL},
        {"unknown open flag", 0x0112, kSaveMode, FILE_NORMAL},
        {"unknown access", kSaveFlags, 0x0013, FILE_NORMAL},
        {"no share mode", kSaveFlags, 0x0001, FILE_NORMAL},
        {"unknown share mode", kSaveFlags, 0x0051, FILE_NORMAL},
        {"unknown mode flag", kSaveFlags, kSaveMode | 0x0080, FILE_NORMAL},
        {"replace without write access", kSaveFlags, kLoadMode, FILE_NORMAL},
        {"attribute", kSaveFlags, kSaveMode, 0x0001},
    };
    // The file exists with known bytes so that a call which truncated or replaced it before
    // checking its arguments would show in the RawBytes and Names checks at the end.
    PutRawBytes(Path("f"), "old", 0644);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HFILE hf = NULLHANDLE;
        ULONG ulAction = 0;
        EXPECT_EQ(
            DosOpen(Path("f").c_str(), &hf, &ulAction, 0, c.attribute, c.flags, c.mode, nullptr),
            ERROR_INVALID_PARAMETER);
    }
    // The name and both result pointers are required, while the last argument must be null. The
    // address of hf is passed there merely as some pointer that is not null.
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    const std::string path = Path("f");
    EXPECT_EQ(DosOpen(nullptr, &hf, &ulAction, 0, FILE_NORMAL, kSaveFlags, kSaveMode, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(
        DosOpen(path.c_str(), nullptr, &ulAction, 0, FILE_NORMAL, kSaveFlags, kSaveMode, nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosOpen(path.c_str(), &hf, nullptr, 0, FILE_NORMAL, kSaveFlags, kSaveMode, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kSaveFlags, kSaveMode,
                      reinterpret_cast<PEAOP2>(&hf)),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RawBytes(path), "old");
    EXPECT_EQ(Names(), NameList{"f"});
}

TEST_F(DosFileTest, NamesThatCannotBeOpenedSayWhy)
{
    fs::create_directory(Path("sub"));
    PutRawBytes(Path("plain"), "x", 0644);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
    // Each "./" stays in the same directory, so the path differs from a plain "f" in its length
    // alone. The loop stops at 4098 characters, the first even length above 4096, and no single
    // component is long, which keeps this case apart from the 256-character name.
    std::string deep;
    while (deep.size() <= 4096) {
        deep += "./";
    }
    struct Case {
        const char* name;
        std::string path;
        APIRET rcLoad;
        APIRET rcSave;
    };
    const Case cases[] = {
        {"directory missing", Path("none/f"), ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {"a file as a directory", Path("plain/f"), ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {"a directory", Path("sub"), ERROR_DIRECTORY, ERROR_DIRECTORY},
        {"a pipe", Path("pipe"), ERROR_NOT_REGULAR_FILE, ERROR_NOT_REGULAR_FILE},
        {"name too long", Path(std::string(256, 'n')), ERROR_FILENAME_EXCED_RANGE,
         ERROR_FILENAME_EXCED_RANGE},
        {"path too long", Path(deep + "f"), ERROR_FILENAME_EXCED_RANGE, ERROR_FILENAME_EXCED_RANGE},
        {"empty name", "", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    };
    Watchdog watchdog; // an open that waited on the pipe would hang here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        EXPECT_EQ(Load(c.path, &bytes), c.rcLoad);
        EXPECT_EQ(Save(c.path, {"new"}).rcOpen, c.rcSave);
        // A refused save must not leave anything behind, neither under the test directory nor
        // inside the directory it was pointed at.
        EXPECT_EQ(Names(), (NameList{"pipe", "plain", "sub"}));
        EXPECT_TRUE(fs::is_empty(Path("sub")));
    }
}

// One position moves through the file: 4 bytes are read, then a request for 32 gets the 6 that
// remain, then the next gets 0. A short read and the end of the file both return NO_ERROR, so
// callers have to look at the count.
TEST_F(DosFileTest, ReadsCountWhatTheyGet)
{
    const std::string path = Path("f");
    HFILE hf = NULLHANDLE;
    ASSERT_EQ(PutAndOpen(path, "0123456789", &hf, kLoadFlags, kLoadMode), NO_ERROR);
    char buffer[32] = {};
    ULONG cb = 0;
    EXPECT_EQ(DosRead(hf, buffer, 4, &cb), NO_ERROR);
    EXPECT_EQ(std::string(buffer, cb), "0123");
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), NO_ERROR);
    EXPECT_EQ(std::string(buffer, cb), "456789");
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), NO_ERROR);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(DosWrite(hf, "x", 1, &cb), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosRead(hf, nullptr, 1, &cb), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosClose(hf), NO_ERROR);
    EXPECT_EQ(RawBytes(path), "0123456789");
}

TEST_F(DosFileTest, FailedReadSaysSo)
{
    const std::string path = Path("f");
    HFILE hf = NULLHANDLE;
    ASSERT_EQ(PutAndOpen(path, "0123456789", &hf, kLoadFlags, kLoadMode), NO_ERROR);
    char buffer[16] = {};
    // Starts at 1 so that the 0 expected below proves that the failing call itself clears the
    // count.
    ULONG cb = 1;
    pm::dos::FailNext(FileStep::Read, EIO);
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), ERROR_READ_FAULT);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(DosClose(hf), NO_ERROR);
}

// A write error sticks to the handle: no second fault is armed, yet the one-byte write and the
// close both repeat ERROR_DISK_FULL. The old bytes survive although the flags ask for a
// replacement, since a save that fails must not touch what is at the name.
TEST_F(DosFileTest, AfterAFailedWriteTheHandleWritesNoMore)
{
    const std::string path = Path("map");
    HFILE hf = NULLHANDLE;
    ASSERT_EQ(PutAndOpen(path, "old", &hf, kSaveFlags, kSaveMode), NO_ERROR);
    // The data has to be large enough to reach the write step inside DosWrite. A small write may
    // be held in a buffer, and the fault would then not appear until the close.
    const std::string big = Pattern(std::size_t{100} * 1024, 6);
    ULONG cb = 1;
    pm::dos::FailNext(FileStep::Write, ENOSPC);
    EXPECT_EQ(DosWrite(hf, big.data(), static_cast<ULONG>(big.size()), &cb), ERROR_DISK_FULL);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(DosWrite(hf, "x", 1, &cb), ERROR_DISK_FULL);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(DosClose(hf), ERROR_DISK_FULL);
    EXPECT_EQ(RawBytes(path), "old");
}

// Covers the null handle, one that was valid until its close, and a made-up value. Nothing is
// opened between the close and the loop, so the closed value cannot have been given out again.
TEST_F(DosFileTest, UnknownHandlesAreRefused)
{
    HFILE hfClosed = NULLHANDLE;
    ASSERT_EQ(Open(Path("f"), &hfClosed, kSaveFlags, kSaveMode), NO_ERROR);
    ASSERT_EQ(DosClose(hfClosed), NO_ERROR);
    for (HFILE hf : {NULLHANDLE, hfClosed, HFILE{0xDEADBEEF}}) {
        SCOPED_TRACE(hf);
        char buffer[4];
        ULONG cb = 0;
        EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosWrite(hf, buffer, sizeof buffer, &cb), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosClose(hf), ERROR_INVALID_HANDLE);
    }
}

TEST_F(DosFileTest, ConcurrentSavesAndLoadsSeeWholeMapsOnly)
{
    // Writers replace one file over and over while a reader loads it: every load that is let
    // in reads one whole map, never a mix or a part.
    constexpr int kWriters = 4;
    constexpr int kSaves = 40;
    const std::string path = Path("map");
    std::vector<std::string> maps;
    // Makes one map more than there are writers: maps[0] to maps[3] belong to the threads and
    // maps[4] is the file's first content, so a load that comes before any save still finds its
    // match.
    for (int i = 0; i <= kWriters; ++i) {
        maps.push_back(Pattern(kMapSize, 10 + i));
    }
    PutRawBytes(path, maps[kWriters], 0644);
    Watchdog watchdog;
    // Set to the full count before any thread starts; counting up from inside the threads could
    // let the loading loop see 0 and stop early.
    std::atomic<int> cWritersLeft = kWriters;
    std::atomic<int> cBadResults = 0;
    std::vector<std::thread> writers;
    writers.reserve(kWriters);
    for (int i = 0; i < kWriters; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is shared
        // by reference and outlives the threads, which are joined below; maps is only read once
        // they run, and the shared counters are atomic.
        writers.emplace_back([&, i] {
            for (int n = 0; n < kSaves; ++n) {
                const SaveResult r = Save(path, {maps[static_cast<std::size_t>(i)]});
                // Being shut out at the open is expected, as saves and loads deny each other. Any
                // other open error counts as bad, and so does a failed close once the open was let
                // in.
                if (r.rcOpen != NO_ERROR ? r.rcOpen != ERROR_SHARING_VIOLATION
                                         : r.rcClose != NO_ERROR) {
                    ++cBadResults;
                }
            }
            --cWritersLeft;
        });
    }
    int cLoads = 0;
    int cMismatches = 0;
    while (cWritersLeft > 0) {
        std::string bytes;
        const APIRET rc = Load(path, &bytes);
        if (rc == NO_ERROR) {
            ++cLoads;
            // The bytes must equal one of the maps entirely, so a torn, mixed or short read counts
            // as a mismatch.
            cMismatches += std::find(maps.begin(), maps.end(), bytes) == maps.end() ? 1 : 0;
        } else if (rc != ERROR_SHARING_VIOLATION) {
            ++cBadResults;
        }
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(cBadResults, 0);
    EXPECT_EQ(cMismatches, 0) << "of " << cLoads << " loads";
    EXPECT_EQ(Names(), NameList{"map"});
}

TEST(DosErrorCodes, AreDistinct)
{
    const APIRET codes[] = {
        ERROR_FILE_NOT_FOUND,    ERROR_PATH_NOT_FOUND,       ERROR_TOO_MANY_OPEN_FILES,
        ERROR_ACCESS_DENIED,     ERROR_INVALID_HANDLE,       ERROR_NOT_ENOUGH_MEMORY,
        ERROR_WRITE_PROTECT,     ERROR_WRITE_FAULT,          ERROR_READ_FAULT,
        ERROR_SHARING_VIOLATION, ERROR_CANNOT_MAKE,          ERROR_INVALID_PARAMETER,
        ERROR_DISK_FULL,         ERROR_FILENAME_EXCED_RANGE, ERROR_OPEN_FAILED,
        ERROR_DIRECTORY,         ERROR_NOT_REGULAR_FILE,     ERROR_TOO_MANY_LINKS,
        ERROR_TIMEOUT,           ERROR_INVALID_THREADID,     ERROR_THREAD_NOT_TERMINATED,
        ERROR_ALREADY_POSTED,    ERROR_ALREADY_RESET,        ERROR_FILE_CHANGED,
        ERROR_NO_RECORD_FOLDER,  ERROR_SYSTEM_FOLDER,
    };
    // The set drops repeated values, so two codes sharing a number make it smaller than the array.
    // A new code is covered only once it is added to the list.
    const std::set<APIRET> distinct(std::begin(codes), std::end(codes));
    EXPECT_EQ(distinct.size(), std::size(codes));
    // An error code equal to NO_ERROR would make a failure read as success.
    EXPECT_EQ(distinct.count(NO_ERROR), 0u);
}

} // namespace
