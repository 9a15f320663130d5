// Tests of the temporary files of the saves: opens, loads as well as saves, remove only those
// this program made for the file, of this user, that no save runs on.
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
#include <unistd.h>

namespace {

using namespace dostest;

// An open, a load as well as a save, removes a file beside its file only when this program made
// it for that file: its exact name pattern, a regular file of this user's, holding a length its
// name records, locked by no other save, and, when it was made by its name, unchanged for a
// while. A person's files, another program's, other users', folders and links stay.
TEST_F(DosFileTest, OpensRemoveOnlyAbandonedTemporaryFilesOfTheirFile)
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
        // Stale files of killed saves: the new bytes, or the old file after the exchange; one
        // named while locked goes at once, one made by its name once it is old enough.
        {".map.zandrel-new-5-3-Ab3dE9Ab3dE9", Kind::File, 5, true, false, true},
        {".map.zandrel-new-5-3-Ab3dE8Ab3dE8", Kind::File, cbOld, false, false, true},
        {".map.zandrel-tmp-5-3-Ab3dE8Ab3dE8", Kind::File, cbOld, true, false, true},
        {".map.zandrel-tmp-5-3-Ab3dE7Ab3dE7", Kind::File, 5, false, false, false},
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
        {".map.zandrel-old-5-3-Ab3dE9Ab3dE9", Kind::File, 5, true, false, false},
        // ... of another length than the name records, or locked by a save that runs
        {".map.zandrel-new-5-3-Ab3dE6Ab3dE6", Kind::File, 4, true, false, false},
        {".map.zandrel-new-5-3-Ab3dE4Ab3dE4", Kind::File, 5, true, true, false},
        // ... a link, a folder, a file of another user's, even the map's owner.
        {".map.zandrel-new-4-3-Ab3dE3Ab3dE3", Kind::Link, 4, true, false, false},
        {".map.zandrel-new-5-3-Ab3dE2Ab3dE2", Kind::Folder, 5, true, false, false},
        {".map.zandrel-new-5-3-Ab3dE1Ab3dE1", Kind::OtherOwner, 5, true, false, false},
        {".map.zandrel-new-5-3-Ab3dE0Ab3dE0", Kind::MapOwner, cbOld, true, false, false},
    };
    const bool fRoot = geteuid() == 0;
    const std::string path = Path("map");
    for (const bool fLoad : {true, false}) {
        SCOPED_TRACE(fLoad ? "a load" : "a save");
        for (const std::string& name : Names()) {
            fs::remove_all(Path(name));
        }
        PutRawBytes(path, "old", 0666);
        if (fRoot) {
            // Root opens the file of another user, whose folder it may write in.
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
            if (fRoot && (c.kind == Kind::OtherOwner || c.kind == Kind::MapOwner)) {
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
        std::string bytes;
        if (fLoad) {
            EXPECT_EQ(Load(path, &bytes), NO_ERROR);
        } else {
            EXPECT_EQ(Save(path, {"new"}).rcClose, NO_ERROR);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (!fRoot && (c.kind == Kind::OtherOwner || c.kind == Kind::MapOwner)) {
                continue; // every file is this user's
            }
            EXPECT_EQ(fs::exists(fs::symlink_status(Path(c.name))), !c.fRemoved);
        }
        EXPECT_EQ(RawBytes(Path("victim")), "kept");
        EXPECT_EQ(RawBytes(path), fLoad ? "old" : "new");
        for (int fd : locks) {
            close(fd);
        }
    }
}

} // namespace
