// The kill harness: a real saving process, making the program's file calls, is killed with
// SIGKILL at a random moment while it saves map after map, on each path a save takes (a replace,
// a file with several hard links, a file whose owner cannot be kept, a folder that takes no new
// file). After every kill the file at the name must be a whole map, once the next open has put
// back the old bytes of an in-place save that was cut short. ZANDREL_KILL_ROUNDS sets the
// rounds per path (150 by default).
#include "pm/pmdos.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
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
constexpr uid_t kUser = 12345; // the saver, where a path needs another user than root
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

// The map saver's calls.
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

// The map loader's calls; returns the bytes, empty when the open or the read failed.
std::string LoadMap(const std::string& path)
{
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    if (DosOpen(path.c_str(), &hf, &ulAction, 0, FILE_NORMAL,
                OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr) != NO_ERROR) {
        return {};
    }
    std::string bytes(kMapSize + 1, '\0');
    ULONG cb = 0;
    const APIRET rc = DosRead(hf, bytes.data(), kMapSize + 1, &cb);
    DosClose(hf);
    bytes.resize(rc == NO_ERROR ? cb : 0);
    return bytes;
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

// One path a save takes: how its file and folder are made, and who saves.
struct KillPath {
    const char* name;
    bool fNeedsRoot;
    uid_t saver;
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
        std::string name = ::testing::TempDir() + "killsave.XXXXXX";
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
    return n > 0 && n < 1000000 ? static_cast<int>(n) : 150;
}

TEST_P(KillSaveTest, EveryKillLeavesAWholeMap)
{
    const KillPath& p = GetParam();
    if (p.fNeedsRoot && geteuid() != 0) {
        GTEST_SKIP() << "this path needs another user's file, which only root can set up";
    }
    const std::string dir = (root_ / "maps").string();
    const std::string path = dir + "/a.map";
    const std::string state = (root_ / "state").string();
    const std::vector<std::string> maps = {Pattern(1), Pattern(2), Pattern(3)};
    std::mt19937 random(static_cast<unsigned>(std::time(nullptr)));
    std::uniform_int_distribution<long> delay(0, kMaxDelayMicroseconds);
    int cSaved = 0;      // kills after which the name held a map saved by the killed process
    int cCopies = 0;     // kills that left a copy of old bytes for the next open
    int cTornOnDisk = 0; // torn files that the next open put back whole
    int cTorn = 0;       // files that stayed torn
    const int cRounds = Rounds();
    for (int round = 0; round < cRounds; ++round) {
        fs::remove_all(dir);
        ASSERT_TRUE(fs::create_directory(dir));
        std::ofstream(path, std::ios::binary) << maps[0];
        p.setUp(dir, path);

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

        auto fWhole = [&](const std::string& bytes) {
            return bytes == maps[0] || bytes == maps[1] || bytes == maps[2];
        };
        const std::string onDisk = RawBytes(path);
        cSaved += onDisk == maps[1] || onDisk == maps[2] ? 1 : 0;
        cTornOnDisk += fWhole(onDisk) ? 0 : 1;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
            cCopies +=
                entry.path().filename().string().find(".zandrel-old-") != std::string::npos ? 1 : 0;
        }
        // The next load, by the same user, puts back what an in-place save cut short.
        const pid_t loader = fork();
        ASSERT_GE(loader, 0);
        if (loader == 0) {
            Become(p.saver, state);
            _exit(fWhole(LoadMap(path)) ? 0 : 1);
        }
        ASSERT_EQ(waitpid(loader, &status, 0), loader);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fWhole(RawBytes(path))) {
            ++cTorn;
            ADD_FAILURE() << "round " << round << ": the map is torn";
        }
    }
    std::printf("%s: %d rounds, %d after a save, %d left a copy of old bytes, %d torn on the "
                "disk until the next open, %d torn after it\n",
                p.name, cRounds, cSaved, cCopies, cTornOnDisk, cTorn);
    EXPECT_EQ(cTorn, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, KillSaveTest,
    ::testing::Values(KillPath{"replace", false, kSelf,
                               [](const std::string&, const std::string&) {}},
                      KillPath{"several links", false, kSelf,
                               [](const std::string& dir, const std::string& path) {
                                   fs::create_hard_link(path, dir + "/second");
                               }},
                      // Root's file that anyone may write, in a folder anyone may write: the saver
                      // cannot give a new file root's ownership.
                      KillPath{"owner not kept", true, kUser,
                               [](const std::string& dir, const std::string& path) {
                                   chmod(path.c_str(), 0666);
                                   chmod(dir.c_str(), 0777);
                               }},
                      // The saver's own file in root's folder that it may not write.
                      KillPath{"folder not writable", true, kUser,
                               [](const std::string& dir, const std::string& path) {
                                   chown(path.c_str(), kUser, kUser);
                                   chmod(dir.c_str(), 0755);
                               }}),
    [](const ::testing::TestParamInfo<KillPath>& param) {
        std::string name;
        for (const char* pch = param.param.name; *pch != '\0'; ++pch) {
            if (*pch != ' ') {
                name += *pch;
            }
        }
        return name;
    });

} // namespace
