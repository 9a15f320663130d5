// Tests of the files module: the byte layout of a map file, the checks a load makes before it
// touches the grid, and loading and saving through the file dialog, with failures told.
#include "files.h"

#include "hexes.h"
#include "program_print.h"
#include "program_window.h"
#include "window.h"

#include "dosfaults.h"
#include "headless_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using MapBytes = std::array<BYTE, MAP_FILE_SIZE>;

// Writes the low byte first by shifting, so the result does not depend on the byte order of the
// machine: 0x80000000 becomes 00 00 00 80. The caller must leave four bytes of room at ulOffset.
void SetLongAt(BYTE* pb, ULONG ulOffset, ULONG ul)
{
    for (int i = 0; i < 4; i++) {
        pb[ulOffset + i] = static_cast<BYTE>(ul >> (8 * i));
    }
}

// A record is eight bytes, terrain then height, and a column's records lie together. With 29
// half-rows, (1, 1) is at (1 * 29 + 1) * 8 = 240 and the last record, (20, 28), at 4864. Add 4 to
// reach the height.
ULONG RecordOffset(LONG c, LONG r)
{
    return static_cast<ULONG>(c * MAP_HALFROWS + r) * 8;
}

// A grid with every field different: cells hold terrains 0..10, non-cell records and heights
// hold values no map of the program's own would have.
void FillDistinctGrid()
{
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            // c - r can be negative, and its remainder is then 0 or -1, so the test must be
            // against 0: for (0, 1) it gives -1, no cell.
            bool fCell = (c - r) % 2 == 0;
            amap[c][r].iTerrain = fCell ? (c + r) % TERRAIN_COUNT : -1000 - c * 100 - r;
            // Even columns get heights whose four bytes differ, such as 01 02 03 04 in half-row 0,
            // so swapped bytes show. Odd columns get negative ones, such as -1000 in (1, 0), to
            // exercise the sign.
            amap[c][r].iHeight = c % 2 == 0 ? 0x01020304 * (r + 1) : -(c * 1000 + r);
        }
    }
}

// The parameters are references to whole arrays, so a grid of other dimensions does not compile.
// Fields are compared one by one, heights as well as terrains, in the records that are no cells
// too.
bool GridEquals(const MAP (&amapA)[MAP_COLUMNS][MAP_HALFROWS],
                const MAP (&amapB)[MAP_COLUMNS][MAP_HALFROWS])
{
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            if (amapA[c][r].iTerrain != amapB[c][r].iTerrain ||
                amapA[c][r].iHeight != amapB[c][r].iHeight) {
                return false;
            }
        }
    }
    return true;
}

class MapBytesTest : public testing::Test {
  protected:
    // The grid is a global that the tests share, so it is zeroed both before and after each one;
    // tests here count on starting from terrain 0 and height 0.
    void SetUp() override { std::memset(amap, 0, sizeof amap); }
    void TearDown() override { std::memset(amap, 0, sizeof amap); }
};

TEST_F(MapBytesTest, EmptyGridIsAllZeroBytes)
{
    MapBytes ab;
    // Filled with a value other than zero first, so that a byte MapToBytes does not write is found
    // as 0xAA.
    ab.fill(0xAA);
    MapToBytes(ab.data());
    for (ULONG i = 0; i < MAP_FILE_SIZE; i++) {
        ASSERT_EQ(ab[i], 0) << "offset " << i;
    }
}

TEST_F(MapBytesTest, FieldsAreLittleEndianRecordsColumnByColumn)
{
    // The values sit where a mistake in layout moves them: a negative height, four different bytes
    // in a record that is no cell, a height alone, and the very last record.
    amap[1][1].iTerrain = 2;
    amap[1][1].iHeight = -2;
    amap[0][1].iTerrain = 0x11223344;
    amap[1][0].iHeight = 0x55667788;
    amap[20][28].iTerrain = 10;
    MapBytes ab;
    MapToBytes(ab.data());

    struct Case {
        ULONG ulOffset;
        std::array<BYTE, 4> ab;
    };
    // Worked offsets: (1, 1) is record 30, so its terrain is at 240 and its height, -2, at 244;
    // (0, 1) is at 8; (1, 0) is record 29 at 232, so its height is at 236; (20, 28) is record 608
    // at 4864. Offset 0 belongs to a record left untouched.
    const Case acase[] = {
        {240, {0x02, 0x00, 0x00, 0x00}},  {244, {0xFE, 0xFF, 0xFF, 0xFF}},
        {8, {0x44, 0x33, 0x22, 0x11}},    {236, {0x88, 0x77, 0x66, 0x55}},
        {4864, {0x0A, 0x00, 0x00, 0x00}}, {0, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.ulOffset);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(ab[cs.ulOffset + i], cs.ab[i]) << "byte " << i;
        }
    }
}

TEST_F(MapBytesTest, RoundTripKeepsEveryField)
{
    FillDistinctGrid();
    MAP amapBefore[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapBefore, amap, sizeof amap);
    MapBytes ab;
    MapToBytes(ab.data());

    // Without this the grid would still hold the expected values, and a load that wrote nothing
    // would pass.
    std::memset(amap, 0, sizeof amap);
    ASSERT_TRUE(MapFromBytes(ab.data(), MAP_FILE_SIZE));
    EXPECT_TRUE(GridEquals(amap, amapBefore));

    MapBytes abAgain;
    MapToBytes(abAgain.data());
    EXPECT_EQ(abAgain, ab);
}

// A file that is not one whole map whose cells all hold known terrains changes nothing.
TEST_F(MapBytesTest, RefusesAnythingButAWholeValidMap)
{
    FillDistinctGrid();
    MapBytes abValid;
    MapToBytes(abValid.data());
    MAP amapBefore[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapBefore, amap, sizeof amap);

    struct Case {
        const char* pszName;
        ULONG cb;
        ULONG ulOffset; // where a terrain is replaced, or MAP_FILE_SIZE for none
        ULONG ulTerrain;
    };
    // The first four cases have a wrong length, the others one wrong terrain in a cell, where
    // column and half-row add up to an even number. 11 is the first value past the range;
    // 0xFFFFFFFF and 0x80000000 are negative once signed; 256 has a low byte of 0, so a check of
    // that byte alone would let it through. (0, 0) and (20, 28) are the first and last records.
    const Case acase[] = {
        {"empty", 0, MAP_FILE_SIZE, 0},
        {"one record", 8, MAP_FILE_SIZE, 0},
        {"one byte short", MAP_FILE_SIZE - 1, MAP_FILE_SIZE, 0},
        {"one byte long", MAP_FILE_SIZE + 1, MAP_FILE_SIZE, 0},
        {"terrain 11 in (0, 0)", MAP_FILE_SIZE, RecordOffset(0, 0), 11},
        {"terrain -1 in (20, 28)", MAP_FILE_SIZE, RecordOffset(20, 28), 0xFFFFFFFF},
        {"terrain 2^31 in (1, 27)", MAP_FILE_SIZE, RecordOffset(1, 27), 0x80000000},
        {"terrain 256 in (10, 10)", MAP_FILE_SIZE, RecordOffset(10, 10), 256},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.pszName);
        std::vector<BYTE> ab(abValid.begin(), abValid.end());
        // One spare byte, so that the case that is one byte long names memory that exists. The
        // length the load sees is cs.cb, not the size of the vector.
        ab.push_back(0);
        if (cs.ulOffset < MAP_FILE_SIZE) {
            SetLongAt(ab.data(), cs.ulOffset, cs.ulTerrain);
        }
        EXPECT_FALSE(MapFromBytes(ab.data(), cs.cb));
        EXPECT_TRUE(GridEquals(amap, amapBefore));
    }
}

// Records that are no cells, and heights, may hold anything; they are kept and saved again.
TEST_F(MapBytesTest, AcceptsAnyValueOutsideTheCellsTerrains)
{
    // All zero bytes are a valid map, so only the values set below can make the load refuse it.
    MapBytes ab{};
    // (1, 0) and (0, 1) have odd sums and are no cells, so terrains refused in a cell are accepted
    // here.
    SetLongAt(ab.data(), RecordOffset(1, 0), 11);
    SetLongAt(ab.data(), RecordOffset(0, 1), 0xFFFFFFFF);
    // (3, 5) is a cell, but the 4 added selects its height, which has no range.
    SetLongAt(ab.data(), RecordOffset(3, 5) + 4, 0x80000000);
    // The highest terrain in the last cell: the upper limit itself must pass.
    SetLongAt(ab.data(), RecordOffset(20, 28), 10);
    ASSERT_TRUE(MapFromBytes(ab.data(), MAP_FILE_SIZE));
    EXPECT_EQ(amap[1][0].iTerrain, 11);
    EXPECT_EQ(amap[0][1].iTerrain, -1);
    EXPECT_EQ(amap[3][5].iHeight, static_cast<LONG>(0x80000000));
    EXPECT_EQ(amap[20][28].iTerrain, 10);
    MapBytes abAgain;
    MapToBytes(abAgain.data());
    EXPECT_EQ(abAgain, ab);
}

using pm::dos::FaultStep;
using pm::headless::FileDialogsAsked;
using pm::headless::MessageBoxesShown;
using pm::headless::QueueFileDialogAnswer;
using pm::headless::QueueFileDialogCancel;
using pm::headless::QueueFileDialogFailure;

// A file that cannot be opened gives an empty vector and no error, so a caller that indexes the
// result must check its size first.
std::vector<BYTE> ReadFile(const std::filesystem::path& path)
{
    std::ifstream is(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

// Drops what the file held before, so a shorter map leaves no old tail. The stream is closed on
// return, and the bytes are there for the load that follows.
void WriteFile(const std::filesystem::path& path, const std::vector<BYTE>& ab)
{
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    os.write(reinterpret_cast<const char*>(ab.data()), static_cast<std::streamsize>(ab.size()));
}

// The bytes a save of the present grid should produce, to compare with a file or to alter into a
// bad one.
std::vector<BYTE> GridBytes()
{
    std::vector<BYTE> ab(MAP_FILE_SIZE);
    MapToBytes(ab.data());
    return ab;
}

// Loading and saving through the file dialog, in a directory of the test's own.
class MapFile : public testing::Test {
  protected:
    void SetUp() override
    {
        // A fatal failure inside the called function would end only that function; the wrapper
        // makes it end this set-up too.
        ASSERT_NO_FATAL_FAILURE(ProgramWindowSetUp());
        ProgramFreshState();
        pm::dos::ClearFaults();
        std::string szTemplate =
            (std::filesystem::temp_directory_path() / "zandrel-files-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string's own buffer, so dir_ can be set
        // only after the call.
        ASSERT_NE(mkdtemp(szTemplate.data()), nullptr);
        dir_ = szTemplate;
    }
    void TearDown() override
    {
        // A fault that was set but never reached must not strike a later test.
        pm::dos::ClearFaults();
        std::filesystem::remove_all(dir_);
        ProgramFreshState();
    }

    std::string PathOf(const char* pszName) const { return (dir_ / pszName).string(); }

    static void Load(const std::string& szPath)
    {
        // The answer has to be waiting before the call, because the dialog is asked for inside
        // LoadMap; Save keeps the same order.
        QueueFileDialogAnswer(szPath);
        LoadMap(hwndFrame);
    }
    static void Save(const std::string& szPath)
    {
        QueueFileDialogAnswer(szPath);
        SaveMap(hwndFrame);
    }
    // The one message box shown since the set-up says text, owned by the frame.
    static void ExpectOneMessage(const std::string& szText)
    {
        const std::vector<pm::MessageBoxRequest> amb = MessageBoxesShown();
        // Must be fatal, since amb[0] is read next. It ends only this helper: the calling test
        // goes on with its next check or case.
        ASSERT_EQ(amb.size(), 1u);
        EXPECT_EQ(amb[0].text, szText);
        EXPECT_EQ(amb[0].owner, hwndFrame);
        EXPECT_EQ(amb[0].icon, pm::MessageBoxIcon::Warning);
        // Compares the whole list, so an additional button fails as well.
        EXPECT_EQ(amb[0].buttons, std::vector{pm::MessageBoxButton::Enter});
    }

    std::filesystem::path dir_;
};

TEST_F(MapFile, DialogsAskForAnyFile)
{
    // Each call needs an answer of its own. Cancelling lets the test see both requests without
    // touching a file; the load's request is then afd[0] and the save's afd[1].
    QueueFileDialogCancel();
    LoadMap(hwndFrame);
    QueueFileDialogCancel();
    SaveMap(hwndFrame);
    const std::vector<pm::FileDialogRequest> afd = FileDialogsAsked();
    ASSERT_EQ(afd.size(), 2u);
    EXPECT_EQ(afd[0].owner, hwndFrame);
    EXPECT_FALSE(afd[0].save);
    EXPECT_TRUE(afd[0].centred);
    EXPECT_EQ(afd[0].title, "Load Map");
    EXPECT_EQ(afd[0].okButton, "Load");
    EXPECT_EQ(afd[0].initialName, "*");
    EXPECT_EQ(afd[1].owner, hwndFrame);
    EXPECT_TRUE(afd[1].save);
    EXPECT_TRUE(afd[1].centred);
    EXPECT_EQ(afd[1].title, "Save Map");
    EXPECT_EQ(afd[1].okButton, "Save");
    EXPECT_EQ(afd[1].initialName, "*");
}

TEST_F(MapFile, SaveAndLoadRoundTrip)
{
    FillDistinctGrid();
    // Taken before the save, so that the file is compared with the grid as it was when saving
    // began.
    const std::vector<BYTE> abGrid = GridBytes();
    MAP amapSaved[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapSaved, amap, sizeof amap);
    Save(PathOf("battle.map"));
    EXPECT_EQ(ReadFile(PathOf("battle.map")), abGrid);

    ProgramFreshState();
    Load(PathOf("battle.map"));
    EXPECT_TRUE(GridEquals(amap, amapSaved));
    EXPECT_TRUE(MessageBoxesShown().empty());
}

TEST_F(MapFile, FreshStartSavesZeroBytes)
{
    HexInitMap(hwndClient);
    Save(PathOf("fresh.map"));
    // The round brackets matter: they make MAP_FILE_SIZE bytes of zero, while braces would list
    // elements.
    EXPECT_EQ(ReadFile(PathOf("fresh.map")), std::vector<BYTE>(MAP_FILE_SIZE, 0));
}

TEST_F(MapFile, WaterInTheSecondColumnsFirstCell)
{
    amap[1][1].iTerrain = 2;
    Save(PathOf("water.map"));
    std::vector<BYTE> ab = ReadFile(PathOf("water.map"));
    // Fatal, because the lines below index up to byte 243.
    ASSERT_EQ(ab.size(), MAP_FILE_SIZE);
    // The outer brackets keep the commas within the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<BYTE>(ab.begin() + 240, ab.begin() + 244)),
              (std::vector<BYTE>{0x02, 0x00, 0x00, 0x00}));
    // With the one expected byte cleared, the rest of the file must be zero, so nothing was
    // written elsewhere.
    ab[240] = 0;
    EXPECT_EQ(ab, std::vector<BYTE>(MAP_FILE_SIZE, 0));
}

TEST_F(MapFile, HeightFromAFileSurvivesEdits)
{
    std::vector<BYTE> ab(MAP_FILE_SIZE, 0);
    // The height of (3, 3) is at (3 * 29 + 3) * 8 + 4 = 724.
    SetLongAt(ab.data(), RecordOffset(3, 3) + 4, 77);
    WriteFile(PathOf("hills.map"), ab);
    Load(PathOf("hills.map"));
    ASSERT_EQ(amap[3][3].iHeight, 77);

    amap[3][3].iTerrain = 4;
    Save(PathOf("hills.map"));
    // The expected file is the loaded one with only the terrain of (3, 3) changed; the height of
    // 77 stays in ab and so must be in the file.
    SetLongAt(ab.data(), RecordOffset(3, 3), 4);
    EXPECT_EQ(ReadFile(PathOf("hills.map")), ab);
}

// A file that is not a whole valid map is refused and told, and the grid stays as it was.
TEST_F(MapFile, RefusedFilesLeaveTheGrid)
{
    FillDistinctGrid();
    std::vector<BYTE> abGrid = GridBytes();
    std::vector<BYTE> abOutOfRange = abGrid;
    // The bad terrain is in the last record, so the 608 before it are good: a load that stored
    // records while checking them would have changed the grid before it refused.
    SetLongAt(abOutOfRange.data(), RecordOffset(20, 28), 11);
    std::vector<BYTE> abLong = abGrid;
    abLong.push_back(0);

    struct Case {
        const char* pszName;
        std::vector<BYTE> ab;
    };
    const Case acase[] = {
        {"short.map", std::vector<BYTE>(abGrid.begin(), abGrid.begin() + 8)},
        {"empty.map", {}},
        {"long.map", abLong},
        {"range.map", abOutOfRange},
    };
    // Comes after the files' bytes are built from the distinct grid. The grid then differs from
    // those bytes, so even a partial load shows.
    ProgramFreshState();
    amap[5][5] = MAP{3, 9};
    MAP amapBefore[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapBefore, amap, sizeof amap);
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.pszName);
        // Forgets the message of the previous case, since ExpectOneMessage wants exactly one.
        pm::headless::Reset();
        WriteFile(PathOf(cs.pszName), cs.ab);
        Load(PathOf(cs.pszName));
        EXPECT_TRUE(GridEquals(amap, amapBefore));
        ExpectOneMessage("Cannot load the map from " + PathOf(cs.pszName) +
                         ": it is not a map file");
    }
}

// A file that cannot be opened or read is told, and the grid stays as it was.
TEST_F(MapFile, LoadFailuresAreTold)
{
    amap[5][5] = MAP{3, 9};
    MAP amapBefore[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapBefore, amap, sizeof amap);
    // A valid map of zeros: were it loaded despite the fault, (5, 5) would lose its terrain 3 and
    // height 9.
    WriteFile(PathOf("good.map"), std::vector<BYTE>(MAP_FILE_SIZE, 0));
    std::filesystem::create_directory(dir_ / "folder.map");

    struct Case {
        const char* pszName;
        const char* pszFile;
        FaultStep step;
        int iError; // the step fails with it; 0 for no fault
        const char* pszWhy;
    };
    // The first two cases fail by themselves and need no fault. The other two use a good file, so
    // only the fault can stop the load.
    const Case acase[] = {
        {"no such file", "missing.map", FaultStep::Open, 0, "the file cannot be opened"},
        {"a directory", "folder.map", FaultStep::Open, 0, "the file cannot be opened"},
        {"access denied", "good.map", FaultStep::Open, EACCES, "the file cannot be opened"},
        {"read fails", "good.map", FaultStep::Read, EIO, "the file cannot be read"},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.pszName);
        pm::headless::Reset();
        pm::dos::FailNext(cs.step, cs.iError);
        Load(PathOf(cs.pszFile));
        // A fault still pending would mean that the load never came to that step, and the case
        // would have tested something else.
        if (cs.iError != 0) {
            EXPECT_EQ(pm::dos::TakeFault(cs.step), 0) << "the step never ran";
        }
        EXPECT_TRUE(GridEquals(amap, amapBefore));
        ExpectOneMessage("Cannot load the map from " + PathOf(cs.pszFile) + ": " + cs.pszWhy);
    }
}

// A save that cannot be completed is told and leaves the file that was there byte for byte,
// with its permissions; a new file that cannot be completed leaves nothing. The map's bytes
// reach the system when the file is closed, so that is where a full disk shows.
TEST_F(MapFile, FailedSavesKeepTheOldFile)
{
    // Bytes of 0x01 differ from the map being saved, which has a 2 at offset 240, so new contents
    // in the old file show.
    const std::vector<BYTE> abOld(MAP_FILE_SIZE, 0x01);
    // This is mode 0640, set explicitly so that a replacement file with other permissions is
    // noticed.
    const std::filesystem::perms permsOld = std::filesystem::perms::owner_read |
                                            std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read;
    amap[1][1].iTerrain = 2;
    struct Case {
        const char* pszName;
        FaultStep step;
        int iError;
    };
    // Each case fails one step of a save. The last asks the most: even when syncing the directory
    // fails, the old file must be found under its name, or no file when there was none.
    const Case acase[] = {
        {"old file cannot be opened", FaultStep::Open, EACCES},
        {"directory not writable", FaultStep::CreateTemp, EACCES},
        {"no room for the new file", FaultStep::CreateTemp, ENOSPC},
        {"disk full", FaultStep::Flush, ENOSPC},
        {"write fails", FaultStep::Flush, EIO},
        {"not made durable", FaultStep::Fsync, EIO},
        {"not put in place", FaultStep::Rename, EIO},
        {"directory not made durable", FaultStep::DirFsync, EIO},
    };
    for (bool fReplacing : {true, false}) {
        for (const Case& cs : acase) {
            SCOPED_TRACE(std::string(cs.pszName) + (fReplacing ? ", replacing" : ", creating"));
            pm::headless::Reset();
            // Every round starts without the file; the first creating round would otherwise find
            // the one the last replacing round left. Removing a file that is not there is no
            // error.
            std::filesystem::remove(PathOf("old.map"));
            if (fReplacing) {
                WriteFile(PathOf("old.map"), abOld);
                // Set after the file is written, since creating it gives it default permissions.
                std::filesystem::permissions(PathOf("old.map"), permsOld);
            }
            pm::dos::FailNext(cs.step, cs.iError);
            Save(PathOf("old.map"));
            EXPECT_EQ(pm::dos::TakeFault(cs.step), 0) << "the step never ran";
            ExpectOneMessage("Cannot save the map to " + PathOf("old.map"));
            if (fReplacing) {
                EXPECT_EQ(ReadFile(PathOf("old.map")), abOld);
                EXPECT_EQ(std::filesystem::status(PathOf("old.map")).permissions(), permsOld);
            }
            // Nothing is left beside it.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                                    std::filesystem::directory_iterator()),
                      fReplacing ? 1 : 0);
        }
    }
}

TEST_F(MapFile, SaveIntoAMissingDirectoryIsTold)
{
    Save(PathOf("nowhere/battle.map"));
    ExpectOneMessage("Cannot save the map to " + PathOf("nowhere/battle.map"));
    // The save must not create the missing directory on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));
}

TEST_F(MapFile, CancelSaysNothing)
{
    amap[5][5] = MAP{3, 9};
    MAP amapBefore[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapBefore, amap, sizeof amap);
    QueueFileDialogCancel();
    LoadMap(hwndFrame);
    // A dialog that fails is treated like one that is cancelled: no message, no change.
    QueueFileDialogFailure();
    LoadMap(hwndFrame);
    QueueFileDialogCancel();
    SaveMap(hwndFrame);
    QueueFileDialogFailure();
    SaveMap(hwndFrame);
    EXPECT_TRUE(GridEquals(amap, amapBefore));
    EXPECT_TRUE(MessageBoxesShown().empty());
    // The directory starts empty, so this shows that neither save wrote anything there, not even a
    // temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

} // namespace
