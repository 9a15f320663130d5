// Tests of the saves that write a new file: a failure at any step leaves the old file
// byte-identical with its permissions and no temporary file behind; a save keeps owner, group
// and permissions or rewrites the file in place; what another program puts at the name stays;
// a save killed at any step leaves the file whole.
#include "dosfile_test.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace dostest;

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
    HFILE hf = NULLHANDLE;
    ASSERT_EQ(PutAndOpen(path, "old", &hf, kSaveFlags, kSaveMode), NO_ERROR);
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
        HFILE hf = NULLHANDLE;
        ASSERT_EQ(PutAndOpen(path, old, &hf, kSaveFlags, kSaveMode), NO_ERROR);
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

// The names in the folder of this process's records of in-place saves.
NameList RecordNames(const std::string& folder)
{
    NameList names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// A save killed at any step leaves the map whole, old or new. In place, it leaves at most its
// record, and the next open, through the other name, puts the old bytes back; a replace leaves
// at most one temporary file, which the next load removes. The save after the kill works.
TEST_F(DosFileTest, KilledSaveLeavesTheMapWholeAndTheNextOpenCleansUp)
{
    struct Case {
        FileStep step;
        bool fInPlace;  // the map has a second hard link, so it is rewritten in place
        bool fNewBytes; // what the map holds after the kill (and, in place, after the next open)
        bool fRecord;   // in place: the kill leaves the record of the save
    };
    const Case cases[] = {
        {FileStep::CreateTemp, false, false, false}, {FileStep::Flush, false, false, false},
        {FileStep::Fsync, false, false, false},      {FileStep::Link, false, false, false},
        {FileStep::Rename, false, false, false},     {FileStep::Exchange, false, false, false},
        {FileStep::DirFsync, false, true, false},    {FileStep::KeepRecord, true, false, false},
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
        std::string bytes;
        if (c.fInPlace) {
            EXPECT_EQ(left, NameList{}) << "nothing is left beside the map";
            EXPECT_EQ(RecordNames(RecordFolder()).size(), c.fRecord ? 1u : 0u);
            EXPECT_EQ(Load(Path("second"), &bytes), NO_ERROR);
            EXPECT_TRUE(bytes == old);
            EXPECT_EQ(RecordNames(RecordFolder()), NameList{}) << "the record stays";
            EXPECT_EQ(Save(path, {next}).rcClose, NO_ERROR);
            EXPECT_TRUE(RawBytes(Path("second")) == next);
            continue;
        }
        EXPECT_TRUE(RawBytes(path) == (c.fNewBytes ? map : old));
        EXPECT_LE(left.size(), 1u);
        EXPECT_EQ(Load(path, &bytes), NO_ERROR);
        EXPECT_EQ(TempNames(Names()), NameList{}) << "the load leaves what the kill left";
        EXPECT_EQ(Save(path, {next}).rcClose, NO_ERROR);
        EXPECT_TRUE(RawBytes(path) == next);
        EXPECT_EQ(TempNames(Names()), NameList{});
    }
}

} // namespace
