// Tests of the records of in-place saves: what a killed save leaves goes back only for the user
// who saved, only to that very file as the save left it, through any of its names; anything
// else is set aside and told once; nothing another user makes is read, and nothing left behind
// crashes, resizes or blocks a load or a save.
#include "dosfile_test.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace dostest;

constexpr const char* kMark = "user.zandrel.saving";

// What one load saw: its result, the bytes, and what it was told of an earlier save.
struct Loaded {
    APIRET rc = NO_ERROR;
    std::string bytes;
    ULONG ulNotice = SAVE_NOTICE_NONE;
    std::string kept;
};

Loaded LoadTold(const std::string& path)
{
    Loaded r;
    HFILE hf = NULLHANDLE;
    r.rc = Open(path, &hf, kLoadFlags, kLoadMode);
    if (r.rc != NO_ERROR) {
        return r;
    }
    std::array<char, 4096> szKept{};
    EXPECT_EQ(DosQuerySaveNotice(hf, &r.ulNotice, szKept.data(), szKept.size()), NO_ERROR);
    r.kept = szKept.data();
    r.bytes.assign(std::size_t{kMapSize} * 2, '\0');
    ULONG cb = 0;
    r.rc = DosRead(hf, r.bytes.data(), static_cast<ULONG>(r.bytes.size()), &cb);
    r.bytes.resize(cb);
    DosClose(hf);
    return r;
}

// Writes the first cb bytes of `bytes` over the file, as a kill in the middle of a save's writes
// leaves it.
void Tear(const std::string& path, const std::string& bytes, std::size_t cb)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), cb, 0), static_cast<ssize_t>(cb));
    close(fd);
}

// Kills a save of `bytes` to `path` as `uid` (kSelf: this process's user) just before it writes
// over the file: its record and its mark are made, the file still holds its old bytes.
void KillSaveBeforeItWrites(uid_t uid, gid_t gid, const std::string& path, const std::string& bytes)
{
    const int rc = RunAs(uid, gid, {}, [&] {
        pm::dos::KillAt(FileStep::Flush);
        Save(path, {bytes});
        return 0;
    });
    ASSERT_EQ(rc, -2) << "the save was not killed";
}

std::size_t CountIn(const std::string& folder)
{
    std::size_t c = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        ++c;
    }
    return c;
}

// The records in the folder, leaving out the old maps kept as files of their own.
std::size_t RecordsIn(const std::string& folder)
{
    std::size_t c = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        c += it->path().extension() == ".map" ? 0U : 1U;
    }
    return c;
}

class DosRecordTest : public DosFileTest {
  protected:
    void SetUp() override
    {
        DosFileTest::SetUp();
        old_ = Pattern(kMapSize + 100, 80);
        new_ = Pattern(kMapSize, 81);
        later_ = Pattern(kMapSize, 82);
        PutRawBytes(Path("a.map"), old_, 0644);
        fs::create_hard_link(Path("a.map"), Path("b.map"));
    }

    std::string old_;   // the map before the save that is killed, longer than the others
    std::string new_;   // what that save writes
    std::string later_; // what a later save writes
};

// A kill anywhere in the save's writes, and a load through either name: the old map is back,
// whole, and the record is gone; a later save through the other name is never undone.
TEST_F(DosRecordTest, KilledSaveIsUndoneThroughEveryNameAndLaterSavesStay)
{
    struct Case {
        const char* name;
        std::size_t cbTorn; // how much of the new map the kill left written
        bool fCut;          // and whether the file was cut to the new length
        const char* next;   // what comes next: "load a", "load b", "save b"
    };
    const Case cases[] = {
        {"before any write, load through the name saved", 0, false, "load a"},
        {"a third written, load through the other name", kMapSize / 3, false, "load b"},
        {"all written, not cut, load through the other name", kMapSize, false, "load b"},
        {"all written and cut, load through the other name", kMapSize, true, "load b"},
        {"a third written, then a save through the other name", kMapSize / 3, false, "save b"},
        {"all written and cut, then a save through the other name", kMapSize, true, "save b"},
    };
    Watchdog watchdog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutRawBytes(Path("a.map"), old_, 0644);
        KillSaveBeforeItWrites(kSelf, kSelf, Path("a.map"), new_);
        ASSERT_EQ(CountIn(RecordFolder()), 1u);
        Tear(Path("a.map"), new_, c.cbTorn);
        if (c.fCut) {
            ASSERT_EQ(truncate(Path("a.map").c_str(), kMapSize), 0);
        }
        const std::string next = c.next;
        if (next == "save b") {
            EXPECT_EQ(Save(Path("b.map"), {later_}).rcClose, NO_ERROR);
        } else {
            const Loaded r = LoadTold(Path(next == "load a" ? "a.map" : "b.map"));
            EXPECT_EQ(r.rc, NO_ERROR);
            EXPECT_TRUE(r.bytes == old_);
            EXPECT_EQ(r.ulNotice, SAVE_NOTICE_NONE);
        }
        EXPECT_EQ(CountIn(RecordFolder()), 0u) << "the record stays";
        EXPECT_EQ(getxattr(Path("a.map").c_str(), kMark, nullptr, 0), -1) << "the mark stays";
        // Every name, every open after: the same whole map.
        const std::string& expected = next == "save b" ? later_ : old_;
        for (const char* name : {"a.map", "b.map", "a.map"}) {
            const Loaded r = LoadTold(Path(name));
            EXPECT_TRUE(r.bytes == expected) << name;
            EXPECT_EQ(r.ulNotice, SAVE_NOTICE_NONE);
        }
    }
}

// A record is applied only to the file as that save left it. When anything else has been at
// the file since, the file stays as it is, the old map is kept as a map file of its own, and the
// person is told so once.
TEST_F(DosRecordTest, RecordOfAChangedFileIsSetAsideAndToldOnce)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        bool fKept; // the record is set aside and told; else it goes without a word
    };
    const std::string& newBytes = new_;
    const Case cases[] = {
        {"another program wrote a byte that neither map has there",
         [&](const std::string& path) {
             Tear(path, newBytes, 100);
             const char ch = static_cast<char>(0xFF);
             const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_EQ(pwrite(fd, &ch, 1, 50), 1);
             close(fd);
         },
         true},
        {"the file grew past both maps",
         [&](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::app) << "more";
         },
         true},
        {"the file was cut shorter than both maps",
         [&](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 10), 0); }, true},
        {"another save marked it since",
         [&](const std::string& path) {
             ASSERT_EQ(setxattr(path.c_str(), kMark, "0:00", 4, 0), 0);
         },
         true},
        {"a later save wrote another map and ended",
         [&](const std::string& path) {
             ASSERT_EQ(removexattr(path.c_str(), kMark), 0);
             Tear(path, Pattern(kMapSize, 83), kMapSize);
         },
         true},
        {"the save wrote everything but for its end",
         [&](const std::string& path) {
             Tear(path, newBytes, kMapSize);
             ASSERT_EQ(truncate(path.c_str(), kMapSize), 0);
             ASSERT_EQ(removexattr(path.c_str(), kMark), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutRawBytes(Path("a.map"), old_, 0644);
        KillSaveBeforeItWrites(kSelf, kSelf, Path("a.map"), new_);
        if (getxattr(Path("a.map").c_str(), kMark, nullptr, 0) < 0) {
            GTEST_SKIP() << "this filesystem keeps no extended attributes";
        }
        c.change(Path("a.map"));
        const std::string changed = RawBytes(Path("a.map"));
        const Loaded r = LoadTold(Path("b.map"));
        EXPECT_EQ(r.rc, NO_ERROR);
        EXPECT_TRUE(r.bytes == changed) << "the record was applied";
        EXPECT_TRUE(RawBytes(Path("a.map")) == changed);
        EXPECT_EQ(r.ulNotice, c.fKept ? SAVE_NOTICE_KEPT : SAVE_NOTICE_NONE);
        if (c.fKept) {
            EXPECT_TRUE(r.kept.starts_with(RecordFolder() + "/b.map.")) << r.kept;
            EXPECT_TRUE(r.kept.ends_with(".map")) << r.kept;
            EXPECT_TRUE(RawBytes(r.kept) == old_) << "the old map is not kept whole";
            fs::remove(r.kept);
        }
        EXPECT_EQ(CountIn(RecordFolder()), 0u);
        // Told once.
        EXPECT_EQ(LoadTold(Path("a.map")).ulNotice, SAVE_NOTICE_NONE);
        EXPECT_TRUE(RawBytes(Path("a.map")) == changed);
    }
}

// A file deleted and made again may get the inode number of the old one; the record of a save
// of the old file is not applied to it.
TEST_F(DosRecordTest, RecordIsNotAppliedToANewFileWithTheSameInode)
{
    KillSaveBeforeItWrites(kSelf, kSelf, Path("a.map"), new_);
    const ino_t ino = InodeOf(Path("a.map"));
    // The new file gets the old one's mark too: only its birth tells it from the old one.
    std::array<char, 64> mark{};
    const ssize_t cbMark = getxattr(Path("a.map").c_str(), kMark, mark.data(), mark.size());
    fs::remove(Path("a.map"));
    fs::remove(Path("b.map"));
    bool fReused = false;
    for (int i = 0; i < 200 && !fReused; ++i) {
        PutRawBytes(Path("a.map"), later_, 0644);
        fReused = InodeOf(Path("a.map")) == ino;
        if (!fReused) {
            // Held, so that the next file gets another inode.
            fs::rename(Path("a.map"), Path("held" + std::to_string(i)));
        }
    }
    if (!fReused) {
        GTEST_SKIP() << "this filesystem gave the inode number to no new file";
    }
    if (cbMark > 0) {
        ASSERT_EQ(setxattr(Path("a.map").c_str(), kMark, mark.data(),
                           static_cast<std::size_t>(cbMark), 0),
                  0);
    }
    Tear(Path("a.map"), new_, 100);
    const std::string now = RawBytes(Path("a.map"));
    const Loaded r = LoadTold(Path("a.map"));
    EXPECT_TRUE(r.bytes == now);
    EXPECT_EQ(r.ulNotice, SAVE_NOTICE_KEPT);
}

// What a person or a disk fault could leave at the record's name is never applied, and never
// crashes, resizes or blocks: a sparse file of 100 GiB or 1 GiB, a short one, a pipe, a link, a
// folder. The load gets the file as it is, and the next save works.
TEST_F(DosRecordTest, WhateverIsAtTheRecordsNameCannotCrashResizeOrBlock)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& record)> make;
    };
    const Case cases[] = {
        {"100 GiB, sparse",
         [](const std::string& record) {
             PutRawBytes(record, "ZNDRSAV1", 0600);
             ASSERT_EQ(truncate(record.c_str(), off_t{100} << 30), 0);
         }},
        {"1 GiB, sparse",
         [](const std::string& record) {
             PutRawBytes(record, "ZNDRSAV1", 0600);
             ASSERT_EQ(truncate(record.c_str(), off_t{1} << 30), 0);
         }},
        {"10 bytes", [](const std::string& record) { PutRawBytes(record, "ZNDRSAV1ab", 0600); }},
        {"a pipe", [](const std::string& record) { ASSERT_EQ(mkfifo(record.c_str(), 0600), 0); }},
        {"a link to a copy of the old map",
         [this](const std::string& record) {
             PutRawBytes(Path("copy"), old_, 0600);
             fs::create_symlink(Path("copy"), record);
         }},
        {"a folder", [](const std::string& record) { fs::create_directory(record); }},
    };
    Watchdog watchdog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(RecordFolder());
        PutRawBytes(Path("a.map"), later_, 0644);
        // A save that ends makes the folder.
        ASSERT_EQ(Save(Path("a.map"), {later_}).rcClose, NO_ERROR);
        struct stat st {};
        ASSERT_EQ(stat(Path("a.map").c_str(), &st), 0);
        c.make(RecordFolder() + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino));
        const Loaded r = LoadTold(Path("b.map"));
        EXPECT_EQ(r.rc, NO_ERROR);
        EXPECT_TRUE(r.bytes == later_);
        EXPECT_EQ(fs::file_size(Path("a.map")), kMapSize);
        EXPECT_EQ(Save(Path("a.map"), {new_}).rcClose, NO_ERROR);
        EXPECT_TRUE(RawBytes(Path("b.map")) == new_);
    }
}

// Records are kept only in a folder of this user's alone: where the folder is another user's
// or others may write it, nothing in it is read, and an in-place save says it cannot keep its
// old map safe rather than write without a record.
TEST_F(DosRecordTest, RecordsAreReadAndWrittenOnlyInAFolderOfTheUsersAlone)
{
    ASSERT_EQ(Save(Path("a.map"), {new_}).rcClose, NO_ERROR);
    KillSaveBeforeItWrites(kSelf, kSelf, Path("a.map"), later_);
    Tear(Path("a.map"), later_, 100);
    const std::string torn = RawBytes(Path("a.map"));
    ASSERT_EQ(chmod(RecordFolder().c_str(), 0770), 0);
    EXPECT_TRUE(LoadTold(Path("a.map")).bytes == torn) << "a record was read from a shared folder";
    EXPECT_EQ(Save(Path("a.map"), {old_}).rcClose, ERROR_NO_RECORD_FOLDER);
    EXPECT_TRUE(RawBytes(Path("a.map")) == torn);
    ASSERT_EQ(chmod(RecordFolder().c_str(), 0700), 0);
    EXPECT_TRUE(LoadTold(Path("a.map")).bytes == new_);
}

// A record that the open cannot apply, because the user may not write the file now, leaves the
// file as it is; the old map is kept as a file of its own and the person is told where.
TEST_F(DosRecordTest, RecordThatCannotBePutBackIsKeptAndNamed)
{
    KillSaveBeforeItWrites(kSelf, kSelf, Path("a.map"), new_);
    Tear(Path("a.map"), new_, 100);
    const std::string torn = RawBytes(Path("a.map"));
    pm::dos::FailNext(FileStep::PutBack, EACCES);
    const Loaded r = LoadTold(Path("a.map"));
    EXPECT_EQ(pm::dos::TakeFault(FileStep::PutBack), 0) << "the step never ran";
    EXPECT_EQ(r.rc, NO_ERROR);
    EXPECT_TRUE(r.bytes == torn);
    EXPECT_EQ(r.ulNotice, SAVE_NOTICE_KEPT);
    EXPECT_TRUE(RawBytes(r.kept) == old_);
    EXPECT_EQ(LoadTold(Path("a.map")).ulNotice, SAVE_NOTICE_NONE);
}

// Runs the program at argv[0] with its arguments and waits for it; returns true when it
// succeeded.
bool Run(const std::vector<std::string>& args)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        const int fdNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(fdNull, STDOUT_FILENO);
        dup2(fdNull, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool IdsOf(const std::string& user, uid_t* pUid, gid_t* pGid)
{
    const struct passwd* pw = getpwnam(user.c_str()); // NOLINT(concurrency-mt-unsafe): one thread
    if (pw == nullptr) {
        return false;
    }
    *pUid = pw->pw_uid;
    *pGid = pw->pw_gid;
    return true;
}

bool GroupOf(const std::string& group, gid_t* pGid)
{
    const struct group* gr = getgrnam(group.c_str()); // NOLINT(concurrency-mt-unsafe): one thread
    if (gr == nullptr) {
        return false;
    }
    *pGid = gr->gr_gid;
    return true;
}

// Two users of the system, made for the test and removed after it: A saves maps, B tries to get
// in the way. G is the group of a shared folder, which A is in and B is not; R is a group that B
// is in, which an ACL lets read A's map.
class TwoUsers {
  public:
    TwoUsers()
    {
        const std::string stem = "zt" + std::to_string(getpid());
        a_ = stem + "a";
        b_ = stem + "b";
        g_ = stem + "g";
        r_ = stem + "r";
        fMade_ = Run({"/usr/sbin/groupadd", g_}) && Run({"/usr/sbin/groupadd", r_}) &&
                 Run({"/usr/sbin/useradd", "-M", "-U", "-G", g_, "-s", "/usr/sbin/nologin", a_}) &&
                 Run({"/usr/sbin/useradd", "-M", "-U", "-G", r_, "-s", "/usr/sbin/nologin", b_});
        // Each look-up's result is read before the next one overwrites it.
        fMade_ = fMade_ && IdsOf(a_, &uidA, &gidA) && IdsOf(b_, &uidB, &gidB) &&
                 GroupOf(g_, &gidG) && GroupOf(r_, &gidR);
    }
    TwoUsers(const TwoUsers&) = delete;
    TwoUsers& operator=(const TwoUsers&) = delete;
    ~TwoUsers()
    {
        Run({"/usr/sbin/userdel", a_});
        Run({"/usr/sbin/userdel", b_});
        Run({"/usr/sbin/groupdel", g_});
        Run({"/usr/sbin/groupdel", r_});
    }

    bool Made() const { return fMade_; }

    // Runs body as A or as B, with their groups.
    int AsA(const std::function<int()>& body) const { return RunAs(uidA, gidA, {gidG}, body); }
    int AsB(const std::function<int()>& body) const { return RunAs(uidB, gidB, {gidR}, body); }

    uid_t uidA = 0;
    gid_t gidA = 0;
    uid_t uidB = 0;
    gid_t gidB = 0;
    gid_t gidG = 0;
    gid_t gidR = 0;

  private:
    std::string a_;
    std::string b_;
    std::string g_;
    std::string r_;
    bool fMade_ = false;
};

// Writes `bytes` to a new file at `path`, or makes a pipe there when bytes is empty; returns 0
// when done.
int Plant(const std::string& path, const std::string& bytes)
{
    if (bytes.empty()) {
        return mkfifo(path.c_str(), 0666) == 0 ? 0 : 1;
    }
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    const bool fDone =
        fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) {
        close(fd);
    }
    return fDone ? 0 : 1;
}

// What another user B can do after a save of A's shared map was cut short, in a setgid, sticky
// folder that anyone may write, and what A's next load must give: A's own old map back, or,
// where B saved since, B's map with A told that A's old one was kept. B's bytes never come in
// any other way, nothing B makes blocks A's saves, B is never refused, and B is told of the cut
// save when B loads the torn map.
TEST_F(DosRecordTest, AnotherUserCanNeitherFeedNorBlockNorBeRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "two users of the system can only be made by root";
    }
    const TwoUsers users;
    ASSERT_TRUE(users.Made()) << "the test's users could not be made";
    const std::string dir = Path("shared");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 0, users.gidG), 0);
    ASSERT_EQ(chmod(dir.c_str(), 03777), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(state_.c_str(), 01777), 0);
    const std::string path = dir + "/a.map";
    const std::string evil = Pattern(kMapSize, 90);

    // The names that B takes: where earlier designs looked for copies and records beside the
    // map, and names of this program's temporary files.
    auto fnSquat = [&](const std::string& bytes) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            return 10;
        }
        const std::string ids = std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
        const std::string names[] = {
            "/.a.map.zandrel-old-" + ids + "-" + std::to_string(kMapSize),
            "/.a.map.zandrel-old-" + ids + "-" + std::to_string(old_.size()),
            "/.a.map.zandrel-new-4872-4972-AAAAAAAAAAAA",
            "/.a.map.zandrel-tmp-4872-4972-AAAAAAAAAAAA",
            "/" + ids,
        };
        int rc = 0;
        for (const std::string& name : names) {
            rc += Plant(dir + name, bytes);
        }
        return rc;
    };
    struct Case {
        const char* name;
        mode_t mode;     // the map's permissions
        const char* acl; // its access ACL, or none
        std::function<int()> byB;
        bool fBSaved; // B's map is in the file afterwards
    };
    const Case cases[] = {
        {"B plants files of its own bytes at every name beside the map", 0644, nullptr,
         [&] { return fnSquat(evil); }, false},
        {"B plants pipes at every name beside the map", 0644, nullptr, [&] { return fnSquat(""); },
         false},
        {"B, in a group the map's ACL lets read, plants its bytes", 0640,
         "u::rw-,g::r--,g:R:r--,m::r--,o::---", [&] { return fnSquat(evil); }, false},
        {"B links A's file that B may write at the old copy's name", 0644, nullptr,
         [&] {
             struct stat st {};
             stat(path.c_str(), &st);
             const std::string name = dir + "/.a.map.zandrel-old-" + std::to_string(st.st_dev) +
                                      "-" + std::to_string(st.st_ino) + "-" +
                                      std::to_string(old_.size());
             return link((dir + "/open.txt").c_str(), name.c_str()) == 0 ? 0 : 1;
         },
         false},
        {"B loads the torn map: B gets it, and is told", 0644, nullptr,
         [&] {
             const Loaded r = LoadTold(path);
             return r.rc == NO_ERROR && r.ulNotice == SAVE_NOTICE_OTHER_USER ? 0 : 1;
         },
         false},
        {"B saves its own map over it", 0666, nullptr,
         [&] { return Save(path, {evil}).rcClose == NO_ERROR ? 0 : 1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            fs::remove_all(entry.path());
        }
        PutRawBytes(path, old_, c.mode);
        ASSERT_EQ(chown(path.c_str(), users.uidA, users.gidG), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.acl != nullptr) {
            std::string text = c.acl;
            text.replace(text.find("g:R:"), 4, "g:" + std::to_string(users.gidR) + ":");
            acl_t acl = acl_from_text(text.c_str());
            ASSERT_NE(acl, nullptr);
            ASSERT_EQ(acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl), 0);
            acl_free(acl);
        }
        ASSERT_EQ(users.AsA([&] { return link(path.c_str(), (dir + "/b.map").c_str()); }), 0);
        PutRawBytes(dir + "/open.txt", "A's file that anyone may write", 0666);
        ASSERT_EQ(chown((dir + "/open.txt").c_str(), users.uidA, users.gidA), 0);

        // A's save is cut short with a third of its new map written.
        const int rcKilled = users.AsA([&] {
            pm::dos::KillAt(FileStep::Flush);
            Save(path, {new_});
            return 0;
        });
        ASSERT_EQ(rcKilled, -2);
        Tear(path, new_, kMapSize / 3);

        EXPECT_EQ(users.AsB(c.byB), 0) << "B could not do it";

        // A loads, through the other name.
        const int rcA = users.AsA([&] {
            const Loaded r = LoadTold(dir + "/b.map");
            if (r.rc != NO_ERROR) {
                return 1;
            }
            if (c.fBSaved) {
                return r.bytes == evil && r.ulNotice == SAVE_NOTICE_KEPT && RawBytes(r.kept) == old_
                           ? 0
                           : 2;
            }
            return r.bytes == old_ && r.ulNotice == SAVE_NOTICE_NONE ? 0 : 3;
        });
        EXPECT_EQ(rcA, 0) << "A's load";
        EXPECT_TRUE(RawBytes(path) == (c.fBSaved ? evil : old_));
        EXPECT_EQ(fs::file_size(path), c.fBSaved ? kMapSize : old_.size());
        EXPECT_EQ(RawBytes(dir + "/open.txt"), "A's file that anyone may write");

        // And A's saves work, in place and by a new file, whatever B left there.
        EXPECT_EQ(users.AsA([&] { return Save(path, {later_}).rcClose == NO_ERROR ? 0 : 1; }), 0);
        EXPECT_TRUE(RawBytes(dir + "/b.map") == later_);
        fs::remove(dir + "/b.map");
        EXPECT_EQ(users.AsA([&] { return Save(path, {new_}).rcClose == NO_ERROR ? 0 : 1; }), 0);
        EXPECT_TRUE(RawBytes(path) == new_);
        EXPECT_EQ(RecordsIn(RecordFolderOf(users.uidA)), 0u);
    }
}

} // namespace
