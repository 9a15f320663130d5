// Tests of the file services: open flags and actions, share modes between opens and between
// processes, reads and writes, and the atomic replace: a failure at any step leaves the old file
// byte-identical with its permissions and leaves no temporary file behind. A save goes through
// symbolic links, keeps owner, group and hard links or rewrites the file in place, and a save
// killed at any step leaves the file whole and at most one temporary file, which the next save
// removes.
#include "dosfaults.h"
#include "pm/pmdos.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using pm::dos::FileStep;

// The opens of the map loader and the map saver.
constexpr ULONG kLoadFlags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr ULONG kLoadMode =
    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NO_CACHE;
constexpr ULONG kSaveFlags = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr ULONG kSaveMode =
    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NO_CACHE;
constexpr ULONG kMapSize = 4872;

const char* StepName(FileStep step)
{
    switch (step) {
    case FileStep::Open:
        return "open";
    case FileStep::CreateTemp:
        return "create temporary";
    case FileStep::CopyAttributes:
        return "copy attributes";
    case FileStep::KeepCopy:
        return "keep a copy";
    case FileStep::PutBack:
        return "put back";
    case FileStep::Read:
        return "read";
    case FileStep::Write:
        return "write";
    case FileStep::Flush:
        return "flush";
    case FileStep::Truncate:
        return "truncate";
    case FileStep::Fsync:
        return "fsync";
    case FileStep::Link:
        return "link";
    case FileStep::Rename:
        return "rename";
    case FileStep::Exchange:
        return "exchange";
    case FileStep::DirFsync:
        return "directory fsync";
    }
    return "?";
}

// The results of one open, write(s) and close.
struct SaveResult {
    APIRET rcOpen = NO_ERROR;
    std::vector<APIRET> rcWrites;
    APIRET rcClose = NO_ERROR;
    ULONG ulAction = 0;
};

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
    r.rcOpen = DosOpen(path.c_str(), &hf, &r.ulAction, kMapSize, FILE_NORMAL, flags, mode, nullptr);
    if (r.rcOpen != NO_ERROR) {
        return r;
    }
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
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    APIRET rc =
        DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kLoadFlags, kLoadMode, nullptr);
    if (rc != NO_ERROR) {
        return rc;
    }
    std::string bytes(1 << 20, '\0');
    ULONG cb = 0;
    rc = DosRead(hf, bytes.data(), static_cast<ULONG>(bytes.size()), &cb);
    bytes.resize(cb);
    *pBytes = bytes;
    const APIRET rcClose = DosClose(hf);
    return rc != NO_ERROR ? rc : rcClose;
}

// Reads the file straight from the system, past any lock.
std::string RawBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void PutRawBytes(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

using NameList = std::vector<std::string>;

class DosFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string name = ::testing::TempDir() + "dosfile.XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name;
        // The state folder where copies of old bytes go when a file's own folder takes none;
        // other users make their own in it.
        std::string state = ::testing::TempDir() + "dosstate.XXXXXX";
        ASSERT_NE(mkdtemp(state.data()), nullptr);
        ASSERT_EQ(chmod(state.c_str(), 01777), 0);
        state_ = state;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs between tests
        ASSERT_EQ(setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
    }
    void TearDown() override
    {
        pm::dos::ClearFaults();
        fs::remove_all(dir_);
        fs::remove_all(state_);
        unsetenv("XDG_STATE_HOME"); // NOLINT(concurrency-mt-unsafe)
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The names in the test's directory, sorted: shows stray temporary files.
    NameList Names() const
    {
        NameList names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    fs::path state_;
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

TEST_F(DosFileTest, LongestNamesSaveToo)
{
    // The temporary file's name must not grow past the limit that the name itself meets.
    const std::string name(255, 'n');
    EXPECT_EQ(Save(Path(name), {"first"}).rcClose, NO_ERROR);
    EXPECT_EQ(Save(Path(name), {"second"}).rcClose, NO_ERROR);
    EXPECT_EQ(RawBytes(Path(name)), "second");
    EXPECT_EQ(Names(), NameList{name});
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

TEST_F(DosFileTest, FailureAtEachStepLeavesTheOldFileAsItWas)
{
    // A failed directory sync puts the old file back under its name, and takes a created one
    // away.
    struct Case {
        FileStep step;
        int error;
        APIRET rc;
    };
    const Case cases[] = {
        {FileStep::Open, EACCES, ERROR_ACCESS_DENIED},
        {FileStep::Open, EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {FileStep::CreateTemp, EROFS, ERROR_WRITE_PROTECT},
        {FileStep::CreateTemp, ENOSPC, ERROR_DISK_FULL},
        {FileStep::Write, ENOSPC, ERROR_DISK_FULL},
        {FileStep::Write, EIO, ERROR_WRITE_FAULT},
        {FileStep::Flush, EDQUOT, ERROR_DISK_FULL},
        {FileStep::Flush, EIO, ERROR_WRITE_FAULT},
        {FileStep::Fsync, EIO, ERROR_WRITE_FAULT},
        {FileStep::Link, EIO, ERROR_WRITE_FAULT},
        {FileStep::Rename, EIO, ERROR_WRITE_FAULT},
        {FileStep::DirFsync, EIO, ERROR_WRITE_FAULT},
    };
    // A write too big for the buffer goes out at once (the write step); the small one after it
    // is buffered until the close (the flush step).
    const std::string big = Pattern(std::size_t{100} * 1024, 3);
    const std::string tail = Pattern(1000, 4);
    const std::string old = Pattern(kMapSize, 5);
    const std::string path = Path("map");
    for (bool fExists : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(StepName(c.step)) + " fails, " +
                         (fExists ? "replacing a file" : "creating one"));
            fs::remove(path);
            ino_t inoOld = 0;
            if (fExists) {
                PutRawBytes(path, old, 0640);
                inoOld = InodeOf(path);
            }
            pm::dos::FailNext(c.step, c.error);
            const SaveResult r = Save(path, {big, tail});
            EXPECT_EQ(pm::dos::TakeFault(c.step), 0) << "the step never ran";
            if (r.rcOpen != NO_ERROR) {
                EXPECT_EQ(r.rcOpen, c.rc) << r;
            } else {
                EXPECT_EQ(r.rcClose, c.rc) << r;
            }
            if (fExists) {
                EXPECT_EQ(Names(), NameList{"map"});
                EXPECT_TRUE(RawBytes(path) == old);
                EXPECT_EQ(ModeOf(path), 0640u);
                EXPECT_EQ(InodeOf(path), inoOld) << "the old file itself keeps the name";
            } else {
                EXPECT_EQ(Names(), NameList{});
            }
            // Nothing stays behind that stops the next save.
            EXPECT_EQ(Save(path, {big, tail}).rcClose, NO_ERROR);
            EXPECT_TRUE(RawBytes(path) == big + tail);
        }
    }
}

// Where the filesystem cannot exchange two names, a replace renames the new file over the old
// one: there is no old file to go back to, so a failed directory sync is reported with the new
// file in place.
TEST_F(DosFileTest, ReplaceWithoutExchangeRenames)
{
    const std::string old = Pattern(kMapSize, 6);
    const std::string map = Pattern(kMapSize, 7);
    const std::string path = Path("map");
    for (const bool fDirFsyncFails : {false, true}) {
        SCOPED_TRACE(fDirFsyncFails ? "the directory sync fails" : "the directory syncs");
        PutRawBytes(path, old, 0640);
        pm::dos::FailNext(FileStep::Exchange, EINVAL);
        if (fDirFsyncFails) {
            pm::dos::FailNext(FileStep::DirFsync, EIO);
        }
        const SaveResult r = Save(path, {map});
        EXPECT_EQ(pm::dos::TakeFault(FileStep::Exchange), 0) << "the exchange was not tried";
        EXPECT_EQ(r.rcOpen, NO_ERROR);
        EXPECT_EQ(r.rcClose, fDirFsyncFails ? ERROR_WRITE_FAULT : NO_ERROR) << r;
        EXPECT_TRUE(RawBytes(path) == map);
        EXPECT_EQ(ModeOf(path), 0640u);
        EXPECT_EQ(Names(), NameList{"map"});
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

TEST_F(DosFileTest, ReplaceKeepsThePermissionsOfTheOldFile)
{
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
    for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{002, 0664}}) {
        SCOPED_TRACE(c.umask);
        const std::string path = Path("map");
        fs::remove(path);
        const mode_t saved = umask(c.umask);
        const SaveResult r = Save(path, {"new"});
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
    const std::string big = Pattern(std::size_t{100} * 1024, 7);
    ULONG cb = 0;
    EXPECT_EQ(DosWrite(hf, big.data(), static_cast<ULONG>(big.size()), &cb), NO_ERROR);
    EXPECT_EQ(cb, big.size());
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
    EXPECT_EQ(DosWrite(hf, "xy", 2, &cb), NO_ERROR);
    pm::dos::FailNext(FileStep::Flush, ENOSPC);
    EXPECT_EQ(DosClose(hf), ERROR_DISK_FULL);
    EXPECT_EQ(RawBytes(path), "ab234cd789");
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

// What a save left: the file's bytes, owner, group, mode, link count and inode.
struct FileState {
    std::string bytes;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    ino_t ino = 0;
};

FileState StateOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {RawBytes(path), st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink, st.st_ino};
}

// Another user, for the saves of files that belong to someone else.
constexpr uid_t kUser = 12345;
constexpr gid_t kUserGroup = 12345;
// In a case: the user or group of this process.
constexpr uid_t kSelf = static_cast<uid_t>(-1);

// Runs a save of `bytes` to `path` in a child process acting as `uid` and `gid` with no other
// groups (kSelf: as this process); returns 0 when it succeeded, else what failed.
int SaveAs(uid_t uid, gid_t gid, const std::string& path, const std::string& bytes)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (uid != kSelf && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                             setresuid(uid, uid, uid) != 0)) {
            _exit(100);
        }
        if (uid != kSelf) {
            // The user's own state folder, for the copies of old bytes.
            const char* pszState = getenv("XDG_STATE_HOME"); // NOLINT(concurrency-mt-unsafe)
            const std::string state = std::string(pszState) + "/" + std::to_string(uid);
            if (mkdir(state.c_str(), 0700) != 0 && errno != EEXIST) {
                _exit(103);
            }
            setenv("XDG_STATE_HOME", state.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
        }
        const SaveResult r = Save(path, {bytes});
        _exit(r.rcOpen != NO_ERROR ? 101 : r.rcClose != NO_ERROR ? 102 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// One save through links, of someone else's file, or of a file that must be written in place,
// and what it must leave: the named file still what it was (a link stays the same link), the
// file meant holding the new bytes with its owner, group, mode and links, rewritten in place or
// replaced by a new file as the case needs, and no temporary file anywhere.
struct KeepCase {
    const char* name;
    std::function<void()> setUp;
    const char* save; // the name saved to
    const char* file; // the file that must hold the new bytes
    uid_t saver;      // the user who saves; kSelf for this process
    uid_t uid;        // the file's owner afterwards; kSelf for this process's user
    gid_t gid;        // its group afterwards; kSelf for this process's group
    mode_t mode;      // its permissions afterwards
    nlink_t links;    // its hard links afterwards
    bool fInPlace;    // the old file was rewritten (same inode), not replaced
};

class DosKeepTest : public DosFileTest {
  protected:
    void SetUp() override
    {
        DosFileTest::SetUp();
        savedUmask_ = umask(022);
        // The other user must be able to reach the files.
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        umask(savedUmask_);
        DosFileTest::TearDown();
    }

    // Makes a file with the bytes, owner, group and mode given.
    void MakeFile(const std::string& name, const std::string& bytes, uid_t uid, gid_t gid,
                  mode_t mode) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        // Changing the owner clears set-user-ID bits, so the mode comes after it.
        ASSERT_EQ(chown(Path(name).c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
    }
    void MakeFolder(const std::string& name, uid_t uid, mode_t mode) const
    {
        ASSERT_TRUE(fs::create_directory(Path(name)));
        ASSERT_EQ(chown(Path(name).c_str(), uid, uid), 0);
        ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
    }

    // The names of temporary files anywhere below the test's directory.
    NameList StrayFiles() const
    {
        NameList names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_)) {
            if (entry.path().filename().string().starts_with('.')) {
                names.push_back(entry.path().string());
            }
        }
        return names;
    }

    void Run(const KeepCase& c)
    {
        SCOPED_TRACE(c.name);
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
            fs::remove_all(entry.path());
        }
        c.setUp();
        const std::string old = Pattern(kMapSize, 30);
        const std::string map = Pattern(kMapSize, 31);
        const bool fLink = fs::is_symlink(Path(c.save));
        const fs::path linkTarget = fLink ? fs::read_symlink(Path(c.save)) : fs::path();
        const ino_t inoBefore = fs::exists(Path(c.file)) ? StateOf(Path(c.file)).ino : 0;

        const gid_t gidSaver = c.saver == kUser ? kUserGroup : kSelf;
        ASSERT_EQ(SaveAs(c.saver, gidSaver, Path(c.save), map), 0);

        const FileState after = StateOf(Path(c.file));
        EXPECT_TRUE(after.bytes == map);
        EXPECT_EQ(after.uid, c.uid == kSelf ? geteuid() : c.uid);
        EXPECT_EQ(after.gid, c.gid == kSelf ? getegid() : c.gid);
        EXPECT_EQ(after.mode, c.mode);
        EXPECT_EQ(after.links, c.links);
        if (c.fInPlace) {
            EXPECT_EQ(after.ino, inoBefore) << "replaced, not written in place";
        } else {
            EXPECT_NE(after.ino, inoBefore) << "written in place, not replaced";
        }
        EXPECT_EQ(fs::is_symlink(Path(c.save)), fLink);
        if (fLink && fs::is_symlink(Path(c.save))) {
            EXPECT_EQ(fs::read_symlink(Path(c.save)), linkTarget);
        }
        EXPECT_EQ(StrayFiles(), NameList{});
    }

    mode_t savedUmask_ = 0;
};

TEST_F(DosKeepTest, SaveThroughALinkReplacesTheFileItLeadsTo)
{
    const std::string old = Pattern(kMapSize, 30);
    const KeepCase cases[] = {
        {"link to a file beside it",
         [&] {
             PutRawBytes(Path("real"), old, 0640);
             fs::create_symlink("real", Path("link"));
         },
         "link", "real", kSelf, kSelf, kSelf, 0640, 1, false},
        {"chain of links, the last by absolute path into another folder",
         [&] {
             fs::create_directory(Path("other"));
             PutRawBytes(Path("other/real"), old, 0604);
             fs::create_symlink(Path("other/real"), Path("b"));
             fs::create_symlink("b", Path("a"));
         },
         "a", "other/real", kSelf, kSelf, kSelf, 0604, 1, false},
        {"relative link from a subfolder",
         [&] {
             fs::create_directory(Path("sub"));
             PutRawBytes(Path("real"), old, 0600);
             fs::create_symlink("../real", Path("sub/link"));
         },
         "sub/link", "real", kSelf, kSelf, kSelf, 0600, 1, false},
        {"dangling link: the file it names is made",
         [&] {
             fs::create_directory(Path("sub"));
             fs::create_symlink("sub/new", Path("link"));
         },
         "link", "sub/new", kSelf, kSelf, kSelf, 0644, 1, false},
        {"file with a second hard link is written in place",
         [&] {
             PutRawBytes(Path("real"), old, 0640);
             fs::create_hard_link(Path("real"), Path("second"));
         },
         "real", "second", kSelf, kSelf, kSelf, 0640, 2, true},
    };
    for (const KeepCase& c : cases) {
        Run(c);
    }
}

TEST_F(DosKeepTest, SaveKeepsOwnerAndGroupOrWritesInPlace)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "acting as other users needs root";
    }
    const std::string old = Pattern(kMapSize, 30);
    const KeepCase cases[] = {
        {"root saves another user's set-user-ID file",
         [&] { MakeFile("real", old, kUser, kUserGroup, 04755); }, "real", "real", kSelf, kUser,
         kUserGroup, 04755, 1, false},
        {"root saves through a link to another user's file",
         [&] {
             MakeFile("real", old, kUser, kUserGroup, 0640);
             fs::create_symlink("real", Path("link"));
         },
         "link", "real", kSelf, kUser, kUserGroup, 0640, 1, false},
        {"a user saves their own file in their own folder",
         [&] {
             MakeFolder("mine", kUser, 0755);
             MakeFile("mine/real", old, kUser, kUserGroup, 0600);
         },
         "mine/real", "mine/real", kUser, kUser, kUserGroup, 0600, 1, false},
        {"a user saves their file of a group they are not in",
         [&] {
             MakeFolder("mine", kUser, 0755);
             MakeFile("mine/real", old, kUser, 0, 0664);
         },
         "mine/real", "mine/real", kUser, kUser, 0, 0664, 1, true},
        {"a user saves root's file that anyone may write",
         [&] {
             MakeFolder("mine", kUser, 0755);
             MakeFile("mine/real", old, 0, 0, 0666);
         },
         "mine/real", "mine/real", kUser, 0, 0, 0666, 1, true},
        {"a user saves their file in a folder they may not write",
         [&] {
             MakeFolder("roots", 0, 0755);
             MakeFile("roots/real", old, kUser, kUserGroup, 0644);
         },
         "roots/real", "roots/real", kUser, kUser, kUserGroup, 0644, 1, true},
        {"a user saves their hard-linked file",
         [&] {
             MakeFolder("mine", kUser, 0755);
             MakeFile("mine/real", old, kUser, kUserGroup, 0644);
             fs::create_hard_link(Path("mine/real"), Path("mine/second"));
         },
         "mine/second", "mine/real", kUser, kUser, kUserGroup, 0644, 2, true},
    };
    for (const KeepCase& c : cases) {
        Run(c);
    }
}

// In a sticky folder that anyone may write, a link someone else planted is not followed: the
// save would otherwise replace whatever file of the saver's the link names.
TEST_F(DosKeepTest, PlantedLinkInASharedFolderIsNotFollowed)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "planting a link as another user needs root";
    }
    MakeFolder("shared", 0, 01777);
    const std::string old = Pattern(kMapSize, 34);
    PutRawBytes(Path("precious"), old, 0600);
    fs::create_symlink(Path("precious"), Path("shared/map"));
    ASSERT_EQ(lchown(Path("shared/map").c_str(), kUser, kUserGroup), 0);
    EXPECT_EQ(Save(Path("shared/map"), {"new"}).rcOpen, ERROR_ACCESS_DENIED);
    std::string bytes;
    EXPECT_EQ(Load(Path("shared/map"), &bytes), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(RawBytes(Path("precious")) == old);
    EXPECT_TRUE(fs::is_symlink(Path("shared/map")));

    // The saver's own link there is followed.
    ASSERT_EQ(lchown(Path("shared/map").c_str(), 0, 0), 0);
    EXPECT_EQ(Save(Path("shared/map"), {"new"}).rcClose, NO_ERROR);
    EXPECT_EQ(RawBytes(Path("precious")), "new");
}

// A save rewritten in place that fails puts the old bytes back, whole, at their old length.
TEST_F(DosFileTest, FailedInPlaceSavePutsTheOldBytesBack)
{
    struct Case {
        FileStep step;
        int error;
        APIRET rc;
    };
    const Case cases[] = {
        {FileStep::Flush, ENOSPC, ERROR_DISK_FULL},
        {FileStep::Truncate, EIO, ERROR_WRITE_FAULT},
        {FileStep::Fsync, EIO, ERROR_WRITE_FAULT},
    };
    const std::string old = Pattern(kMapSize + 100, 32);
    const std::string map = Pattern(kMapSize, 33);
    const std::string path = Path("map");
    PutRawBytes(path, old, 0640);
    fs::create_hard_link(path, Path("second"));
    const ino_t ino = StateOf(path).ino;
    for (const Case& c : cases) {
        SCOPED_TRACE(StepName(c.step));
        pm::dos::FailNext(c.step, c.error);
        EXPECT_EQ(Save(path, {map}).rcClose, c.rc);
        EXPECT_EQ(pm::dos::TakeFault(c.step), 0) << "the step never ran";
        const FileState after = StateOf(path);
        EXPECT_TRUE(after.bytes == old);
        EXPECT_EQ(after.ino, ino);
        EXPECT_EQ(after.links, 2u);
        EXPECT_EQ(after.mode, 0640u);
        EXPECT_EQ(Names(), (NameList{"map", "second"}));
    }
    // And one that succeeds is cut to the new length.
    EXPECT_EQ(Save(path, {map}).rcClose, NO_ERROR);
    EXPECT_TRUE(RawBytes(Path("second")) == map);
    EXPECT_EQ(StateOf(path).ino, ino);
}

// A save rewritten in place reads what it wrote, and not the old bytes after it.
TEST_F(DosFileTest, InPlaceSaveReadsOnlyWhatItWrote)
{
    const std::string path = Path("map");
    PutRawBytes(path, "0123456789", 0644);
    fs::create_hard_link(path, Path("second"));
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kSaveFlags,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr),
              NO_ERROR);
    EXPECT_EQ(ulAction, FILE_TRUNCATED);
    ULONG cb = 0;
    EXPECT_EQ(DosWrite(hf, "abc", 3, &cb), NO_ERROR);
    char buffer[16] = {};
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), NO_ERROR);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(DosClose(hf), NO_ERROR);
    EXPECT_EQ(RawBytes(Path("second")), "abc");
}

// Makes the file's modification time a minute old: a temporary file abandoned long enough.
void Age(const std::string& path)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The names in the directory that look like temporary files.
NameList TempNames(const NameList& names)
{
    NameList temps;
    std::copy_if(names.begin(), names.end(), std::back_inserter(temps),
                 [](const std::string& name) { return name.starts_with('.'); });
    return temps;
}

// A save killed at any step leaves the map whole, old or new, or a synced copy of the old bytes
// that the next open puts back; a replace leaves at most one temporary file, which the next save
// of the map removes once it is old enough. The save after the kill works.
TEST_F(DosFileTest, KilledSaveLeavesTheMapWholeAndTheNextSaveCleansUp)
{
    struct Case {
        FileStep step;
        bool fInPlace;  // the map has a second hard link, so it is rewritten in place
        bool fNewBytes; // what the map holds after the kill (and, in place, after the next open)
        bool fCopy;     // in place: the kill leaves the copy of the old bytes
    };
    const Case cases[] = {
        {FileStep::CreateTemp, false, false, false}, {FileStep::Flush, false, false, false},
        {FileStep::Fsync, false, false, false},      {FileStep::Link, false, false, false},
        {FileStep::Rename, false, false, false},     {FileStep::Exchange, false, false, false},
        {FileStep::DirFsync, false, true, false},    {FileStep::KeepCopy, true, false, false},
        {FileStep::Flush, true, false, true},        {FileStep::Truncate, true, false, true},
        {FileStep::Fsync, true, false, true},
    };
    const std::string old = Pattern(kMapSize, 40);
    const std::string map = Pattern(kMapSize, 41);
    const std::string next = Pattern(kMapSize, 42);
    const std::string path = Path("map");
    Watchdog watchdog;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("killed at ") + StepName(c.step) +
                     (c.fInPlace ? ", in place" : ", replacing"));
        for (const std::string& name : Names()) {
            fs::remove(Path(name));
        }
        PutRawBytes(path, old, 0644);
        if (c.fInPlace) {
            fs::create_hard_link(path, Path("second"));
        }
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            pm::dos::KillAt(c.step);
            Save(path, {map});
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the step never ran";
        const NameList left = TempNames(Names());
        if (c.fInPlace) {
            EXPECT_EQ(left.size(), c.fCopy ? 1u : 0u);
            std::string bytes;
            EXPECT_EQ(Load(path, &bytes), NO_ERROR);
            EXPECT_TRUE(bytes == old);
            EXPECT_EQ(TempNames(Names()), NameList{}) << "the copy stays after it was put back";
            EXPECT_EQ(Save(path, {next}).rcClose, NO_ERROR);
            EXPECT_TRUE(RawBytes(Path("second")) == next);
            EXPECT_EQ(TempNames(Names()), NameList{});
            continue;
        }
        EXPECT_TRUE(RawBytes(path) == (c.fNewBytes ? map : old));
        EXPECT_LE(left.size(), 1u);

        // A fresh one may belong to a save that runs: the next save leaves it.
        EXPECT_EQ(Save(path, {next}).rcClose, NO_ERROR);
        EXPECT_TRUE(RawBytes(path) == next);
        EXPECT_EQ(TempNames(Names()), left);
        for (const std::string& name : left) {
            Age(Path(name));
        }
        EXPECT_EQ(Save(path, {next}).rcClose, NO_ERROR);
        EXPECT_EQ(TempNames(Names()), NameList{});
    }
}

// A save removes a file beside its file only when this program made it for that file: its exact
// name pattern, a regular file of this user or of the map's owner, holding a length its name
// records, unchanged for a while and locked by no other save. A person's files, another
// program's, folders and links stay.
TEST_F(DosFileTest, SaveRemovesOnlyAbandonedTemporaryFilesOfItsFile)
{
    enum class Kind { File, Link, Folder, OtherOwner, MapOwner };
    struct Case {
        const char* name;
        Kind kind;
        std::size_t cb; // the file's length
        bool fAged;
        bool fLocked;
        bool fRemoved;
    };
    const std::size_t cbOld = 3; // the map's old length, "old"
    const Case cases[] = {
        // Stale copies of killed saves: the new bytes, or the old file after the exchange.
        {".map.zandrel-new-5-3-Ab3dE9Ab3dE9", Kind::File, 5, true, false, true},
        {".map.zandrel-new-5-3-Ab3dE8Ab3dE8", Kind::File, cbOld, true, false, true},
        {".map.zandrel-new-5-3-Ab3dE7Ab3dE7", Kind::MapOwner, cbOld, true, false, true},
        // What must stay: a person's files, even with the length the name says.
        {".map.backup", Kind::File, 5, true, false, false},
        {".map.orig01", Kind::File, 5, true, false, false},
        {".map.Ab3dE9", Kind::File, 5, true, false, false},
        {".map.lock", Kind::File, 5, true, true, false},
        {".map.zandrel-new-5-3-Ab3dE9Ab3dE", Kind::File, 5, true, false, false},
        {".map.zandrel-new-5-3-Ab3dE9Ab3dE9x", Kind::File, 5, true, false, false},
        {".map.zandrel-new-5-3-Ab3-E9Ab3dE9", Kind::File, 5, true, false, false},
        {".map.zandrel-new-5-Ab3dE9Ab3dE9", Kind::File, 5, true, false, false},
        {".mapx.zandrel-new-5-3-Ab3dE9Ab3dE9", Kind::File, 5, true, false, false},
        {"map.zandrel-new-5-3-Ab3dE9Ab3dE9", Kind::File, 5, true, false, false},
        // ... of another length than the name records, fresh, or locked by a save that runs
        {".map.zandrel-new-5-3-Ab3dE6Ab3dE6", Kind::File, 4, true, false, false},
        {".map.zandrel-new-5-3-Ab3dE5Ab3dE5", Kind::File, 5, false, false, false},
        {".map.zandrel-new-5-3-Ab3dE4Ab3dE4", Kind::File, 5, true, true, false},
        // ... a link, a folder, a file of someone who is neither this user nor the map's owner.
        {".map.zandrel-new-4-3-Ab3dE3Ab3dE3", Kind::Link, 4, true, false, false},
        {".map.zandrel-new-5-3-Ab3dE2Ab3dE2", Kind::Folder, 5, true, false, false},
        {".map.zandrel-new-5-3-Ab3dE1Ab3dE1", Kind::OtherOwner, 5, true, false, false},
    };
    const bool fRoot = geteuid() == 0;
    const std::string path = Path("map");
    PutRawBytes(path, "old", 0666);
    if (fRoot) {
        // Root saves the file of another user, whose folder it may write in.
        ASSERT_EQ(chown(path.c_str(), kUser, kUserGroup), 0);
    }
    PutRawBytes(Path("victim"), "kept", 0644);
    std::vector<int> locks;
    for (const Case& c : cases) {
        const std::string name = Path(c.name);
        switch (c.kind) {
        case Kind::File:
        case Kind::OtherOwner:
        case Kind::MapOwner:
            PutRawBytes(name, std::string(c.cb, 's'), 0600);
            break;
        case Kind::Link:
            fs::create_symlink("victim", name);
            break;
        case Kind::Folder:
            fs::create_directory(name);
            break;
        }
        if (fRoot && c.kind != Kind::File && c.kind != Kind::Link && c.kind != Kind::Folder) {
            const uid_t uid = c.kind == Kind::MapOwner ? kUser : kUser + 1;
            ASSERT_EQ(chown(name.c_str(), uid, uid), 0);
        }
        if (c.fAged) {
            Age(name);
        }
        if (c.fLocked) {
            // Another program's lock: its own open of the file.
            const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
    }
    EXPECT_EQ(Save(path, {"new"}).rcClose, NO_ERROR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!fRoot && (c.kind == Kind::OtherOwner || c.kind == Kind::MapOwner)) {
            continue; // every file is this user's
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(Path(c.name))), !c.fRemoved);
    }
    EXPECT_EQ(RawBytes(Path("victim")), "kept");
    EXPECT_EQ(RawBytes(path), "new");
    for (int fd : locks) {
        close(fd);
    }
}

// The text of the file's ACL of the type, in its short form; "" when it has none of that type.
std::string AclText(const std::string& path, acl_type_t type)
{
    acl_t acl = acl_get_file(path.c_str(), type);
    if (acl == nullptr) {
        return "";
    }
    char* psz = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE);
    std::string text = psz != nullptr ? psz : "";
    acl_free(psz);
    acl_free(acl);
    return text;
}

bool SetAcl(const std::string& path, acl_type_t type, const char* pszText)
{
    acl_t acl = acl_from_text(pszText);
    const bool fSet = acl != nullptr && acl_set_file(path.c_str(), type, acl) == 0;
    acl_free(acl);
    return fSet;
}

std::string Attribute(const std::string& path, const char* pszName)
{
    std::string value(256, '\0');
    const ssize_t cb = getxattr(path.c_str(), pszName, value.data(), value.size());
    value.resize(cb < 0 ? 0 : static_cast<std::size_t>(cb));
    return value;
}

// A replacing save keeps the file's access ACL and its extended attributes, not the folder's
// default ACL that a new file there inherits; where they cannot be copied, the file is written
// in place, so that it keeps them all the same.
TEST_F(DosFileTest, SaveKeepsAclsAndExtendedAttributes)
{
    const std::string folder = Path("shared");
    ASSERT_TRUE(fs::create_directory(folder));
    if (!SetAcl(folder, ACL_TYPE_DEFAULT, "u::rwx,g::r-x,o::---,g:12345:rwx,m::rwx")) {
        GTEST_SKIP() << "the file system takes no ACL";
    }
    struct Case {
        const char* name;
        const char* pszAcl; // the file's own access ACL; null: the one it inherited
        int copyError;      // the copy of the attributes fails with it; 0 for none
        bool fInPlace;
    };
    const Case cases[] = {
        {"its own ACL", "u::rw-,g::r--,o::---,u:12345:rw-,m::rw-", 0, false},
        {"the ACL it inherited", nullptr, 0, false},
        {"no ACL beyond its mode", "u::rw-,g::r--,o::r--", 0, false},
        {"attributes that cannot be copied", "u::rw-,g::---,o::---,u:12345:rw-,m::rw-", ENOTSUP,
         true},
    };
    const std::string old = Pattern(kMapSize, 50);
    const std::string map = Pattern(kMapSize, 51);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/map";
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << old;
        if (c.pszAcl != nullptr) {
            ASSERT_TRUE(SetAcl(path, ACL_TYPE_ACCESS, c.pszAcl));
        }
        if (setxattr(path.c_str(), "user.comment", "precious", 8, 0) != 0) {
            GTEST_SKIP() << "the file system takes no extended attribute";
        }
        ASSERT_EQ(setxattr(path.c_str(), "user.origin", "", 0, 0), 0);
        const FileState before = StateOf(path);
        const std::string acl = AclText(path, ACL_TYPE_ACCESS);

        pm::dos::FailNext(FileStep::CopyAttributes, c.copyError);
        EXPECT_EQ(Save(path, {map}).rcClose, NO_ERROR);
        const FileState after = StateOf(path);
        EXPECT_TRUE(after.bytes == map);
        EXPECT_EQ(after.ino == before.ino, c.fInPlace);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(AclText(path, ACL_TYPE_ACCESS), acl);
        EXPECT_EQ(Attribute(path, "user.comment"), "precious");
        std::vector<char> names(256);
        const ssize_t cb = listxattr(path.c_str(), names.data(), names.size());
        EXPECT_NE(std::string_view(names.data(), cb > 0 ? static_cast<std::size_t>(cb) : 0)
                      .find("user.origin"),
                  std::string_view::npos);
        EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "map") << "a file left";
    }
}

// What another program puts at the name while a save runs stays there as it was, and the save
// says that the file changed: a folder is not renamed, a link not removed, another file not
// replaced; the file the save opened, moved away meanwhile, is untouched too.
TEST_F(DosFileTest, SaveLeavesWhatAnotherProgramPutAtTheName)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> put;
        bool fSymlink;
        bool fFolder;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, false, true},
        {"a link", [](const std::string& path) { fs::create_symlink("elsewhere", path); }, true,
         false},
        {"another file",
         [](const std::string& path) { std::ofstream(path, std::ios::binary) << "theirs"; }, false,
         false},
        {"a hard link of another file",
         [this](const std::string& path) {
             std::ofstream(Path("other"), std::ios::binary) << "theirs";
             fs::create_hard_link(Path("other"), path);
         },
         false, false},
        {"nothing", [](const std::string&) {}, false, false},
    };
    const std::string old = Pattern(kMapSize, 60);
    const std::string path = Path("map");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : Names()) {
            fs::remove_all(Path(name));
        }
        PutRawBytes(path, old, 0644);
        HFILE hf = NULLHANDLE;
        ULONG ulAction = 0;
        ASSERT_EQ(
            DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL, kSaveFlags, kSaveMode, nullptr),
            NO_ERROR);
        ULONG cb = 0;
        EXPECT_EQ(DosWrite(hf, "new", 3, &cb), NO_ERROR);
        fs::rename(path, Path("moved"));
        c.put(path);
        const fs::file_status status = fs::symlink_status(path);
        EXPECT_EQ(DosClose(hf), ERROR_FILE_CHANGED);
        EXPECT_EQ(fs::symlink_status(path).type(), status.type());
        if (c.fSymlink) {
            EXPECT_EQ(fs::read_symlink(path), "elsewhere");
        } else if (!c.fFolder && fs::exists(status)) {
            EXPECT_EQ(RawBytes(path), "theirs");
        }
        EXPECT_TRUE(RawBytes(Path("moved")) == old);
        for (const std::string& name : Names()) {
            EXPECT_FALSE(name.starts_with('.')) << name << " left";
        }
    }
}

// With another thread putting a folder, a link or a file at the name over and over while saves
// run, every save either replaces the map or says the file changed, and no folder or link of the
// other thread's is removed or left under a hidden name.
TEST_F(DosFileTest, SavesRacingAnotherProgramNeverTakeItsFolderOrLink)
{
    const std::string path = Path("a.map");
    const std::string map = Pattern(kMapSize, 61);
    std::atomic<bool> fStop{false};
    std::atomic<int> cPut{0};
    Watchdog watchdog;
    // Bounded, so that the folder the saves look through stays small on a slow build too.
    constexpr int kMaxPuts = 1500;
    std::thread racer([&] {
        for (int i = 0; !fStop.load() && i < kMaxPuts; ++i) {
            const std::string spare = Path("spare");
            switch (i % 3) {
            case 0:
                fs::create_directory(spare);
                break;
            case 1:
                fs::create_symlink("elsewhere", spare);
                break;
            default:
                std::ofstream(spare, std::ios::binary) << map;
                break;
            }
            // The racer's thing takes the name; what was there goes to a name of its own.
            const std::string aside = Path("aside" + std::to_string(i));
            if (renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
                fs::rename(spare, path);
            } else {
                fs::rename(spare, aside);
            }
            cPut.fetch_add(1);
        }
    });
    int cChanged = 0;
    for (int i = 0; i < 300; ++i) {
        const SaveResult r = Save(path, {map});
        // The name may hold the racer's folder, or change under every open of it.
        EXPECT_TRUE(r.rcOpen == NO_ERROR || r.rcOpen == ERROR_DIRECTORY ||
                    r.rcOpen == ERROR_SHARING_VIOLATION)
            << r;
        EXPECT_TRUE(r.rcOpen != NO_ERROR || r.rcClose == NO_ERROR ||
                    r.rcClose == ERROR_FILE_CHANGED)
            << r;
        cChanged += r.rcClose == ERROR_FILE_CHANGED ? 1 : 0;
    }
    fStop.store(true);
    racer.join();
    // Every folder and link the racer made is at the name or at a name the racer gave it.
    int cFolders = 0;
    int cLinks = 0;
    for (const std::string& name : Names()) {
        const fs::file_status status = fs::symlink_status(Path(name));
        EXPECT_TRUE(!name.starts_with('.') || fs::is_regular_file(status)) << name;
        cFolders += fs::is_directory(status) ? 1 : 0;
        cLinks += fs::is_symlink(status) ? 1 : 0;
    }
    const int cRounds = cPut.load();
    EXPECT_EQ(cFolders, (cRounds + 2) / 3);
    EXPECT_EQ(cLinks, (cRounds + 1) / 3);
    std::printf("%d saves, %d found the file changed, %d things put at the name\n", 300, cChanged,
                cRounds);
}

// A name whose folders lead through a link and ".." is the file the system finds there, not the
// one its text would suggest.
TEST_F(DosFileTest, NamesAreResolvedAsTheSystemResolvesThem)
{
    fs::create_directories(Path("real/deep/dir"));
    fs::create_symlink("real/deep/dir", Path("ln"));
    const std::string map = Pattern(kMapSize, 62);
    EXPECT_EQ(Save(Path("ln/../x.map"), {map}).rcClose, NO_ERROR);
    EXPECT_TRUE(RawBytes(Path("real/deep/x.map")) == map);
    EXPECT_FALSE(fs::exists(Path("x.map")));
    std::string bytes;
    EXPECT_EQ(Load(Path("ln/../x.map"), &bytes), NO_ERROR);
    EXPECT_TRUE(bytes == map);
    EXPECT_EQ(Save(Path("ln/.."), {map}).rcOpen, ERROR_DIRECTORY);
}

// A copy of old bytes that the next open cannot put back, because the user may not write the
// file now, makes the open fail and is named where it lies; the file and the copy stay.
TEST_F(DosFileTest, CopyThatCannotBePutBackIsNamed)
{
    const std::string path = Path("map");
    const std::string old = Pattern(kMapSize, 63);
    const std::string torn = Pattern(kMapSize, 64);
    PutRawBytes(path, torn, 0444);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const std::string named = Path(".map.zandrel-old-" + std::to_string(st.st_dev) + "-" +
                                   std::to_string(st.st_ino) + "-" + std::to_string(kMapSize));
    PutRawBytes(named, old, 0600);
    const bool fRoot = geteuid() == 0;
    if (fRoot) {
        ASSERT_EQ(chown(path.c_str(), kUser, kUserGroup), 0);
        ASSERT_EQ(chown(named.c_str(), kUser, kUserGroup), 0);
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (fRoot &&
            (setgroups(0, nullptr) != 0 || setresgid(kUserGroup, kUserGroup, kUserGroup) != 0 ||
             setresuid(kUser, kUser, kUser) != 0)) {
            _exit(100);
        }
        std::string bytes;
        char szCopy[4096];
        const bool fTold = Load(path, &bytes) == ERROR_SAVE_INTERRUPTED &&
                           DosQuerySavedCopy(path.c_str(), szCopy, sizeof szCopy) == NO_ERROR &&
                           szCopy == named;
        _exit(fTold ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(RawBytes(path) == torn);
    EXPECT_TRUE(RawBytes(named) == old);

    // Who may write the file gets the old map back, and the copy goes.
    if (fRoot) {
        std::string bytes;
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
        ASSERT_EQ(chown(named.c_str(), 0, 0), 0);
        EXPECT_EQ(Load(path, &bytes), NO_ERROR);
        EXPECT_TRUE(bytes == old);
        EXPECT_FALSE(fs::exists(named));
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
        ERROR_SAVE_INTERRUPTED,  ERROR_SYSTEM_FOLDER,
    };
    const std::set<APIRET> distinct(std::begin(codes), std::end(codes));
    EXPECT_EQ(distinct.size(), std::size(codes));
    EXPECT_EQ(distinct.count(NO_ERROR), 0u);
}

TEST_F(DosFileTest, LinksThatGoRoundInACircleSayWhy)
{
    fs::create_symlink("b", Path("a"));
    fs::create_symlink("a", Path("b"));
    std::string bytes;
    EXPECT_EQ(Load(Path("a"), &bytes), ERROR_TOO_MANY_LINKS);
    EXPECT_EQ(Save(Path("a"), {"new"}).rcOpen, ERROR_TOO_MANY_LINKS);
    EXPECT_EQ(Names(), (NameList{"a", "b"}));
}

} // namespace
