// Tests of the file services: open flags and actions, share modes between opens and between
// processes, reads and writes, and the atomic replace: a failure at any step leaves the old file
// byte-identical with its permissions and leaves no temporary file behind.
#include "dosfaults.h"
#include "pm/pmdos.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using pm::dos::FaultStep;

// The opens of the map loader and the map saver.
constexpr ULONG kLoadFlags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
// Reading while denying writers is what lets two loads overlap but keeps a save out; the sharing
// tests below depend on this pairing.
constexpr ULONG kLoadMode =
    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NO_CACHE;
// Create-or-replace means a save works whether or not the map exists, and the action it reports
// tells which of the two happened.
constexpr ULONG kSaveFlags = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
// Write-only access that denies readers and writers makes a save exclusive, so a second save or a
// load gets ERROR_SHARING_VIOLATION while it is open.
constexpr ULONG kSaveMode =
    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NO_CACHE;
// The size of a map file: 21 columns of 29 half-rows, 8 bytes a record, so 21 * 29 * 8 = 4872.
constexpr ULONG kMapSize = 4872;

// Names the failing step for the trace text of the fault test. The switch has no default, so a
// compiler that warns about unhandled enumerators can point at a step added later.
const char* StepName(FaultStep step)
{
    switch (step) {
    case FaultStep::Open:
        return "open";
    case FaultStep::CreateTemp:
        return "create temporary";
    case FaultStep::Read:
        return "read";
    case FaultStep::Write:
        return "write";
    case FaultStep::Flush:
        return "flush";
    case FaultStep::Truncate:
        return "truncate";
    case FaultStep::Fsync:
        return "fsync";
    case FaultStep::Link:
        return "link";
    case FaultStep::Rename:
        return "rename";
    case FaultStep::DirFsync:
        return "directory fsync";
    }
    return "?";
}

// The results of one open, write(s) and close.
struct SaveResult {
    // The defaults matter: after a refused open no write or close runs, so rcWrites stays empty
    // and rcClose stays NO_ERROR, which the open-flag test expects.
    APIRET rcOpen = NO_ERROR;
    std::vector<APIRET> rcWrites;
    APIRET rcClose = NO_ERROR;
    ULONG ulAction = 0;
};

// Lets a failed expectation print the whole sequence of results through << r, since the call that
// went wrong is often an earlier one than the call being checked.
std::ostream& operator<<(std::ostream& os, const SaveResult& r)
{
    os << "{open " << r.rcOpen << ", action " << r.ulAction << ", writes";
    for (APIRET rc : r.rcWrites) {
        os << " " << rc;
    }
    return os << ", close " << r.rcClose << "}";
}

// Returns `n` bytes of a pattern that differs with `seed`.
std::string Pattern(std::size_t n, int seed)
{
    // Byte i is (i * 7 + seed * 31) % 251, so seed 1 starts 31, 38, 45 and seed 2 starts 62.
    // Because 251 is prime, two seeds less than 251 apart differ at each position, and a mix of
    // two patterns matches neither.
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed) * 31) % 251);
    }
    return bytes;
}

// Opens the file with the flags and mode, writes each chunk and closes it.
SaveResult Save(const std::string& path, std::initializer_list<std::string> chunks,
                ULONG flags = kSaveFlags, ULONG mode = kSaveMode)
{
    SaveResult r;
    HFILE hf = NULLHANDLE;
    // kMapSize is passed as the initial size whatever the chunks hold. Tests that save just "new"
    // and read back three bytes show that it must not pad the file.
    r.rcOpen = DosOpen(path.c_str(), &hf, &r.ulAction, kMapSize, FILE_NORMAL, flags, mode, nullptr);
    if (r.rcOpen != NO_ERROR) {
        return r;
    }
    // A failed write does not stop the loop: the later chunks are still tried and the handle is
    // still closed, so the caller sees how an error carries through to the close.
    for (const std::string& chunk : chunks) {
        ULONG cb = 0;
        r.rcWrites.push_back(DosWrite(hf, chunk.data(), static_cast<ULONG>(chunk.size()), &cb));
    }
    r.rcClose = DosClose(hf);
    return r;
}

// Reads the whole file through the file services, as the map loader opens it.
APIRET Load(const std::string& path, std::string* pBytes)
{
    // A refused open leaves *pBytes untouched; after a failed read it receives the bytes counted
    // so far.
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    APIRET rc =
        DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kLoadFlags, kLoadMode, nullptr);
    if (rc != NO_ERROR) {
        return rc;
    }
    // One read must hold the whole file, so the buffer is 1 MiB, far more than the 4872-byte maps
    // loaded here. A longer file would come back cut off at that size.
    std::string bytes(1 << 20, '\0');
    ULONG cb = 0;
    rc = DosRead(hf, bytes.data(), static_cast<ULONG>(bytes.size()), &cb);
    bytes.resize(cb);
    *pBytes = bytes;
    // The close runs even after a failed read, so that the lock is released; the read error then
    // takes precedence over the close's result.
    const APIRET rcClose = DosClose(hf);
    return rc != NO_ERROR ? rc : rcClose;
}

// Reads the file straight from the system, past any lock.
std::string RawBytes(const std::string& path)
{
    // Opening through the C++ stream asks for no share mode, so a test can look at the file while
    // a save holds it. A missing file and an empty one both come back as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void PutRawBytes(const std::string& path, const std::string& bytes, mode_t mode)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its mode is changed.
    std::ofstream(path, std::ios::binary) << bytes;
    // An explicit chmod gives exactly the requested bits, whereas the mode of a newly created file
    // is cut down by the umask.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640
    // becomes 0640.
    return st.st_mode & 07777;
}

using NameList = std::vector<std::string>;

// Gives each test an empty directory of its own, so that a check of the complete list of names can
// expose a leftover file.
class DosFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string name = ::testing::TempDir() + "dosfile.XXXXXX";
        // mkdtemp replaces the six X characters in place, which is why the name is a writable
        // string and is copied to dir_ afterwards.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name;
    }
    void TearDown() override
    {
        // A fault that a test armed but did not use up would otherwise hit the next test run in
        // the same process.
        pm::dos::ClearFaults();
        fs::remove_all(dir_);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The names in the test's directory, sorted: shows stray temporary files.
    NameList Names() const
    {
        NameList names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator yields names in no specified order; sorting makes the list comparable
        // with the literal lists in the tests.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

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
    // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of the failure message.
    EXPECT_TRUE(loaded == map);

    // The second save uses another pattern, so a load that still returned the first map would be
    // noticed. The action must now be FILE_TRUNCATED, as the file exists.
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
    // The low hex digit says what to do with an existing file (1 open, 2 replace, 0 fail) and the
    // next digit whether to create a missing one. Opening in place keeps the tail: "new" over
    // "old-content" leaves "new-content", while replacing leaves just "new".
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
        // Removing the file first makes each case independent of what the previous one left;
        // fs::remove does not fail when there is nothing to remove.
        fs::remove(path);
        if (c.fExists) {
            PutRawBytes(path, "old-content", 0644);
        }
        // Read-write access suits all ten cases, since replacing needs write access even though
        // some cases merely open.
        const SaveResult r =
            Save(path, {"new"}, c.flags, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE);
        EXPECT_EQ(r.rcOpen, c.rc) << r;
        // For a refused open the expected 0 is the value SaveResult starts with, so a refusal must
        // not report an action.
        EXPECT_EQ(r.ulAction, c.ulAction) << r;
        EXPECT_EQ(r.rcClose, NO_ERROR) << r;
        // The null case is split off because a null pointer cannot be compared with a string; an
        // empty directory then shows that the refused open created nothing.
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
    // Each row spoils one argument and keeps the rest valid, so the refusal can be put down to
    // that argument. For example, 0x0112 is the valid replace-or-create 0x12 with one extra bit,
    // and 0x0001 is write access with the share digit left at zero.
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
    // The file exists and nearly all the rows ask to replace it, so a check made too late would
    // show up as lost contents at the end of the test.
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
    // Extended attributes are not supported, so a non-null pointer is enough for a refusal; the
    // address of hf merely serves as one.
    EXPECT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kSaveFlags, kSaveMode,
                      reinterpret_cast<PEAOP2>(&hf)),
              ERROR_INVALID_PARAMETER);
    // After all these refusals the old bytes and the single name must remain: arguments have to be
    // checked before the file is touched.
    EXPECT_EQ(RawBytes(path), "old");
    EXPECT_EQ(Names(), NameList{"f"});
}

TEST_F(DosFileTest, NamesThatCannotBeOpenedSayWhy)
{
    fs::create_directory(Path("sub"));
    PutRawBytes(Path("plain"), "x", 0644);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
    std::string deep;
    // Repeating "./" gives a path of 4098 characters whose components are one character long, so
    // the total length is over the limit while no single name is.
    while (deep.size() <= 4096) {
        deep += "./";
    }
    struct Case {
        const char* name;
        std::string path;
        APIRET rcLoad;
        APIRET rcSave;
    };
    // Loads and saves must fail alike here, although a save could create a file. The 256-character
    // name is one past the usual limit of 255, and the empty name is passed without Path(), which
    // would turn it into the directory.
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
        // The names are listed in sorted order to match Names(). Together with the check that
        // "sub" is empty, this catches a save that left something behind before failing.
        EXPECT_EQ(Names(), (NameList{"pipe", "plain", "sub"}));
        EXPECT_TRUE(fs::is_empty(Path("sub")));
    }
}

TEST_F(DosFileTest, LongestNamesSaveToo)
{
    // The temporary file's name must not grow past the limit that the name itself meets.
    const std::string name(255, 'n');
    // The first save creates the file and the second replaces it, so both ways of putting a file
    // in place are tried with a name of 255 characters.
    EXPECT_EQ(Save(Path(name), {"first"}).rcClose, NO_ERROR);
    EXPECT_EQ(Save(Path(name), {"second"}).rcClose, NO_ERROR);
    EXPECT_EQ(RawBytes(Path(name)), "second");
    EXPECT_EQ(Names(), NameList{name});
}

// Both opens come from one process, so a lock has to belong to the open file and not to the
// process; otherwise these conflicts would go unnoticed.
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
    // Sharing is checked in both directions: what the second open wants against what the first
    // denies, and what the second denies against what the first does. In the last row the first
    // open allows readers, yet the load is refused because it denies writing to a file already
    // open for writing.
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
    // The file has to exist before the cases that open without creating. Its contents are not
    // checked, since the rows that use the save flags may replace it.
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
        // The second handle is closed just in the cases where its open should have succeeded.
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
        // One pipe tells the parent whether the child's open succeeded, the other tells the child
        // to let go. They fix the order of events without sleeping.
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
            // The order within the condition counts: report, wait for the parent's byte, then
            // close. Closing earlier would release the lock before the parent had tried its own
            // open.
            if (write(toParent[1], &ok, 1) != 1 || read(toChild[0], &done, 1) != 1 ||
                DosClose(hf) != NO_ERROR) {
                _exit(2);
            }
            // _exit ends the child without running destructors or the fixture's TearDown, which
            // would delete the directory the parent still uses. It also skips the watchdog's join,
            // whose thread does not exist in the child because fork copies just the calling
            // thread.
            _exit(0);
        }
        char ok = 0;
        // This read blocks until the child has tried its open, so the parent's attempt cannot come
        // first. The watchdog covers a child that dies without answering.
        ASSERT_EQ(read(toParent[0], &ok, 1), 1);
        // A non-fatal check, as is the next one: the parent must go on to the write that releases
        // the child, or the child would be left waiting.
        EXPECT_EQ(ok, 'y');
        HFILE hf = NULLHANDLE;
        ULONG ulAction = 0;
        EXPECT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, c.flags, c.mode, nullptr),
                  ERROR_SHARING_VIOLATION);
        ASSERT_EQ(write(toChild[1], "q", 1), 1);
        int status = 0;
        // Waiting for the exit does more than collect the status: the reopening below is certain
        // to happen after the child has let go of the file.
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

TEST_F(DosFileTest, FailureAtEachStepLeavesTheOldFileAsItWas)
{
    // Once the rename has put the new file in place there is no old one to go back to: a
    // failed directory sync leaves a replaced file new, and takes a created one away.
    struct Case {
        // fNewInPlace marks the step that fails after the rename, where the new contents stay if a
        // file was replaced.
        FaultStep step;
        int error;
        APIRET rc;
        bool fNewInPlace;
    };
    // Several system errors share one result: ENOSPC and EDQUOT both become ERROR_DISK_FULL, and
    // EIO becomes ERROR_WRITE_FAULT even at the link, rename and directory sync steps.
    const Case cases[] = {
        {FaultStep::Open, EACCES, ERROR_ACCESS_DENIED, false},
        {FaultStep::Open, EMFILE, ERROR_TOO_MANY_OPEN_FILES, false},
        {FaultStep::CreateTemp, EROFS, ERROR_WRITE_PROTECT, false},
        {FaultStep::CreateTemp, ENOSPC, ERROR_DISK_FULL, false},
        {FaultStep::Write, ENOSPC, ERROR_DISK_FULL, false},
        {FaultStep::Write, EIO, ERROR_WRITE_FAULT, false},
        {FaultStep::Flush, EDQUOT, ERROR_DISK_FULL, false},
        {FaultStep::Flush, EIO, ERROR_WRITE_FAULT, false},
        {FaultStep::Fsync, EIO, ERROR_WRITE_FAULT, false},
        {FaultStep::Link, EIO, ERROR_WRITE_FAULT, false},
        {FaultStep::Rename, EIO, ERROR_WRITE_FAULT, false},
        {FaultStep::DirFsync, EIO, ERROR_WRITE_FAULT, true},
    };
    // A write too big for the buffer goes out at once (the write step); the small one after it
    // is buffered until the close (the flush step).
    const std::string big = Pattern(100 * 1024, 3);
    // The tail uses another seed than the big chunk, so lost or misplaced bytes would not pass. A
    // complete save holds 102400 + 1000 = 103400 bytes.
    const std::string tail = Pattern(1000, 4);
    const std::string old = Pattern(kMapSize, 5);
    const std::string path = Path("map");
    // All twelve failures are tried both with and without an old file, and each step must run in
    // both, so creating a file goes through the same link and rename as replacing one.
    for (bool fExists : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(StepName(c.step)) + " fails, " +
                         (fExists ? "replacing a file" : "creating one"));
            fs::remove(path);
            if (fExists) {
                PutRawBytes(path, old, 0640);
            }
            pm::dos::FailNext(c.step, c.error);
            const SaveResult r = Save(path, {big, tail});
            // A result of 0 means the armed fault was used up. Without this check a step that was
            // skipped would let the case pass without testing anything.
            EXPECT_EQ(pm::dos::TakeFault(c.step), 0) << "the step never ran";
            // Failures at the open are reported by the open; the later ones must come out of the
            // close, including a write error that a write call has already returned.
            if (r.rcOpen != NO_ERROR) {
                EXPECT_EQ(r.rcOpen, c.rc) << r;
            } else {
                EXPECT_EQ(r.rcClose, c.rc) << r;
            }
            if (fExists) {
                EXPECT_EQ(Names(), NameList{"map"});
                // The old file must be intact, or completely new after the rename; a partial file
                // matches neither.
                EXPECT_TRUE(RawBytes(path) == (c.fNewInPlace ? big + tail : old));
                EXPECT_EQ(ModeOf(path), 0640u);
            } else {
                // When there was no file before, a failed save leaves an empty directory, even if
                // the failure came after the rename.
                EXPECT_EQ(Names(), NameList{});
            }
            // Nothing stays behind that stops the next save.
            EXPECT_EQ(Save(path, {big, tail}).rcClose, NO_ERROR);
            EXPECT_TRUE(RawBytes(path) == big + tail);
        }
    }
}

TEST_F(DosFileTest, AfterAFailedWriteTheHandleWritesNoMore)
{
    const std::string path = Path("map");
    PutRawBytes(path, "old", 0644);
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kSaveFlags, kSaveMode, nullptr),
              NO_ERROR);
    const std::string big = Pattern(100 * 1024, 6);
    // Starting from 1 shows that the failing call itself stores the 0.
    ULONG cb = 1;
    pm::dos::FailNext(FaultStep::Write, ENOSPC);
    EXPECT_EQ(DosWrite(hf, big.data(), static_cast<ULONG>(big.size()), &cb), ERROR_DISK_FULL);
    EXPECT_EQ(cb, 0u);
    // The fault was armed for one write, so this second error must come from the handle
    // remembering the first. Accepting the byte would allow a file with a gap in it.
    EXPECT_EQ(DosWrite(hf, "x", 1, &cb), ERROR_DISK_FULL);
    EXPECT_EQ(cb, 0u);
    // The close repeats the remembered error and gives up the replacement, which is why the old
    // contents are still there afterwards.
    EXPECT_EQ(DosClose(hf), ERROR_DISK_FULL);
    EXPECT_EQ(RawBytes(path), "old");
}

TEST_F(DosFileTest, ReplaceKeepsThePermissionsOfTheOldFile)
{
    // None of these modes is the 0644 that a new file gets under the common umask 022, so a
    // replacement that did not copy the old mode would stand out.
    for (mode_t mode : {0600u, 0640u, 0604u, 0755u}) {
        SCOPED_TRACE(mode);
        const std::string path = Path("map");
        PutRawBytes(path, "old", mode);
        EXPECT_EQ(Save(path, {"new"}).rcClose, NO_ERROR);
        EXPECT_EQ(RawBytes(path), "new");
        EXPECT_EQ(ModeOf(path), mode);
    }
}

TEST_F(DosFileTest, NewFileGetsThePermissionsTheUmaskAllows)
{
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    // A new file starts from 0666 less the umask bits: 022 gives 0644, 077 gives 0600 and 002
    // gives 0664.
    for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{002, 0664}}) {
        SCOPED_TRACE(c.umask);
        const std::string path = Path("map");
        // The file has to be gone first, or the save would be a replacement and keep the old
        // permissions.
        fs::remove(path);
        const mode_t saved = umask(c.umask);
        const SaveResult r = Save(path, {"new"});
        // The umask belongs to the whole process, so it is put back right after the save and
        // before any check.
        umask(saved);
        EXPECT_EQ(r.rcClose, NO_ERROR);
        EXPECT_EQ(ModeOf(path), c.mode);
    }
}

TEST_F(DosFileTest, UntilTheCloseTheNewBytesLiveInAPrivateFile)
{
    // The new bytes go to a file without a name, which a kill would leave nowhere.
    const std::string path = Path("map");
    PutRawBytes(path, "old", 0644);
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kSaveFlags, kSaveMode, nullptr),
              NO_ERROR);
    // 100 KiB is too much for the write buffer, so bytes really leave the process before the
    // close; a small write could pass this test by just waiting in memory.
    const std::string big = Pattern(100 * 1024, 7);
    ULONG cb = 0;
    EXPECT_EQ(DosWrite(hf, big.data(), static_cast<ULONG>(big.size()), &cb), NO_ERROR);
    EXPECT_EQ(cb, big.size());
    // Both checks run while the handle is open: the path still shows the old bytes and no second
    // name has appeared.
    EXPECT_EQ(RawBytes(path), "old");
    EXPECT_EQ(Names(), NameList{"map"});
    EXPECT_EQ(DosClose(hf), NO_ERROR);
    EXPECT_TRUE(RawBytes(path) == big);
    EXPECT_EQ(Names(), NameList{"map"});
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
    // Asking for 4 of the 10 bytes leaves 6, so the next read of up to 32 returns a short count
    // without an error.
    EXPECT_EQ(DosRead(hf, buffer, 4, &cb), NO_ERROR);
    EXPECT_EQ(std::string(buffer, cb), "0123");
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), NO_ERROR);
    EXPECT_EQ(std::string(buffer, cb), "456789");
    // At the end of the file a read succeeds with a count of 0; callers have to look at the count
    // to see the end.
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), NO_ERROR);
    EXPECT_EQ(cb, 0u);
    // The handle was opened for reading, so the write is refused and the file's bytes are checked
    // at the end of the test.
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
    // The nonzero start shows that a failed read sets the count to 0, so a caller does not mistake
    // old buffer contents for data.
    ULONG cb = 1;
    pm::dos::FailNext(FaultStep::Read, EIO);
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), ERROR_READ_FAULT);
    EXPECT_EQ(cb, 0u);
    // Unlike a failed write, a failed read leaves nothing unsaved, so the close still succeeds.
    EXPECT_EQ(DosClose(hf), NO_ERROR);
}

TEST_F(DosFileTest, InPlaceWritesShareThePositionWithReads)
{
    const std::string path = Path("f");
    PutRawBytes(path, "0123456789", 0644);
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr),
              NO_ERROR);
    ULONG cb = 0;
    // Reads and writes move one position: "ab" fills 0 and 1, the read takes "234" from 2 to 4,
    // and "cd" lands on 5 and 6, giving "ab234cd789". Buffering must not let the read start at the
    // wrong place.
    EXPECT_EQ(DosWrite(hf, "ab", 2, &cb), NO_ERROR);
    char buffer[3] = {};
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), NO_ERROR);
    EXPECT_EQ(std::string(buffer, cb), "234");
    EXPECT_EQ(DosWrite(hf, "cd", 2, &cb), NO_ERROR);
    EXPECT_EQ(DosClose(hf), NO_ERROR);
    EXPECT_EQ(RawBytes(path), "ab234cd789");

    // A buffered write that cannot reach the disk fails the close.
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr),
              NO_ERROR);
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), ERROR_ACCESS_DENIED);
    // This write succeeds because two bytes just go into the buffer; the fault armed next strikes
    // when the close flushes them. A caller that ignored the close's result would miss the loss.
    EXPECT_EQ(DosWrite(hf, "xy", 2, &cb), NO_ERROR);
    pm::dos::FailNext(FaultStep::Flush, ENOSPC);
    EXPECT_EQ(DosClose(hf), ERROR_DISK_FULL);
    EXPECT_EQ(RawBytes(path), "ab234cd789");
}

TEST_F(DosFileTest, UnknownHandlesAreRefused)
{
    // A handle that was valid once must be refused after its close, just like the null handle and
    // one that was not handed out.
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
    // Four writers with 40 saves each make 160 attempts; those that meet another open are refused,
    // not repeated.
    constexpr int kSaves = 40;
    const std::string path = Path("map");
    std::vector<std::string> maps;
    // The loop runs to kWriters inclusive to make a fifth map, the starting contents, so a load
    // before the first save also finds its match.
    for (int i = 0; i <= kWriters; ++i) {
        maps.push_back(Pattern(kMapSize, 10 + i));
    }
    PutRawBytes(path, maps[kWriters], 0644);
    Watchdog watchdog;
    std::atomic<int> cWritersLeft = kWriters;
    std::atomic<int> cBadResults = 0;
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        // i is captured by value because the loop changes it while the thread runs. The maps are
        // shared by reference and are not modified once the threads start.
        writers.emplace_back([&, i] {
            for (int n = 0; n < kSaves; ++n) {
                const SaveResult r = Save(path, {maps[static_cast<std::size_t>(i)]});
                // Losing the race for the file is a normal result at the open. Once the open has
                // succeeded, the close has to succeed too.
                if (r.rcOpen != NO_ERROR ? r.rcOpen != ERROR_SHARING_VIOLATION
                                         : r.rcClose != NO_ERROR) {
                    ++cBadResults;
                }
            }
            // The last writer to finish brings this to 0, which ends the reading loop in the main
            // thread.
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
            // The load must equal one of the five maps in full; a short read or a blend of two
            // maps matches none and is counted.
            cMismatches += std::find(maps.begin(), maps.end(), bytes) == maps.end() ? 1 : 0;
        } else if (rc != ERROR_SHARING_VIOLATION) {
            ++cBadResults;
        }
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(cBadResults, 0);
    // The number of loads is printed but not required, as scheduling decides how many get in
    // between the saves.
    EXPECT_EQ(cMismatches, 0) << "of " << cLoads << " loads";
    EXPECT_EQ(Names(), NameList{"map"});
}

} // namespace
