// Tests of the saves that rewrite the file itself: what they read back, what a failure at each
// step leaves, and a file moved away meanwhile.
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

TEST_F(DosFileTest, InPlaceWritesShareThePositionWithReads)
{
    const std::string path = Path("f");
    HFILE hf = NULLHANDLE;
    ASSERT_EQ(PutAndOpen(path, "0123456789", &hf, OPEN_ACTION_OPEN_IF_EXISTS,
                         OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE),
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
    ASSERT_EQ(
        Open(path, &hf, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE),
        NO_ERROR);
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &cb), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosWrite(hf, "xy", 2, &cb), NO_ERROR);
    pm::dos::FailNext(FileStep::Flush, ENOSPC);
    EXPECT_EQ(DosClose(hf), ERROR_DISK_FULL);
    EXPECT_EQ(RawBytes(path), "ab234cd789");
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
    PutLinked(path, old, 0640);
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
    PutLinked(path, "0123456789");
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

// A save rewritten in place whose file was moved away from its name before the close reports
// that the file changed: the moved file keeps its old bytes, and nothing is put at the name.
TEST_F(DosFileTest, InPlaceSaveWhoseNameMovedFails)
{
    const std::string old = Pattern(kMapSize, 35);
    const std::string path = Path("map");
    PutLinked(path, old);
    HFILE hf = NULLHANDLE;
    ASSERT_EQ(Open(path, &hf, kSaveFlags, kSaveMode, kMapSize), NO_ERROR);
    const std::string map = Pattern(kMapSize, 36);
    ULONG cb = 0;
    EXPECT_EQ(DosWrite(hf, map.data(), kMapSize, &cb), NO_ERROR);
    fs::rename(path, Path("moved"));
    EXPECT_EQ(DosClose(hf), ERROR_FILE_CHANGED);
    EXPECT_TRUE(RawBytes(Path("moved")) == old);
    EXPECT_TRUE(RawBytes(Path("second")) == old);
    EXPECT_EQ(Names(), (NameList{"moved", "second"}));
}

// The new bytes of a save rewritten in place stay in memory until the close, and no larger
// than the largest file saved in place: what another program reads meanwhile is the old map.
TEST_F(DosFileTest, InPlaceSaveWritesNothingBeforeTheClose)
{
    const std::string old = Pattern(kMapSize, 37);
    const std::string path = Path("map");
    PutLinked(path, old);
    HFILE hf = NULLHANDLE;
    ASSERT_EQ(Open(path, &hf, kSaveFlags, kSaveMode, kMapSize), NO_ERROR);
    const std::string big(std::size_t{1} << 20, 'b');
    ULONG cb = 0;
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(DosWrite(hf, big.data(), static_cast<ULONG>(big.size()), &cb), NO_ERROR);
    }
    EXPECT_TRUE(RawBytes(path) == old);
    EXPECT_EQ(DosWrite(hf, "x", 1, &cb), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(DosClose(hf), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(RawBytes(path) == old);
}

} // namespace
