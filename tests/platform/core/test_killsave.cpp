// The kill harness: a real saving process, making the program's file calls, is killed with
// SIGKILL at a random moment while it saves map after map, on each path a save takes (a replace,
// a file with several hard links, a file whose owner cannot be kept, a folder that takes no new
// file). Where the kill left an in-place save's record, every other round also tears the file
// as a power cut in the middle of its write would: a part of the new map over the old. After
// every kill comes one of the sequences a person meets: the saver loads the map
// again, through another name where it has one; the saver saves through the other name; another
// user loads it; another user saves over it. Then the saver opens it through every name. What
// must hold: the saver always gets a whole map, never loses a later save, never gets another
// user's bytes back as its own; another user is never refused, sees what the disk holds and is
// told when that is a torn map; no size ever changes; loads leave no temporary file behind.
// ZANDREL_KILL_ROUNDS sets the rounds per path and sequence (300 by default).
#include "pm/pmdos.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr ULONG kMapSize = 4872;
constexpr uid_t kUser = 12345;  // the saver, where a path needs another user than root
constexpr uid_t kOther = 12346; // the other user of the sequences with two users
// A kill lands this long at most after the saver starts: within its first few saves.
constexpr long kMaxDelayMicroseconds = 15000;

std::string Pattern(int seed)
{
    std::string bytes(kMapSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 13 + static_cast<std::size_t>(seed) * 37) % 251);
    }
    return bytes;
}

std::string RawBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The map saver's calls; returns true when the save succeeded.
bool SaveMap(const std::string& path, const std::string& bytes)
{
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    if (DosOpen(path.c_str(), &hf, &ulAction, kMapSize, FILE_NORMAL,
                OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL |
                    OPEN_FLAGS_NO_CACHE,
                nullptr) != NO_ERROR) {
        return false;
    }
    ULONG cb = 0;
    const APIRET rc = DosWrite(hf, bytes.data(), kMapSize, &cb);
    return DosClose(hf) == NO_ERROR && rc == NO_ERROR;
}

// The map loader's calls; returns NO_ERROR with the bytes and what the open was told, or what
// failed.
APIRET LoadMap(const std::string& path, std::string* pBytes, ULONG* pulNotice)
{
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    APIRET rc = DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
    if (rc != NO_ERROR) {
        return rc;
    }
    std::array<char, 4096> szKept{};
    DosQuerySaveNotice(hf, pulNotice, szKept.data(), szKept.size());
    pBytes->assign(kMapSize + 1, '\0');
    ULONG cb = 0;
    rc = DosRead(hf, pBytes->data(), kMapSize + 1, &cb);
    DosClose(hf);
    pBytes->resize(cb);
    return rc;
}

// Becomes `uid` with its own group and state folder (below `state`); kSelf stays who it is.
constexpr uid_t kSelf = static_cast<uid_t>(-1);
void Become(uid_t uid, const std::string& state)
{
    if (uid != kSelf && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
                         setresuid(uid, uid, uid) != 0)) {
        _exit(100);
    }
    const std::string mine = state + "/" + std::to_string(getuid());
    mkdir(mine.c_str(), 0700);
    setenv("XDG_STATE_HOME", mine.c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
}

// Runs body as `uid` in a child process; returns its exit code, or -1 when it did not exit.
int RunAs(uid_t uid, const std::string& state, const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        Become(uid, state);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// What follows the kill.
enum class Then {
    LoadBySaver,     // the saver loads the map, through the other name where it has one
    SaveByOtherLink, // the saver saves another map through the other name
    LoadByOtherUser, // another user loads it
    SaveByOtherUser, // another user saves another map over it
};

// One path a save takes with what follows the kill: how its file and folder are made, and who
// saves.
struct KillPath {
    const char* name;
    Then then;
    bool fNeedsRoot;
    uid_t saver;
    bool fSecondName; // the map has a second hard link, "second"
    std::function<void(const std::string& dir, const std::string& path)> setUp;
};

void PrintTo(const KillPath& p, std::ostream* os)
{
    *os << p.name;
}

class KillSaveTest : public ::testing::TestWithParam<KillPath> {
  protected:
    void SetUp() override
    {
        // ZANDREL_KILL_DIR puts the maps on another filesystem, tmpfs for one.
        const char* pszDir = std::getenv("ZANDREL_KILL_DIR"); // NOLINT(concurrency-mt-unsafe)
        std::string name = (pszDir != nullptr ? std::string(pszDir) + "/" : ::testing::TempDir()) +
                           "killsave.XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        root_ = name;
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        ASSERT_TRUE(fs::create_directory(root_ / "state"));
        ASSERT_EQ(chmod((root_ / "state").c_str(), 01777), 0);
    }
    void TearDown() override
    {
        chmod((root_ / "maps").c_str(), 0755);
        fs::remove_all(root_);
    }

    fs::path root_;
};

int Rounds()
{
    const char* psz = std::getenv("ZANDREL_KILL_ROUNDS"); // NOLINT(concurrency-mt-unsafe)
    const long n = psz != nullptr ? std::strtol(psz, nullptr, 10) : 0;
    return n > 0 && n < 1000000 ? static_cast<int>(n) : 300;
}

// The names in the folder that are this program's temporary files.
int TempsIn(const std::string& dir)
{
    int c = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        c += name.find(".zandrel-new-") != std::string::npos ||
                     name.find(".zandrel-tmp-") != std::string::npos
                 ? 1
                 : 0;
    }
    return c;
}

// The records of in-place saves below the state folder, and the old maps set aside there.
int FilesIn(const std::string& state, bool fKept)
{
    int c = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(state)) {
        c += entry.is_regular_file() && (entry.path().extension() == ".map") == fKept ? 1 : 0;
    }
    return c;
}

// Returns the name of a record below the state folder.
std::string RecordPathIn(const std::string& state)
{
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(state)) {
        if (entry.is_regular_file() && entry.path().extension() != ".map") {
            return entry.path().string();
        }
    }
    return {};
}

int RecordsIn(const std::string& state)
{
    return FilesIn(state, false);
}

int KeptIn(const std::string& state)
{
    return FilesIn(state, true);
}

// The exit codes of the children that check a round.
constexpr int kTorn = 1;      // a map not whole, or not the one expected
constexpr int kRefused = 2;   // an open or a save failed
constexpr int kUntold = 3;    // another user loaded a torn map without a word
constexpr int kNotOnDisk = 4; // another user loaded other bytes than the disk held

TEST_P(KillSaveTest, NoKillLosesASaveLetsBytesInOrBlocks)
{
    const KillPath& p = GetParam();
    const bool fTwoUsers = p.then == Then::LoadByOtherUser || p.then == Then::SaveByOtherUser;
    if ((p.fNeedsRoot || fTwoUsers) && geteuid() != 0) {
        GTEST_SKIP() << "this path needs another user, which only root can be";
    }
    const std::string dir = (root_ / "maps").string();
    const std::string path = dir + "/a.map";
    const std::string second = dir + "/second";
    const std::string state = (root_ / "state").string();
    const std::vector<std::string> maps = {Pattern(1), Pattern(2), Pattern(3)};
    const std::string later = Pattern(4);
    auto fWhole = [&](const std::string& bytes) {
        return bytes == maps[0] || bytes == maps[1] || bytes == maps[2];
    };
    std::mt19937 random(static_cast<unsigned>(std::time(nullptr)));
    std::uniform_int_distribution<long> delay(0, kMaxDelayMicroseconds);
    int cTornOnDisk = 0; // kills that left a torn file on the disk
    int cRecords = 0;    // kills that left a record of an in-place save
    int cTemps = 0;      // kills that left a temporary file beside the map
    int cKept = 0;       // old maps set aside, for records no longer of the file as it is
    std::array<int, 5> aFailures{}; // by exit code: torn, refused, untold, not as on disk
    int cLeft = 0;                  // temporary files left after the opens
    int cResized = 0;               // rounds after which the map had another size
    const int cRounds = Rounds();
    for (int round = 0; round < cRounds; ++round) {
        fs::remove_all(dir);
        ASSERT_TRUE(fs::create_directory(dir));
        std::ofstream(path, std::ios::binary) << maps[0];
        p.setUp(dir, path);
        if (p.fSecondName) {
            fs::create_hard_link(path, second);
        }

        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Become(p.saver, state);
            for (int i = 1;; ++i) {
                SaveMap(path, maps[static_cast<std::size_t>(i % 2 + 1)]);
            }
        }
        const struct timespec wait = {0, delay(random) * 1000};
        nanosleep(&wait, nullptr);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        const int cRecordsLeft = RecordsIn(state);
        cRecords += cRecordsLeft;
        cTemps += TempsIn(dir) > 0 ? 1 : 0;
        if (cRecordsLeft > 0 && (cRecords % 2) == 0) {
            // The record ends with the new map of the save that was cut short.
            const std::string record = RawBytes(RecordPathIn(state));
            const std::string next = record.substr(record.size() - kMapSize);
            std::uniform_int_distribution<std::size_t> part(1, kMapSize - 1);
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_GT(pwrite(fd, next.data(), part(random), 0), 0);
            close(fd);
        }
        const std::string onDisk = RawBytes(path);
        cTornOnDisk += fWhole(onDisk) ? 0 : 1;

        const std::string other = p.fSecondName ? second : path;
        int rc = 0;
        switch (p.then) {
        case Then::LoadBySaver:
            rc = RunAs(p.saver, state, [&] {
                std::string bytes;
                ULONG ulNotice = 0;
                return LoadMap(other, &bytes, &ulNotice) != NO_ERROR ? kRefused
                       : fWhole(bytes)                               ? 0
                                                                     : kTorn;
            });
            break;
        case Then::SaveByOtherLink:
            rc = RunAs(p.saver, state, [&] { return SaveMap(other, later) ? 0 : kRefused; });
            break;
        case Then::LoadByOtherUser:
            rc = RunAs(kOther, state, [&] {
                std::string bytes;
                ULONG ulNotice = 0;
                if (LoadMap(path, &bytes, &ulNotice) != NO_ERROR) {
                    return kRefused;
                }
                if (bytes != onDisk) {
                    return kNotOnDisk;
                }
                return fWhole(bytes) || ulNotice == SAVE_NOTICE_OTHER_USER ? 0 : kUntold;
            });
            break;
        case Then::SaveByOtherUser:
            rc = RunAs(kOther, state, [&] { return SaveMap(path, later) ? 0 : kRefused; });
            break;
        }
        const bool fLater =
            (p.then == Then::SaveByOtherLink || p.then == Then::SaveByOtherUser) && rc == 0;
        // Then the saver opens the map through every name: the later save stays, and every
        // name gives the same whole map.
        for (const std::string& name :
             p.fSecondName ? std::vector{path, second, path} : std::vector{path, path}) {
            if (rc != 0) {
                break;
            }
            rc = RunAs(p.saver, state, [&] {
                std::string bytes;
                ULONG ulNotice = 0;
                if (LoadMap(name, &bytes, &ulNotice) != NO_ERROR) {
                    return kRefused;
                }
                return (fLater ? bytes == later : fWhole(bytes)) ? 0 : kTorn;
            });
        }
        if (rc > 0 && rc < static_cast<int>(aFailures.size())) {
            ++aFailures[static_cast<std::size_t>(rc)];
            ADD_FAILURE() << "round " << round << ": failure " << rc;
        } else if (rc != 0) {
            ADD_FAILURE() << "round " << round << ": a check did not run (" << rc << ")";
        }
        cLeft += TempsIn(dir);
        cResized += fs::file_size(path) == kMapSize ? 0 : 1;
        cKept += KeptIn(state);
        for (const fs::directory_entry& entry : fs::directory_iterator(state)) {
            fs::remove_all(entry.path());
        }
    }
    std::printf("%s: %d rounds; the kills left %d records, %d temporary files, %d torn files "
                "(with the tears); then %d maps torn or saves lost, %d refused, %d torn maps told "
                "nothing, %d not as on the disk, %d temporary files left, %d resized, %d old maps "
                "set aside\n",
                p.name, cRounds, cRecords, cTemps, cTornOnDisk, aFailures[kTorn],
                aFailures[kRefused], aFailures[kUntold], aFailures[kNotOnDisk], cLeft, cResized,
                cKept);
    EXPECT_EQ(aFailures, (std::array<int, 5>{}));
    EXPECT_EQ(cLeft, 0);
    EXPECT_EQ(cResized, 0);
}

void NoSetUp(const std::string& /*dir*/, const std::string& /*path*/) {}

// Root's file that anyone may write, in a folder anyone may write: the saver cannot give a new
// file root's ownership.
void OwnerNotKept(const std::string& dir, const std::string& path)
{
    chmod(path.c_str(), 0666);
    chmod(dir.c_str(), 0777);
}

// The saver's own file in root's folder that it may not write.
void FolderNotWritable(const std::string& dir, const std::string& path)
{
    chown(path.c_str(), kUser, kUser);
    chmod(path.c_str(), 0644);
    chmod(dir.c_str(), 0755);
}

// A file that anyone may write, with a second name, in a folder anyone may write.
void SharedLinks(const std::string& dir, const std::string& path)
{
    chmod(path.c_str(), 0666);
    chmod(dir.c_str(), 0777);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, KillSaveTest,
    ::testing::Values(
        KillPath{"replace, then load", Then::LoadBySaver, false, kSelf, false, NoSetUp},
        KillPath{"replace, then another user loads", Then::LoadByOtherUser, false, kSelf, false,
                 NoSetUp},
        KillPath{"several links, then load through the other", Then::LoadBySaver, false, kSelf,
                 true, NoSetUp},
        KillPath{"several links, then save through the other", Then::SaveByOtherLink, false, kSelf,
                 true, NoSetUp},
        KillPath{"several links, then another user loads", Then::LoadByOtherUser, false, kSelf,
                 true, NoSetUp},
        KillPath{"several links, then another user saves", Then::SaveByOtherUser, true, kUser, true,
                 SharedLinks},
        KillPath{"owner not kept, then load", Then::LoadBySaver, true, kUser, false, OwnerNotKept},
        KillPath{"owner not kept, then another user saves", Then::SaveByOtherUser, true, kUser,
                 false, OwnerNotKept},
        KillPath{"owner not kept, then another user loads", Then::LoadByOtherUser, true, kUser,
                 false, OwnerNotKept},
        KillPath{"folder not writable, then load", Then::LoadBySaver, true, kUser, false,
                 FolderNotWritable},
        KillPath{"folder not writable, then another user loads", Then::LoadByOtherUser, true, kUser,
                 false, FolderNotWritable}),
    [](const ::testing::TestParamInfo<KillPath>& param) {
        std::string name;
        for (const char* pch = param.param.name; *pch != '\0'; ++pch) {
            if (std::isalnum(static_cast<unsigned char>(*pch)) != 0) {
                name += *pch;
            }
        }
        return name;
    });

} // namespace
