// Tests of the opening and the calls on a handle: open flags and actions, share modes between
// opens, between processes and against other programs' locks of every kind, reads and writes,
// and the handles.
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
        fs::remove(path);
        if (c.fExists) {
            PutRawBytes(path, "old-content", 0644);
        }
        const SaveResult r =
            Save(path, {"new"}, c.flags, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE);
        EXPECT_EQ(r.rcOpen, c.rc) << r;
        EXPECT_EQ(r.ulAction, c.ulAction) << r;
        EXPECT_EQ(r.rcClose, NO_ERROR) << r;
        if (c.after == nullptr) {
            EXPECT_EQ(Names(), NameList{});
        } else {
            EXPECT_EQ(Names(), NameList{"f"});
            EXPECT_EQ(RawBytes(path), c.after);
        }
    }
}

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
    PutRawBytes(Path("f"), "old", 0644);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HFILE hf = NULLHANDLE;
        ULONG ulAction = 0;
        EXPECT_EQ(
            DosOpen(Path("f").c_str(), &hf, &ulAction, 0, c.attribute, c.flags, c.mode, nullptr),
            ERROR_INVALID_PARAMETER);
    }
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
        EXPECT_EQ(Names(), (NameList{"pipe", "plain", "sub"}));
        EXPECT_TRUE(fs::is_empty(Path("sub")));
    }
}

TEST_F(DosFileTest, ShareModesBetweenTwoOpens)
{
    constexpr ULONG kInPlace = OPEN_ACTION_OPEN_IF_EXISTS;
    struct Case {
        const char* name;
        ULONG flags1;
        ULONG mode1;
        ULONG flags2;
        ULONG mode2;
        APIRET rc;
    };
    const Case cases[] = {
        {"two loads", kLoadFlags, kLoadMode, kLoadFlags, kLoadMode, NO_ERROR},
        {"save while loading", kLoadFlags, kLoadMode, kSaveFlags, kSaveMode,
         ERROR_SHARING_VIOLATION},
        {"load while saving", kSaveFlags, kSaveMode, kLoadFlags, kLoadMode,
         ERROR_SHARING_VIOLATION},
        {"two saves", kSaveFlags, kSaveMode, kSaveFlags, kSaveMode, ERROR_SHARING_VIOLATION},
        {"load beside a reader that denies nothing", kInPlace,
         OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, kLoadFlags, kLoadMode, NO_ERROR},
        {"load beside a reader that denies reading", kInPlace,
         OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREAD, kLoadFlags, kLoadMode,
         ERROR_SHARING_VIOLATION},
        {"writer that denies nothing while loading", kLoadFlags, kLoadMode, kInPlace,
         OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, ERROR_SHARING_VIOLATION},
        {"load while writing in place", kInPlace, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE,
         kLoadFlags, kLoadMode, ERROR_SHARING_VIOLATION},
    };
    const std::string path = Path("map");
    PutRawBytes(path, "old", 0644);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HFILE hf1 = NULLHANDLE;
        HFILE hf2 = NULLHANDLE;
        ULONG ulAction = 0;
        ASSERT_EQ(
            DosOpen(path.c_str(), &hf1, &ulAction, 0, FILE_NORMAL, c.flags1, c.mode1, nullptr),
            NO_ERROR);
        EXPECT_EQ(
            DosOpen(path.c_str(), &hf2, &ulAction, 0, FILE_NORMAL, c.flags2, c.mode2, nullptr),
            c.rc);
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(DosClose(hf2), NO_ERROR);
        }
        EXPECT_EQ(DosClose(hf1), NO_ERROR);
        // Once the first is closed its lock is gone.
        ASSERT_EQ(
            DosOpen(path.c_str(), &hf2, &ulAction, 0, FILE_NORMAL, c.flags2, c.mode2, nullptr),
            NO_ERROR);
        EXPECT_EQ(DosClose(hf2), NO_ERROR);
    }
    EXPECT_EQ(Names(), NameList{"map"});
}

TEST_F(DosFileTest, ShareModesHoldBetweenProcesses)
{
    struct Case {
        const char* name;
        ULONG childFlags;
        ULONG childMode;
        ULONG flags;
        ULONG mode;
    };
    const Case cases[] = {
        {"load while another process saves", kSaveFlags, kSaveMode, kLoadFlags, kLoadMode},
        {"save while another process loads", kLoadFlags, kLoadMode, kSaveFlags, kSaveMode},
    };
    const std::string path = Path("map");
    PutRawBytes(path, "old", 0644);
    Watchdog watchdog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int toParent[2];
        int toChild[2];
        ASSERT_EQ(pipe(toParent), 0);
        ASSERT_EQ(pipe(toChild), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child holds the file open until the parent says so.
            HFILE hf = NULLHANDLE;
            ULONG ulAction = 0;
            const char ok = DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, c.childFlags,
                                    c.childMode, nullptr) == NO_ERROR
                                ? 'y'
                                : 'n';
            char done = 0;
            if (write(toParent[1], &ok, 1) != 1 || read(toChild[0], &done, 1) != 1 ||
                DosClose(hf) != NO_ERROR) {
                _exit(2);
            }
            _exit(0);
        }
        char ok = 0;
        ASSERT_EQ(read(toParent[0], &ok, 1), 1);
        EXPECT_EQ(ok, 'y');
        HFILE hf = NULLHANDLE;
        ULONG ulAction = 0;
        EXPECT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, c.flags, c.mode, nullptr),
                  ERROR_SHARING_VIOLATION);
        ASSERT_EQ(write(toChild[1], "q", 1), 1);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
            close(fd);
        }
        // The child's end released its lock.
        ASSERT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, c.flags, c.mode, nullptr),
                  NO_ERROR);
        EXPECT_EQ(DosClose(hf), NO_ERROR);
    }
    EXPECT_EQ(Names(), NameList{"map"});
}

// Another program's lock of any kind keeps a save out, and a lock for writing keeps a load out
// too, with the open saying the file is in use and the file untouched: flock, process-associated
// record locks (fcntl, lockf, on the whole file or a part of it) and open file description locks.
TEST_F(DosFileTest, OtherProgramsLocksOfEveryKindAreRespected)
{
    enum class Kind { Flock, Process, Lockf, OpenFile };
    struct Case {
        const char* name;
        Kind kind;
        bool fWrite; // a lock for writing (exclusive); else one for reading (shared)
        off_t cb;    // the length locked from offset 1; 0 for the whole file
    };
    const Case cases[] = {
        {"flock, exclusive", Kind::Flock, true, 0},
        {"flock, shared", Kind::Flock, false, 0},
        {"fcntl, for writing", Kind::Process, true, 0},
        {"fcntl, for reading", Kind::Process, false, 0},
        {"fcntl, for writing, a part of the file", Kind::Process, true, 10},
        {"lockf", Kind::Lockf, true, 0},
        {"open file description, for writing", Kind::OpenFile, true, 0},
        {"open file description, for reading", Kind::OpenFile, false, 0},
    };
    const std::string old = Pattern(kMapSize, 71);
    Watchdog watchdog;
    for (const bool fInPlace : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fInPlace ? ", a file saved in place" : ""));
            for (const std::string& name : Names()) {
                fs::remove(Path(name));
            }
            const std::string path = Path("map");
            PutRawBytes(path, old, 0644);
            if (fInPlace) {
                fs::create_hard_link(path, Path("second"));
            }
            int toParent[2];
            int toChild[2];
            ASSERT_EQ(pipe(toParent), 0);
            ASSERT_EQ(pipe(toChild), 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // The other program holds its lock until the parent says so.
                const int fd = open(path.c_str(), c.fWrite ? O_RDWR : O_RDONLY);
                struct flock lock {};
                lock.l_type = static_cast<short>(c.fWrite ? F_WRLCK : F_RDLCK);
                lock.l_whence = SEEK_SET;
                lock.l_start = c.cb == 0 ? 0 : 1;
                lock.l_len = c.cb;
                bool fLocked = false;
                switch (c.kind) {
                case Kind::Flock:
                    fLocked = flock(fd, c.fWrite ? LOCK_EX : LOCK_SH) == 0;
                    break;
                case Kind::Process:
                    fLocked = fcntl(fd, F_SETLK, &lock) == 0;
                    break;
                case Kind::Lockf:
                    fLocked = lockf(fd, F_LOCK, 0) == 0;
                    break;
                case Kind::OpenFile:
                    fLocked = fcntl(fd, F_OFD_SETLK, &lock) == 0;
                    break;
                }
                const char ok = fLocked ? 'y' : 'n';
                char done = 0;
                const bool fTalked =
                    write(toParent[1], &ok, 1) == 1 && read(toChild[0], &done, 1) == 1;
                _exit(fTalked ? 0 : 2);
            }
            char ok = 0;
            ASSERT_EQ(read(toParent[0], &ok, 1), 1);
            EXPECT_EQ(ok, 'y') << "the other program could not lock";
            EXPECT_EQ(Save(path, {"new"}).rcOpen, ERROR_SHARING_VIOLATION);
            std::string bytes;
            EXPECT_EQ(Load(path, &bytes), c.fWrite ? ERROR_SHARING_VIOLATION : NO_ERROR);
            EXPECT_TRUE(RawBytes(path) == old);
            ASSERT_EQ(write(toChild[1], "q", 1), 1);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
                close(fd);
            }
            // Its end released its lock.
            EXPECT_EQ(Save(path, {"new"}).rcClose, NO_ERROR);
            EXPECT_EQ(RawBytes(path), "new");
        }
    }
}

TEST_F(DosFileTest, ReadsCountWhatTheyGet)
{
    const std::string path = Path("f");
    PutRawBytes(path, "0123456789", 0644);
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kLoadFlags, kLoadMode, nullptr),
              NO_ERROR);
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
    PutRawBytes(path, "0123456789", 0644);
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kLoadFlags, kLoadMode, nullptr),
              NO_ERROR);
    char buffer[16] = {};
    ULONG cb = 1;
    pm::dos::FailNext(FileStep::Read, EIO);
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), ERROR_READ_FAULT);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(DosClose(hf), NO_ERROR);
}

TEST_F(DosFileTest, AfterAFailedWriteTheHandleWritesNoMore)
{
    const std::string path = Path("map");
    PutRawBytes(path, "old", 0644);
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kSaveFlags, kSaveMode, nullptr),
              NO_ERROR);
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

TEST_F(DosFileTest, UnknownHandlesAreRefused)
{
    HFILE hfClosed = NULLHANDLE;
    ULONG ulAction = 0;
    ASSERT_EQ(DosOpen(Path("f").c_str(), &hfClosed, &ulAction, 0, FILE_NORMAL, kSaveFlags,
                      kSaveMode, nullptr),
              NO_ERROR);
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
    for (int i = 0; i <= kWriters; ++i) {
        maps.push_back(Pattern(kMapSize, 10 + i));
    }
    PutRawBytes(path, maps[kWriters], 0644);
    Watchdog watchdog;
    std::atomic<int> cWritersLeft = kWriters;
    std::atomic<int> cBadResults = 0;
    std::vector<std::thread> writers;
    writers.reserve(kWriters);
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            for (int n = 0; n < kSaves; ++n) {
                const SaveResult r = Save(path, {maps[static_cast<std::size_t>(i)]});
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

// A file under another program's lease is in use: the open neither waits for the lease to be
// given up nor reports a bare error.
TEST_F(DosFileTest, FileUnderALeaseIsInUse)
{
    const std::string path = Path("map");
    PutRawBytes(path, Pattern(kMapSize, 70), 0644);
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The holder is told of a break by a signal that would end it.
    const sighandler_t previous = signal(SIGIO, SIG_IGN);
    if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        close(fd);
        signal(SIGIO, previous);
        GTEST_SKIP() << "the system gives no lease here";
    }
    Watchdog watchdog;
    std::string bytes;
    EXPECT_EQ(Load(path, &bytes), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Save(path, {"new"}).rcOpen, ERROR_SHARING_VIOLATION);
    fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
    signal(SIGIO, previous);
    EXPECT_TRUE(RawBytes(path) == Pattern(kMapSize, 70));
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
    const std::set<APIRET> distinct(std::begin(codes), std::end(codes));
    EXPECT_EQ(distinct.size(), std::size(codes));
    EXPECT_EQ(distinct.count(NO_ERROR), 0u);
}

} // namespace
