// Tests of keeping unsaved work: a real running copy of the program's calls in a child process
// hands over its record, and this process, a later start, finds what it left behind. The record
// is written a little after it is handed over and at once on SIGTERM and SIGHUP, is the user's
// alone, and is never offered while the copy that keeps it runs; the session's end leaves it, and
// the session's restart takes it over. The child never returns to the test framework: it ends by
// a signal or by _exit.
#include "pm/pmres.h"
#include "pm/pmwin.h"

#include "headless.h"
#include "host.h"
#include "winstate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const RESOURCEMODULE& ProgramResources()
{
    static const RESOURCEMODULE none = {nullptr, 0};
    return none;
}

namespace {

namespace fs = std::filesystem;

std::vector<BYTE> Record(int seed)
{
    std::vector<BYTE> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<BYTE>((i * 7 + static_cast<std::size_t>(seed)) % 253);
    }
    return bytes;
}

class KeepTest : public testing::Test {
  protected:
    // The watchdog is an alarm, not a thread: a fork while another thread is in the allocator
    // leaves the copy's allocator locked (AddressSanitizer's does), and the copy hangs.
    void SetUp() override
    {
        alarm(60);
        std::string made = (fs::temp_directory_path() / "zandrel-keep-XXXXXX").string();
        ASSERT_NE(mkdtemp(made.data()), nullptr);
        state_ = made;
        setenv("XDG_STATE_HOME", state_.c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
    }
    void TearDown() override
    {
        alarm(0);
        for (const pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(state_);
    }

    // A running copy that keeps record as unsaved work; returns once it has handed it over.
    pid_t StartCopy(const std::vector<BYTE>& record)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t pid = ForkCopy();
        if (pid == 0) {
            close(ready[0]);
            WinSetKeep(record.data(), static_cast<ULONG>(record.size()), TRUE);
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1) {
                _exit(3);
            }
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        children_.push_back(pid);
        return pid;
    }

    // fork(), with a copy that goes when the test process goes, however it ends.
    static pid_t ForkCopy()
    {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
        }
        return pid;
    }

    // Ends the copy with the signal and returns how it ended.
    int EndCopy(pid_t pid, int signal)
    {
        EXPECT_EQ(kill(pid, signal), 0);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        std::erase(children_, pid);
        return status;
    }

    // The records in the state folder.
    std::vector<fs::path> Records() const
    {
        std::vector<fs::path> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(state_ / "zandrel", ignored)) {
            if (entry.path().extension() == ".keep") {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // Waits until a record is on the disk; the watchdog fails a copy that never writes it.
    void AwaitRecord() const
    {
        while (Records().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static std::vector<BYTE> Offered(BOOL* pfSession = nullptr)
    {
        std::vector<BYTE> bytes(10000);
        DATETIME dt{};
        BOOL fSession = FALSE;
        const ULONG cb =
            WinQueryKept(bytes.data(), static_cast<ULONG>(bytes.size()), &dt, &fSession);
        bytes.resize(cb);
        if (pfSession != nullptr) {
            *pfSession = fSession;
        }
        return bytes;
    }

    fs::path state_;
    std::vector<pid_t> children_;
};

// SIGTERM and SIGHUP end the copy as they always did, by the signal, once its record is on the
// disk, readable and writable by the user alone; the next start is offered it.
TEST_F(KeepTest, SigtermAndSighupWriteTheRecordAtOnceAndEndTheProcess)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        const std::vector<BYTE> record = Record(signal);
        const int status = EndCopy(StartCopy(record), signal);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        const std::vector<fs::path> records = Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(fs::status(records[0]).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(state_ / "zandrel").permissions(), fs::perms::owner_all);
        BOOL fSession = TRUE;
        EXPECT_EQ(Offered(&fSession), record);
        EXPECT_FALSE(fSession);
        EXPECT_TRUE(WinDropKept());
        EXPECT_TRUE(Records().empty());
        EXPECT_TRUE(Offered().empty());
    }
}

// A record is written within seconds on its own, so a kill that nothing can catch loses nothing;
// while its copy runs nobody else is offered it, and once the copy is gone the next start is.
TEST_F(KeepTest, RecordOfARunningCopyIsWrittenSoonAndOfferedOnlyOnceItIsKilled)
{
    const std::vector<BYTE> record = Record(9);
    const pid_t pid = StartCopy(record);
    AwaitRecord();
    EXPECT_TRUE(Offered().empty()) << "a running copy's record was offered";
    EXPECT_FALSE(WinDropKept());
    const int status = EndCopy(pid, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Offered(), record);
    // Declined: it is gone for good.
    EXPECT_TRUE(WinDropKept());
    EXPECT_TRUE(Offered().empty());
}

// A state folder that others may write is not the user's alone: nothing is read from it, and
// nothing is written into it, on a signal either.
TEST_F(KeepTest, FolderThatOthersMayWriteIsNeitherReadNorWritten)
{
    EndCopy(StartCopy(Record(4)), SIGTERM);
    ASSERT_EQ(Records().size(), 1u);
    fs::permissions(state_ / "zandrel", fs::perms::others_write, fs::perm_options::add);
    EXPECT_TRUE(Offered().empty()) << "a record was read from a folder that others may write";
    const fs::path left = Records().at(0);
    EndCopy(StartCopy(Record(5)), SIGTERM);
    EXPECT_EQ(Records(), std::vector<fs::path>{left});
}

// Two records that two dead copies left are offered one after the other, the newest first; one
// not dropped stays for the next start.
TEST_F(KeepTest, EveryLeftRecordIsOfferedInTurn)
{
    const std::vector<BYTE> older = Record(1);
    const std::vector<BYTE> newer = Record(2);
    EndCopy(StartCopy(older), SIGTERM);
    // A later modification time than the first one's second.
    const auto first = fs::last_write_time(Records().at(0));
    EndCopy(StartCopy(newer), SIGTERM);
    for (const fs::path& path : Records()) {
        if (fs::last_write_time(path) == first) {
            fs::last_write_time(path, first - std::chrono::seconds(60));
        }
    }
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Offered(), newer);
    EXPECT_EQ(Offered(), older);
    EXPECT_TRUE(WinDropKept());
    EXPECT_TRUE(Offered().empty());
    EXPECT_EQ(Records().size(), 1u);
}

// A run that the session's end ends, as cleanly as a close, leaves its record for the next start,
// as a kill would; a run that the person ends leaves none. The session's restart takes the map
// back from the session's own record, and a left record that holds the same is not offered again.
TEST_F(KeepTest, SessionsEndLeavesTheRecordAndItsRestartTakesItOver)
{
    for (const bool sessionEnds : {true, false}) {
        SCOPED_TRACE(sessionEnds ? "the session's end" : "the person's end");
        const std::vector<BYTE> record = Record(sessionEnds ? 5 : 6);
        const pid_t pid = ForkCopy();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const HAB hab = WinInitialize(0);
            WinSetKeep(record.data(), static_cast<ULONG>(record.size()), TRUE);
            const bool saved = !pm::InputSaveSession("run_1").empty();
            if (sessionEnds) {
                pm::InputSessionEnded();
            }
            WinTerminate(hab);
            _exit(saved ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        ASSERT_EQ(Records().size(), sessionEnds ? 2u : 1u); // and the session's record

        // A start of the person's own is offered what the session's end left.
        pm::win::EndKeeping();
        BOOL fSession = TRUE;
        EXPECT_EQ(Offered(&fSession), sessionEnds ? record : std::vector<BYTE>());
        EXPECT_FALSE(fSession);

        // The session's restart: its own record, and nothing more to offer.
        pm::win::EndKeeping();
        pm::headless::SetRestoredSession("run_1");
        EXPECT_EQ(Offered(&fSession), record);
        EXPECT_TRUE(fSession);
        EXPECT_TRUE(Offered().empty());
        EXPECT_EQ(Records().size(), 1u);
        pm::headless::SetRestoredSession(std::nullopt);
        fs::remove(state_ / "zandrel" / "session-run_1.keep");
        pm::win::EndKeeping();
    }
}

} // namespace
