// Tests of the locks of the share modes: between two opens, between processes, and against
// other programs' locks of every kind and their leases.
#include "dosfile_test.h"
#include "holding_child.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace dostest;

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
        ASSERT_EQ(Open(path, &hf1, c.flags1, c.mode1), NO_ERROR);
        EXPECT_EQ(Open(path, &hf2, c.flags2, c.mode2), c.rc);
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(DosClose(hf2), NO_ERROR);
        }
        EXPECT_EQ(DosClose(hf1), NO_ERROR);
        // Once the first is closed its lock is gone.
        ASSERT_EQ(Open(path, &hf2, c.flags2, c.mode2), NO_ERROR);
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
        // The child holds the file open until the parent lets it go.
        HFILE hfChild = NULLHANDLE;
        HoldingChild child(
            [&] { return Open(path, &hfChild, c.childFlags, c.childMode) == NO_ERROR; },
            [&] { return DosClose(hfChild) == NO_ERROR; });
        EXPECT_TRUE(child.Held());
        HFILE hf = NULLHANDLE;
        EXPECT_EQ(Open(path, &hf, c.flags, c.mode), ERROR_SHARING_VIOLATION);
        EXPECT_TRUE(child.LetGo());
        // The child's end released its lock.
        ASSERT_EQ(Open(path, &hf, c.flags, c.mode), NO_ERROR);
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
            // The other program holds its lock until the parent lets it go.
            HoldingChild other([&] {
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
                return fLocked;
            });
            EXPECT_TRUE(other.Held()) << "the other program could not lock";
            EXPECT_EQ(Save(path, {"new"}).rcOpen, ERROR_SHARING_VIOLATION);
            std::string bytes;
            EXPECT_EQ(Load(path, &bytes), c.fWrite ? ERROR_SHARING_VIOLATION : NO_ERROR);
            EXPECT_TRUE(RawBytes(path) == old);
            EXPECT_TRUE(other.LetGo());
            // Its end released its lock.
            EXPECT_EQ(Save(path, {"new"}).rcClose, NO_ERROR);
            EXPECT_EQ(RawBytes(path), "new");
        }
    }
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

} // namespace
