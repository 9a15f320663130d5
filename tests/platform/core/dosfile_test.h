// What the suites of the file services share: the opens of the map loader and the map saver,
// maps of a pattern, a fixture with a folder of its own and a state folder, and children that
// act as other users.
#pragma once

#include "dosfaults.h"
#include "pm/pmdos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dostest {

namespace fs = std::filesystem;
using pm::dos::FileStep;
// The opens of the map loader and the map saver.
inline constexpr ULONG kLoadFlags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
inline constexpr ULONG kLoadMode =
    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NO_CACHE;
inline constexpr ULONG kSaveFlags = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
inline constexpr ULONG kSaveMode =
    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NO_CACHE;
inline constexpr ULONG kMapSize = 4872;

inline const char* StepName(FileStep step)
{
    switch (step) {
    case FileStep::Open:
        return "open";
    case FileStep::CreateTemp:
        return "create temporary";
    case FileStep::CopyAttributes:
        return "copy attributes";
    case FileStep::KeepRecord:
        return "keep a record";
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

inline std::ostream& operator<<(std::ostream& os, const SaveResult& r)
{
    os << "{open " << r.rcOpen << ", action " << r.ulAction << ", writes";
    for (APIRET rc : r.rcWrites) {
        os << " " << rc;
    }
    return os << ", close " << r.rcClose << "}";
}

// Returns `n` bytes of a pattern that differs with `seed`.
inline std::string Pattern(std::size_t n, int seed)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed) * 31) % 251);
    }
    return bytes;
}

// Opens the file with the flags and mode, writes each chunk and closes it.
inline SaveResult Save(const std::string& path, std::initializer_list<std::string> chunks,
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

// Opens the file with the flags and mode, saying that cbFile bytes are to be written; the handle
// goes to *phf.
inline APIRET Open(const std::string& path, HFILE* phf, ULONG flags, ULONG mode, ULONG cbFile = 0)
{
    ULONG ulAction = 0;
    return DosOpen(path.c_str(), phf, &ulAction, cbFile, FILE_NORMAL, flags, mode, nullptr);
}

// Reads the whole file through the file services, as the map loader opens it.
inline APIRET Load(const std::string& path, std::string* pBytes)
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
inline std::string RawBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void PutRawBytes(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Puts the bytes in the file at path, as anyone may read it, and opens it with the flags and mode.
inline APIRET PutAndOpen(const std::string& path, const std::string& bytes, HFILE* phf, ULONG flags,
                         ULONG mode, ULONG cbFile = 0)
{
    PutRawBytes(path, bytes, 0644);
    return Open(path, phf, flags, mode, cbFile);
}

inline mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

inline ino_t InodeOf(const std::string& path)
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
        // The state folder below which each user's records of in-place saves go: this
        // process's own in zandrel/ there, other users' in a folder of their own each.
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
    // The folder of this process's records of in-place saves, and of `uid`'s.
    std::string RecordFolder() const { return (state_ / "zandrel/saves").string(); }
    std::string RecordFolderOf(uid_t uid) const
    {
        return (state_ / std::to_string(uid) / "zandrel/saves").string();
    }

    // Puts the bytes in the file at path with the mode and gives the file the second name
    // "second": a save to either name then rewrites the file in place.
    void PutLinked(const std::string& path, const std::string& bytes, mode_t mode = 0644) const
    {
        PutRawBytes(path, bytes, mode);
        fs::create_hard_link(path, Path("second"));
    }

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

// What a save left: the file's bytes, owner, group, mode, link count and inode.
struct FileState {
    std::string bytes;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    ino_t ino = 0;
};

inline FileState StateOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {RawBytes(path), st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink, st.st_ino};
}

// Another user, for the saves of files that belong to someone else.
inline constexpr uid_t kUser = 12345;
inline constexpr gid_t kUserGroup = 12345;
// In a case: the user or group of this process.
inline constexpr uid_t kSelf = static_cast<uid_t>(-1);

// Runs `body` in a child process acting as `uid` and `gid` with the supplementary groups given
// (kSelf: as this process), with a state folder of the user's own; returns what body returned,
// or 100 and more when the child could not become the user.
inline int RunAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                 const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (uid != kSelf && (setgroups(groups.size(), groups.data()) != 0 ||
                             setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)) {
            _exit(100);
        }
        if (uid != kSelf) {
            // The user's own state folder, for the records of in-place saves.
            const char* pszState = getenv("XDG_STATE_HOME"); // NOLINT(concurrency-mt-unsafe)
            const std::string state = std::string(pszState) + "/" + std::to_string(uid);
            if (mkdir(state.c_str(), 0700) != 0 && errno != EEXIST) {
                _exit(103);
            }
            setenv("XDG_STATE_HOME", state.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
        }
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// Runs a save of `bytes` to `path` in a child process acting as `uid` and `gid` with no other
// groups (kSelf: as this process); returns 0 when it succeeded, else what failed.
inline int SaveAs(uid_t uid, gid_t gid, const std::string& path, const std::string& bytes)
{
    return RunAs(uid, gid, {}, [&] {
        const SaveResult r = Save(path, {bytes});
        return r.rcOpen != NO_ERROR ? 101 : r.rcClose != NO_ERROR ? 102 : 0;
    });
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

// Makes the file's modification time a minute old: a temporary file abandoned long enough.
inline void Age(const std::string& path)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The names in the directory that look like temporary files.
inline NameList TempNames(const NameList& names)
{
    NameList temps;
    std::copy_if(names.begin(), names.end(), std::back_inserter(temps),
                 [](const std::string& name) { return name.starts_with('.'); });
    return temps;
}
} // namespace dostest
