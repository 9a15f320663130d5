// Tests of the files module: the byte layout of a map file, the checks a load makes before it
// touches the grid, and loading and saving through the file dialog, with failures told.
#include "files.h"

#include "hexes.h"
#include "program_print.h"
#include "program_window.h"
#include "window.h"

#include "dosfaults.h"
#include "headless_driver.h"
#include "holding_child.h"
#include "one_warning.h"
#include "watchdog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using MapBytes = std::array<BYTE, MAP_FILE_SIZE>;

// Writes the low byte first, so 0x80000000 becomes 00 00 00 80. Tests use it to build file bytes
// without going through MapToBytes.
void SetLongAt(BYTE* pb, ULONG ulOffset, ULONG ul)
{
    for (ULONG i = 0; i < 4; i++) {
        pb[ulOffset + i] = static_cast<BYTE>(ul >> (8 * i));
    }
}

// A record is 8 bytes, the terrain first and the height 4 bytes after it, and a column of 29
// half-rows is stored whole before the next. Record (1, 1) is at (29 + 1) * 8 = 240 and (20, 28)
// at (580 + 28) * 8 = 4864.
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
            // A record is a cell when its column and half-row are both even or both odd: (1, 1) is
            // one, (1, 0) is not.
            bool fCell = (c - r) % 2 == 0;
            // Cell (1, 1) gets terrain 2, while the non-cell (1, 0) gets -1100, which would be
            // refused as a cell's terrain.
            amap[c][r].iTerrain = fCell ? (c + r) % TERRAIN_COUNT : -1000 - c * 100 - r;
            // The four bytes of 0x01020304 differ, so a swapped byte order shows. The largest
            // multiple, 29 times, is 0x1D3A5774 and still fits a signed 32-bit value. Odd columns
            // hold negative heights, such as -3005 at (3, 5).
            amap[c][r].iHeight = c % 2 == 0 ? 0x01020304 * (r + 1) : -(c * 1000 + r);
        }
    }
}

// Compares the two fields one by one and stops at the first difference; the reference parameters
// let the compiler insist on arrays of the full grid size.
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

// These tests need no window: they work on the global amap alone, which is cleared on both sides
// of each test because the other tests in the process share it.
class MapBytesTest : public testing::Test {
  protected:
    void SetUp() override { std::memset(amap, 0, sizeof amap); }
    void TearDown() override { std::memset(amap, 0, sizeof amap); }
};

TEST_F(MapBytesTest, EmptyGridIsAllZeroBytes)
{
    MapBytes ab;
    // Filled with a value other than zero first, so that a byte MapToBytes leaves unwritten is
    // noticed.
    ab.fill(0xAA);
    MapToBytes(ab.data());
    for (ULONG i = 0; i < MAP_FILE_SIZE; i++) {
        ASSERT_EQ(ab[i], 0) << "offset " << i;
    }
}

TEST_F(MapBytesTest, FieldsAreLittleEndianRecordsColumnByColumn)
{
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
    // The offsets are written out instead of taken from RecordOffset, so the file layout is pinned
    // by plain numbers. Height -2 of (1, 1) is FE FF FF FF at 240 + 4; the height of (1, 0) is at
    // 29 * 8 + 4 = 236; the untouched record (0, 0) stays zero.
    const Case acase[] = {
        {240, {0x02, 0x00, 0x00, 0x00}},  {244, {0xFE, 0xFF, 0xFF, 0xFF}},
        {8, {0x44, 0x33, 0x22, 0x11}},    {236, {0x88, 0x77, 0x66, 0x55}},
        {4864, {0x0A, 0x00, 0x00, 0x00}}, {0, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.ulOffset);
        for (std::size_t i = 0; i < 4; i++) {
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

    // Cleared in between, so that what is compared afterwards can only have come from the bytes.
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
        // The length MapFromBytes is told, which may differ from the size of the buffer behind it.
        ULONG cb;
        ULONG ulOffset; // where a terrain is replaced, or MAP_FILE_SIZE for none
        ULONG ulTerrain;
    };
    // The first four cases vary only the length. In the others 11 is the first number past the
    // last terrain, the two large values are negative once read as LONG, and 256 has a low byte of
    // zero, so a check of one byte alone would take it for terrain 0. All four places are cells.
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
        // The spare byte keeps the "one byte long" case inside the buffer, should MapFromBytes
        // read as far as it is told.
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
    // All zero is itself a valid map, so only the values set below can decide whether it is
    // accepted.
    MapBytes ab{};
    // (1, 0) and (0, 1) are not cells, as column and half-row differ by an odd number, so terrains
    // 11 and -1 may stand there.
    SetLongAt(ab.data(), RecordOffset(1, 0), 11);
    SetLongAt(ab.data(), RecordOffset(0, 1), 0xFFFFFFFF);
    // The 4 added to the offset selects the height. (3, 5) is a cell, which shows that a cell's
    // height is free even though its terrain is checked.
    SetLongAt(ab.data(), RecordOffset(3, 5) + 4, 0x80000000);
    // The last record is a cell holding 10, the highest terrain a load accepts.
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

using pm::dos::FileStep;
using pm::headless::FileDialogsAsked;
using pm::headless::MessageBoxesShown;
using pm::headless::QueueFileDialogAnswer;
using pm::headless::QueueFileDialogCancel;
using pm::headless::QueueFileDialogFailure;

// A file that cannot be opened reads as an empty vector, so in a comparison with a map's bytes a
// missing file shows up as a difference.
std::vector<BYTE> ReadFile(const std::filesystem::path& path)
{
    std::ifstream is(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::vector<BYTE>& ab)
{
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    os.write(reinterpret_cast<const char*>(ab.data()), static_cast<std::streamsize>(ab.size()));
}

// The bytes a save of the present grid should produce. They come from MapToBytes, whose layout the
// MapBytesTest cases establish separately.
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
        ASSERT_NO_FATAL_FAILURE(ProgramWindowSetUp());
        ProgramFreshState();
        NewMap();
        pm::dos::ClearFaults();
        std::string szTemplate =
            (std::filesystem::temp_directory_path() / "zandrel-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(szTemplate.data()), nullptr);
        dir_ = szTemplate;
    }
    void TearDown() override
    {
        pm::dos::ClearFaults();
        std::filesystem::remove_all(dir_);
        ProgramFreshState();
        NewMap();
    }

    // A new map with no edits, and no unsaved work kept for it.
    static void NewMap()
    {
        szMapFile[0] = '\0';
        MapSetEdited(FALSE);
    }

    // An empty name gives the directory with its closing slash, which the tests of long paths
    // build on.
    std::string PathOf(const char* pszName) const { return (dir_ / pszName).string(); }

    static void Load(const std::string& szPath)
    {
        QueueFileDialogAnswer(szPath);
        LoadMap(hwndFrame);
    }
    static void Save(const std::string& szPath)
    {
        QueueFileDialogAnswer(szPath);
        SaveMap(hwndFrame);
    }
    // The one message box shown since the set-up says text, owned by the frame.
    static void ExpectOneMessage(const std::string& szText) { ExpectOneWarning(szText, hwndFrame); }

    std::filesystem::path dir_;
};

using MapState = MapFile;

std::string Title()
{
    return pm::QueryWindow(hwndFrame).text;
}

bool TitleMarked()
{
    return pm::QueryWindow(hwndFrame).edited;
}

// Opens the load dialog and then the save dialog, both cancelled; returns what they asked.
std::vector<pm::FileDialogRequest> CancelLoadAndSave()
{
    QueueFileDialogCancel();
    LoadMap(hwndFrame);
    QueueFileDialogCancel();
    SaveMap(hwndFrame);
    return FileDialogsAsked();
}

// The title names the map's file, with the edited mark while the map has edits; a new map's
// title is the program's name. A name in no valid encoding keeps its bytes, which the host shows
// as its file dialog shows the name.
TEST_F(MapState, TitleNamesTheMapsFileAndMarksItsEdits)
{
    EXPECT_EQ(Title(), "Zandrel");
    MapSetEdited(TRUE);
    EXPECT_EQ(Title(), "Zandrel");
    EXPECT_FALSE(TitleMarked());
    Save(PathOf("t1.map"));
    EXPECT_EQ(Title(), "t1.map[*] \u2014 Zandrel");
    EXPECT_FALSE(TitleMarked());
    MapSetEdited(TRUE);
    EXPECT_TRUE(TitleMarked());
    // Undoing back to the saved map clears the mark.
    MapSetEdited(FALSE);
    EXPECT_FALSE(TitleMarked());
    MapSetEdited(TRUE);
    WriteFile(PathOf("caf\xe9.map"), std::vector<BYTE>(MAP_FILE_SIZE, 0));
    Load(PathOf("caf\xe9.map"));
    EXPECT_EQ(Title(), "caf\xe9.map[*] \u2014 Zandrel");
    EXPECT_FALSE(TitleMarked());
    EXPECT_EQ(szMapFile, PathOf("caf\xe9.map"));
    // A load that fails leaves the map's file as it was.
    Load(PathOf("missing.map"));
    EXPECT_EQ(szMapFile, PathOf("caf\xe9.map"));
}

// Save writes the map's file with no dialog; a new map is saved as Save As saves it. A failed
// save is told as Save As tells it and leaves the edits marked.
TEST_F(MapState, SaveWritesTheMapsFileWithoutADialog)
{
    QueueFileDialogAnswer(PathOf("new.map"));
    amap[2][2].iTerrain = 4;
    MapSetEdited(TRUE);
    EXPECT_TRUE(SaveMapFile(hwndFrame));
    EXPECT_EQ(FileDialogsAsked().size(), 1u);
    EXPECT_TRUE(FileDialogsAsked()[0].save);
    EXPECT_EQ(ReadFile(PathOf("new.map")), GridBytes());

    amap[3][3].iTerrain = 5;
    MapSetEdited(TRUE);
    EXPECT_TRUE(SaveMapFile(hwndFrame));
    EXPECT_EQ(FileDialogsAsked().size(), 1u);
    EXPECT_EQ(ReadFile(PathOf("new.map")), GridBytes());
    EXPECT_FALSE(fMapEdited);
    EXPECT_TRUE(MessageBoxesShown().empty());

    amap[4][4].iTerrain = 6;
    MapSetEdited(TRUE);
    const std::vector<BYTE> abBefore = ReadFile(PathOf("new.map"));
    pm::dos::FailNext(FileStep::Flush, ENOSPC);
    EXPECT_FALSE(SaveMapFile(hwndFrame));
    ExpectOneMessage("Cannot save the map to " + PathOf("new.map") + ": the disk is full.");
    EXPECT_EQ(ReadFile(PathOf("new.map")), abBefore);
    EXPECT_TRUE(fMapEdited);
    EXPECT_TRUE(TitleMarked());
}

// The unsaved-edits question's Yes saves to the map's file with no dialog.
TEST_F(MapState, QuestionsYesSavesToTheMapsFile)
{
    Save(PathOf("t1.map"));
    amap[6][6].iTerrain = 2;
    MapSetEdited(TRUE);
    pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::Yes);
    EXPECT_TRUE(MapAskToSave(hwndFrame, "Save?"));
    EXPECT_EQ(FileDialogsAsked().size(), 1u);
    EXPECT_EQ(ReadFile(PathOf("t1.map")), GridBytes());
    EXPECT_FALSE(fMapEdited);
}

// Load and Save As start in the folder of the map's file, Save As with its name; with no file
// they start where the program started.
TEST_F(MapState, DialogsStartAtTheMapsFile)
{
    const struct {
        const char* pszFile; // null: a new map
        std::string load;
        std::string saveAs;
    } acase[] = {
        {nullptr, "*", "*"},
        {"t1.map", PathOf("") + "*", PathOf("t1.map")},
        {"sub/t\xff.map", PathOf("sub/") + "*", PathOf("sub/t\xff.map")},
    };
    std::filesystem::create_directory(dir_ / "sub");
    for (const auto& cs : acase) {
        SCOPED_TRACE(cs.pszFile != nullptr ? cs.pszFile : "new map");
        pm::headless::Reset();
        if (cs.pszFile != nullptr) {
            Save(PathOf(cs.pszFile));
            pm::headless::Reset();
        }
        const std::vector<pm::FileDialogRequest> afd = CancelLoadAndSave();
        ASSERT_EQ(afd.size(), 2u);
        EXPECT_EQ(afd[0].initialName, cs.load);
        EXPECT_EQ(afd[1].initialName, cs.saveAs);
    }
}

// The record a run that did not end cleanly left: the program's own, as MapSetEdited keeps it.
void LeaveRecord(const std::string& szFile, BYTE bTerrain, int iRun)
{
    std::vector<BYTE> ab = {'Z', 'M', 'K', '1', 1, 0, 0, 0};
    const auto cch = static_cast<ULONG>(szFile.size());
    for (int i = 0; i < 4; i++) {
        ab.push_back(static_cast<BYTE>(cch >> (8 * i)));
    }
    ab.insert(ab.end(), szFile.begin(), szFile.end());
    std::vector<BYTE> abMap(MAP_FILE_SIZE, 0);
    abMap[RecordOffset(2, 4)] = bTerrain;
    ab.insert(ab.end(), abMap.begin(), abMap.end());
    const char* pszState = getenv("XDG_STATE_HOME"); // NOLINT(concurrency-mt-unsafe): one thread
    const std::filesystem::path state = std::filesystem::path(pszState) / "zandrel";
    std::filesystem::create_directories(state);
    WriteFile(state / ("unsaved-1-" + std::to_string(iRun) + ".keep"), ab);
}

// A left record is offered in a question naming the map and the time; Yes shows it as an edited
// map of that file, No deletes it.
TEST_F(MapState, LeftUnsavedWorkIsOfferedBack)
{
    for (const bool fTaken : {false, true}) {
        SCOPED_TRACE(fTaken ? "taken" : "declined");
        pm::headless::Reset();
        LeaveRecord(PathOf("t1.map"), 7, fTaken ? 2 : 1);
        pm::headless::QueueMessageBoxAnswer(fTaken ? pm::MessageBoxButton::Yes
                                                   : pm::MessageBoxButton::No);
        EXPECT_EQ(MapRestoreKept(hwndFrame), fTaken ? TRUE : FALSE);
        const std::vector<pm::MessageBoxRequest> amb = MessageBoxesShown();
        ASSERT_EQ(amb.size(), 1u);
        EXPECT_TRUE(testing::Matches(testing::MatchesRegex(
            "Restore the unsaved changes to t1\\.map from [0-9][0-9]:[0-9][0-9]\\?"))(amb[0].text))
            << amb[0].text;
        EXPECT_EQ(amb[0].buttons,
                  (std::vector{pm::MessageBoxButton::Yes, pm::MessageBoxButton::No}));
        EXPECT_EQ(amap[2][4].iTerrain, fTaken ? 7 : 0);
        EXPECT_EQ(fMapEdited, fTaken ? TRUE : FALSE);
        EXPECT_EQ(std::string(szMapFile), fTaken ? PathOf("t1.map") : "");
        EXPECT_EQ(TitleMarked(), fTaken);
        // Offered once either way.
        pm::headless::Reset();
        EXPECT_FALSE(MapRestoreKept(hwndFrame));
        EXPECT_TRUE(MessageBoxesShown().empty());
        NewMap();
        ProgramFreshState();
    }
}

// A session's restart takes the session's map back unasked, with its unsaved edits.
TEST_F(MapState, SessionRestartBringsTheMapBack)
{
    Save(PathOf("t1.map"));
    amap[8][8].iTerrain = 9;
    MapSetEdited(TRUE);
    const std::vector<BYTE> abEdited = GridBytes();
    EXPECT_EQ(pm::InputSaveSession("../escape"), "");
    ASSERT_NE(pm::InputSaveSession("1a2b_3"), "");
    NewMap();
    ProgramFreshState();
    pm::headless::Reset();
    pm::headless::SetRestoredSession("1a2b_3");
    EXPECT_TRUE(MapRestoreKept(hwndFrame));
    EXPECT_TRUE(MessageBoxesShown().empty());
    EXPECT_EQ(GridBytes(), abEdited);
    EXPECT_EQ(std::string(szMapFile), PathOf("t1.map"));
    EXPECT_TRUE(fMapEdited);
}

// Paints the client dark green with a yellow block, and returns its pixels: a picture to export.
Pixels PaintPicture()
{
    ClientFill(CLR_DARKGREEN);
    HPS hps = WinGetPS(hwndClient);
    RECTL rcl = {10, 300, 60, 390};
    WinFillRect(hps, &rcl, CLR_YELLOW);
    WinReleasePS(hps);
    return ClientSnapshot();
}

// The pixels of the PNG picture in the file, taken as the client's size times lZoom.
Pixels PictureIn(const std::string& szPath, LONG lZoom = 1)
{
    return pm::headless::DecodePicture(ReadFile(szPath), lZoom * CLIENT_WIDTH,
                                       lZoom * CLIENT_HEIGHT);
}

// Export Picture proposes the map's name as a PNG beside it, writes the client's pixels, replaces
// a file as a save does, leaves the map and its file alone, and tells what fails.
TEST_F(MapFile, ExportWritesTheClientsPixelsUnderTheMapsName)
{
    const Pixels snap = PaintPicture();

    // A new map proposes "map.png" in the folder the program started in.
    QueueFileDialogAnswer(PathOf("new.png"));
    EXPECT_TRUE(SavePicture(hwndFrame, 1));
    EXPECT_TRUE(PictureIn(PathOf("new.png")) == snap);

    Save(PathOf("t1.map"));
    amap[2][2].iTerrain = 3;
    MapSetEdited(TRUE);
    const struct {
        const char* pszMap;
        std::string szProposed;
    } acase[] = {{"t1.map", PathOf("t1.png")},
                 {"hill", PathOf("hill.png")},
                 {".hidden", PathOf(".hidden.png")},
                 {"a.b.map", PathOf("a.b.png")}};
    for (const auto& cs : acase) {
        SCOPED_TRACE(cs.pszMap);
        MapSetFile(PathOf(cs.pszMap).c_str());
        // The replaced file keeps its permissions, as a saved map does.
        WriteFile(cs.szProposed, {1, 2, 3});
        ASSERT_EQ(chmod(cs.szProposed.c_str(), 0640), 0);
        QueueFileDialogAnswer(cs.szProposed);
        EXPECT_TRUE(SavePicture(hwndFrame, 1));
        const std::vector<pm::FileDialogRequest> asked = FileDialogsAsked();
        ASSERT_FALSE(asked.empty());
        EXPECT_TRUE(asked.back().save);
        EXPECT_EQ(asked.back().initialName, cs.szProposed);
        EXPECT_TRUE(PictureIn(cs.szProposed) == snap);
        struct stat st {};
        ASSERT_EQ(stat(cs.szProposed.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(std::string(szMapFile), PathOf(cs.pszMap));
        EXPECT_TRUE(fMapEdited);
    }
    EXPECT_TRUE(MessageBoxesShown().empty());

    // Cancelled: nothing written, nothing said.
    EXPECT_FALSE(SavePicture(hwndFrame, 1));
    EXPECT_TRUE(MessageBoxesShown().empty());

    // A failed write leaves the old file.
    const std::vector<BYTE> abBefore = ReadFile(PathOf("t1.png"));
    pm::dos::FailNext(FileStep::Write, ENOSPC);
    QueueFileDialogAnswer(PathOf("t1.png"));
    EXPECT_FALSE(SavePicture(hwndFrame, 1));
    ExpectOneMessage("Cannot export the picture to " + PathOf("t1.png") + ": the disk is full.");
    EXPECT_EQ(ReadFile(PathOf("t1.png")), abBefore);
}

// At a zoom the dialog offers the picture at the actual size or at the zoom, the zoom first; the
// zoomed picture shows each pixel of the client as a square block.
TEST_F(MapFile, ExportAtAZoomOffersBothSizes)
{
    const Pixels snap = PaintPicture();

    EXPECT_TRUE(SavePicture(hwndFrame, 1) == FALSE);
    ASSERT_EQ(FileDialogsAsked().size(), 1u);
    EXPECT_TRUE(FileDialogsAsked()[0].types.empty());

    QueueFileDialogAnswer(PathOf("actual.png"), 0);
    QueueFileDialogAnswer(PathOf("zoomed.png"), 1);
    EXPECT_TRUE(SavePicture(hwndFrame, 3));
    EXPECT_TRUE(SavePicture(hwndFrame, 3));
    const std::vector<pm::FileDialogRequest> asked = FileDialogsAsked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].types, (std::vector<std::string>{"PNG picture, actual size (490 \u00d7 390)",
                                                        "PNG picture, zoom 3 (1470 \u00d7 1170)"}));
    EXPECT_EQ(asked[1].initialType, 1u);
    EXPECT_TRUE(PictureIn(PathOf("actual.png")) == snap);
    const Pixels zoomed = PictureIn(PathOf("zoomed.png"), 3);
    ASSERT_EQ(zoomed.size(), 9 * snap.size());
    long cDiffer = 0;
    std::size_t i = 0;
    for (LONG y = 0; y < 3 * CLIENT_HEIGHT; y++) {
        for (LONG x = 0; x < 3 * CLIENT_WIDTH; x++, i++) {
            cDiffer += zoomed[i] != Pixel(snap, x / 3, y / 3);
        }
    }
    EXPECT_EQ(cDiffer, 0);
}

TEST_F(MapFile, ExportThatCannotMakeAPictureSaysSoAndWritesNothing)
{
    pm::headless::SetPicturesEncoded(false);
    QueueFileDialogAnswer(PathOf("none.png"));
    EXPECT_FALSE(SavePicture(hwndFrame, 1));
    pm::headless::SetPicturesEncoded(true);
    ExpectOneMessage("Cannot export the picture to " + PathOf("none.png") +
                     ": pictures cannot be made here.");
    EXPECT_FALSE(std::filesystem::exists(PathOf("none.png")));
}

TEST_F(MapFile, DialogsAskForAnyFile)
{
    const std::vector<pm::FileDialogRequest> afd = CancelLoadAndSave();
    const struct {
        bool fSave;
        const char* pszTitle;
        const char* pszOk;
    } aexpect[] = {{false, "Load Map", "Load"}, {true, "Save Map", "Save"}};
    ASSERT_EQ(afd.size(), std::size(aexpect));
    for (std::size_t i = 0; i < afd.size(); i++) {
        SCOPED_TRACE(aexpect[i].pszTitle);
        EXPECT_EQ(afd[i].owner, hwndFrame);
        EXPECT_EQ(afd[i].save, aexpect[i].fSave);
        EXPECT_TRUE(afd[i].centred);
        EXPECT_EQ(afd[i].title, aexpect[i].pszTitle);
        EXPECT_EQ(afd[i].okButton, aexpect[i].pszOk);
        EXPECT_EQ(afd[i].initialName, "*");
    }
}

TEST_F(MapFile, SaveAndLoadRoundTrip)
{
    FillDistinctGrid();
    const std::vector<BYTE> abGrid = GridBytes();
    MAP amapSaved[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapSaved, amap, sizeof amap);
    Save(PathOf("battle.map"));
    EXPECT_EQ(ReadFile(PathOf("battle.map")), abGrid);

    // Empties the grid so that the load has to bring each field back.
    ProgramFreshState();
    Load(PathOf("battle.map"));
    EXPECT_TRUE(GridEquals(amap, amapSaved));
    EXPECT_TRUE(MessageBoxesShown().empty());
}

TEST_F(MapFile, FreshStartSavesZeroBytes)
{
    // Runs the program's own grid set-up instead of relying on the fixture's memset, so it is that
    // set-up's result that gets saved.
    HexInitMap(hwndClient);
    Save(PathOf("fresh.map"));
    EXPECT_EQ(ReadFile(PathOf("fresh.map")), std::vector<BYTE>(MAP_FILE_SIZE, 0));
}

TEST_F(MapFile, WaterInTheSecondColumnsFirstCell)
{
    amap[1][1].iTerrain = 2;
    Save(PathOf("water.map"));
    std::vector<BYTE> ab = ReadFile(PathOf("water.map"));
    ASSERT_EQ(ab.size(), MAP_FILE_SIZE);
    EXPECT_EQ((std::vector<BYTE>(ab.begin() + 240, ab.begin() + 244)),
              (std::vector<BYTE>{0x02, 0x00, 0x00, 0x00}));
    // With the one expected byte put back to zero the rest must be zero as well, which shows that
    // the edit reached no other part of the file.
    ab[240] = 0;
    EXPECT_EQ(ab, std::vector<BYTE>(MAP_FILE_SIZE, 0));
}

TEST_F(MapFile, HeightFromAFileSurvivesEdits)
{
    std::vector<BYTE> ab(MAP_FILE_SIZE, 0);
    SetLongAt(ab.data(), RecordOffset(3, 3) + 4, 77);
    WriteFile(PathOf("hills.map"), ab);
    Load(PathOf("hills.map"));
    ASSERT_EQ(amap[3][3].iHeight, 77);

    // Only the terrain is changed, as an edit of the map would do; the same change is made to the
    // expected bytes below, so the 77 must still be in the saved file.
    amap[3][3].iTerrain = 4;
    Save(PathOf("hills.map"));
    SetLongAt(ab.data(), RecordOffset(3, 3), 4);
    EXPECT_EQ(ReadFile(PathOf("hills.map")), ab);
}

// A file that is not a whole valid map is refused and told, and the grid stays as it was.
TEST_F(MapFile, RefusedFilesLeaveTheGrid)
{
    FillDistinctGrid();
    std::vector<BYTE> abGrid = GridBytes();
    std::vector<BYTE> abOutOfRange = abGrid;
    // The wrong terrain sits in the last record, so a load that copied records while checking them
    // would have changed the grid before reaching it.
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
    // The grid now differs from the one the files were made from, so any record taken over from a
    // refused file would show.
    ProgramFreshState();
    amap[5][5] = MAP{3, 9};
    MAP amapBefore[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapBefore, amap, sizeof amap);
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.pszName);
        // Forgets the previous case's message, as ExpectOneMessage wants exactly one.
        pm::headless::Reset();
        WriteFile(PathOf(cs.pszName), cs.ab);
        Load(PathOf(cs.pszName));
        EXPECT_TRUE(GridEquals(amap, amapBefore));
        ExpectOneMessage("Cannot load the map from " + PathOf(cs.pszName) +
                         ": it is not a map file.");
    }
}

// Every failure to load or save names its cause in the same words: the cause -> message table.
// Real files where the test can make the failure, the fault seam where it cannot. A failed
// load leaves the grid as it was.
TEST_F(MapFile, FailuresSayWhy)
{
    amap[5][5] = MAP{3, 9};
    MAP amapBefore[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapBefore, amap, sizeof amap);
    WriteFile(PathOf("good.map"), std::vector<BYTE>(MAP_FILE_SIZE, 0));
    std::filesystem::create_directory(dir_ / "folder.map");
    ASSERT_EQ(mkfifo(PathOf("pipe.map").c_str(), 0644), 0);
    std::filesystem::create_symlink("loop-b.map", dir_ / "loop-a.map");
    std::filesystem::create_symlink("loop-a.map", dir_ / "loop-b.map");

    // The causes that both a load and a save can meet are written once and run for each.
    enum Actions { kLoad = 1, kSave = 2, kBoth = kLoad | kSave };
    struct Case {
        Actions actions;
        std::string szFile;
        FileStep step;
        int iError; // the step fails with it; 0 for no fault
        const char* pszWhy;
    };
    const char* const pszOpen = "the file cannot be opened because ";
    const Case acase[] = {
        {kLoad, "missing.map", FileStep::Open, 0, "there is no such file"},
        {kBoth, "nowhere/good.map", FileStep::Open, 0, "there is no such folder"},
        {kBoth, "folder.map", FileStep::Open, 0, "it is a folder"},
        {kBoth, "pipe.map", FileStep::Open, 0, "it is not a regular file"},
        {kBoth, "good.map", FileStep::Open, ENAMETOOLONG, "the name is too long"},
        {kBoth, "loop-a.map", FileStep::Open, 0, "the name leads through too many links"},
        {kBoth, "good.map", FileStep::Open, EACCES, "you do not have permission to use it"},
        {kLoad, "good.map", FileStep::Open, ETXTBSY, "another program is using it"},
        {kLoad, "good.map", FileStep::Open, EMFILE, "too many files are open"},
        {kLoad, "good.map", FileStep::Open, ENOMEM, "there is not enough memory"},
        {kLoad, "good.map", FileStep::Read, EIO, "the device reported a read error"},
        {kSave, "good.map", FileStep::Open, EROFS, "the file system is read-only"},
        {kSave, "new.map", FileStep::CreateTemp, EACCES, "the folder cannot be written to"},
        {kSave, "good.map", FileStep::CreateTemp, ENOSPC, "the disk is full"},
        {kSave, "good.map", FileStep::Flush, EDQUOT, "the disk is full"},
        {kSave, "good.map", FileStep::Fsync, EIO, "the device reported a write error"},
        {kLoad, "good.map", FileStep::Open, EWOULDBLOCK, "another program is using it"},
        {kBoth, "good.map", FileStep::Open, ETIMEDOUT, "the device did not answer in time"},
        {kSave, "good.map", FileStep::Open, ENOLINK, "the system refused it"},
        {kLoad, "good.map", FileStep::Open, EPROTO, "the system refused it"},
    };
    for (const Case& cs : acase) {
        for (const Actions action : {kLoad, kSave}) {
            if ((cs.actions & action) == 0) {
                continue;
            }
            const std::string szPath = PathOf(cs.szFile.c_str());
            SCOPED_TRACE((action == kLoad ? "load " : "save ") + cs.szFile);
            pm::headless::Reset();
            pm::dos::FailNext(cs.step, cs.iError);
            if (action == kLoad) {
                Load(szPath);
                const char* pszStep =
                    cs.step == FileStep::Read ? "the file cannot be read because " : pszOpen;
                ExpectOneMessage("Cannot load the map from " + szPath + ": " + pszStep + cs.pszWhy +
                                 ".");
            } else {
                Save(szPath);
                ExpectOneMessage("Cannot save the map to " + szPath + ": " + cs.pszWhy + ".");
            }
            if (cs.iError != 0) {
                EXPECT_EQ(pm::dos::TakeFault(cs.step), 0) << "the step never ran";
            }
            EXPECT_TRUE(GridEquals(amap, amapBefore));
        }
    }
}

// A file that is not a map by its length is refused from what the system knows of it, before a
// byte is read: files of /proc give their bytes once, or another length than they have. Nothing
// is written among the system's own files.
TEST_F(MapFile, FilesOfTheSystemAreNeitherReadNorWritten)
{
    WriteFile(PathOf("short.map"), std::vector<BYTE>(MAP_FILE_SIZE - 1, 0));
    WriteFile(PathOf("long.map"), std::vector<BYTE>(MAP_FILE_SIZE + 1, 0));
    for (const std::string& szPath :
         {PathOf("short.map"), PathOf("long.map"), std::string("/proc/self/status")}) {
        SCOPED_TRACE(szPath);
        pm::headless::Reset();
        // Serves as a tripwire: a load that tried to read would use up the fault. Getting EIO back
        // from TakeFault below proves that the file was refused before any read.
        pm::dos::FailNext(FileStep::Read, EIO);
        Load(szPath);
        ExpectOneMessage("Cannot load the map from " + szPath + ": it is not a map file.");
        EXPECT_EQ(pm::dos::TakeFault(FileStep::Read), EIO) << "the file was read";
    }
    // One name that exists, one that does not, and one in another system tree: the refusal depends
    // on the place, not on whether the file is there.
    for (const char* pszPath : {"/proc/self/status", "/proc/self/new.map", "/sys/kernel/x.map"}) {
        SCOPED_TRACE(pszPath);
        pm::headless::Reset();
        Save(pszPath);
        ExpectOneMessage(std::string("Cannot save the map to ") + pszPath +
                         ": files cannot be written there.");
    }
}

// Any name the system takes is saved to and loaded from by its exact bytes: paths far past 260
// bytes up to the system's limit, and names that are no valid UTF-8.
TEST_F(MapFile, AnyNameTheSystemTakesRoundTrips)
{
    const std::string szFolder(200, 'd');
    std::string szDeep;
    // Adds folders of 201 bytes, slash included, while at least 20 bytes stay free for a file
    // name. When the loop ends at most 220 are left, so the name that fills them stays below the
    // usual limit of 255 bytes for one name.
    while (PathOf(szDeep.c_str()).size() + szFolder.size() + 20 < CCHMAXPATH - 1) {
        szDeep += szFolder + "/";
    }
    ASSERT_TRUE(std::filesystem::create_directories(dir_ / szDeep));
    std::string szLongest = PathOf(szDeep.c_str());
    // CCHMAXPATH counts the closing zero, so the longest usable path has one byte less.
    szLongest.append(CCHMAXPATH - 1 - szLongest.size(), 'f');
    // A single name of 254 bytes, a long folder with a long name, the longest path of all, and a
    // name whose bytes E9 and FF are not valid UTF-8, so any conversion of the name on its way
    // would lose the file.
    const std::string aszPath[] = {
        PathOf((std::string(250, 'n') + ".map").c_str()),
        PathOf((szFolder + "/" + std::string(200, 'n')).c_str()),
        szLongest,
        PathOf("caf\xE9-\xFF.map"),
    };
    FillDistinctGrid();
    MAP amapSaved[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapSaved, amap, sizeof amap);
    for (const std::string& szPath : aszPath) {
        SCOPED_TRACE(testing::Message() << "a path of " << szPath.size() << " bytes");
        ASSERT_LT(szPath.size(), CCHMAXPATH);
        pm::headless::Reset();
        // Each round starts from the same full grid, even when the load of the round before went
        // wrong.
        std::memcpy(amap, amapSaved, sizeof amap);
        Save(szPath);
        EXPECT_EQ(ReadFile(szPath), GridBytes());
        ProgramFreshState();
        Load(szPath);
        EXPECT_TRUE(GridEquals(amap, amapSaved));
        EXPECT_TRUE(MessageBoxesShown().empty());
    }
}

// A name longer than any the system takes is told, not taken for a cancel; nothing is written.
TEST_F(MapFile, NameTooLongForTheSystemIsTold)
{
    amap[5][5] = MAP{3, 9};
    MAP amapBefore[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapBefore, amap, sizeof amap);
    // The file name alone is longer than a whole path may be. In the text expected below, 137
    // letters and the three dots make up the 140 bytes of the tail, so the dots already end the
    // name that the message shortens.
    const std::string szPath = PathOf(std::string(CCHMAXPATH + 100, 'n').c_str());
    // The dialog's record holds the start of the name; the message shows its start and its end.
    const std::string szShown = szPath.substr(0, 60) + "\u2026" + std::string(137, 'n') + "...";
    Save(szPath);
    ExpectOneMessage("Cannot save the map to " + szShown + ": the name is too long.");
    pm::headless::Reset();
    Load(szPath);
    ExpectOneMessage("Cannot load the map from " + szShown +
                     ": the file cannot be opened because the name is too long.");
    EXPECT_TRUE(GridEquals(amap, amapBefore));
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// A message shows a long path by its first 60 and last 140 bytes, cut between whole characters,
// and a path of up to 200 bytes whole.
TEST_F(MapFile, LongPathIsShownByItsStartAndItsEnd)
{
    const std::string szFolder = PathOf("");
    // The paddings below subtract this size from 59 and 60 in unsigned arithmetic; a longer
    // directory name would wrap round to a huge count.
    ASSERT_LT(szFolder.size(), 50u);
    const std::string szE = "\xC3\xA9"; // two bytes
    struct Case {
        const char* pszWhat;
        std::string szPath;
        std::string szShown;
    };
    // Padded with single bytes to exactly cb bytes.
    auto szPadded = [&szFolder](std::size_t cb, const std::string& szTail) {
        return szFolder + std::string(cb - szFolder.size() - szTail.size(), 'm') + szTail;
    };
    const std::string sz200 = szPadded(200, "x.map");
    // One byte over the limit: 60 bytes of head and 140 of tail leave out just the byte at index
    // 60, which is why the expected tail starts at 61.
    const std::string sz201 = szPadded(201, "x.map");
    // Puts the two-byte character at bytes 59 and 60. A head of 60 bytes would cut it in half, so
    // the head ends at 59 and the character is dropped.
    std::string szSplitHead = szFolder + std::string(59 - szFolder.size(), 'm') + szE;
    szSplitHead += std::string(201 - szSplitHead.size(), 'n');
    // Here the character takes bytes 60 and 61. The last 140 bytes would begin with its second
    // half, so the tail shrinks to the 139 letters after it.
    const std::string szSplitTail = szPadded(60, "") + szE + std::string(139, 't');
    ASSERT_EQ(sz200.size(), 200u);
    ASSERT_EQ(szSplitHead.size(), 201u);
    ASSERT_EQ(szSplitTail.size(), 201u);
    const Case acase[] = {
        {"200 bytes", sz200, sz200},
        {"201 bytes", sz201, sz201.substr(0, 60) + "\u2026" + sz201.substr(61)},
        {"a character across the head's end", szSplitHead,
         szSplitHead.substr(0, 59) + "\u2026" + szSplitHead.substr(61)},
        {"a character across the tail's start", szSplitTail,
         szSplitTail.substr(0, 60) + "\u2026" + std::string(139, 't')},
    };
    for (const Case& cs : acase) {
        SCOPED_TRACE(cs.pszWhat);
        pm::headless::Reset();
        // None of these paths exists, so the load fails at the open and its message shows the
        // path.
        Load(cs.szPath);
        ExpectOneMessage("Cannot load the map from " + cs.szShown +
                         ": the file cannot be opened because there is no such file.");
    }
}

// A map another program has open cannot be loaded or saved, and says so.
TEST_F(MapFile, FileInUseIsTold)
{
    WriteFile(PathOf("busy.map"), std::vector<BYTE>(MAP_FILE_SIZE, 0));
    HFILE hf = NULLHANDLE;
    ULONG ulAction = 0;
    // Holds the file open with all sharing denied, so the program's own opens are refused although
    // they come from the same process. The handle stays open until both the load and the save have
    // been tried.
    ASSERT_EQ(DosOpen(PathOf("busy.map").c_str(), &hf, &ulAction, 0, FILE_NORMAL,
                      OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE,
                      nullptr),
              NO_ERROR);
    Load(PathOf("busy.map"));
    ExpectOneMessage("Cannot load the map from " + PathOf("busy.map") +
                     ": the file cannot be opened because another program is using it.");
    pm::headless::Reset();
    Save(PathOf("busy.map"));
    ExpectOneMessage("Cannot save the map to " + PathOf("busy.map") +
                     ": another program is using it.");
    EXPECT_EQ(DosClose(hf), NO_ERROR);
}

// A save that cannot be completed is told and leaves the file that was there byte for byte,
// with its permissions; a new file that cannot be completed leaves nothing. The map's bytes
// reach the system when the file is closed, so that is where a full disk shows; a failed
// directory sync after the new file was put in place puts the old one back.
TEST_F(MapFile, FailedSavesKeepTheOldFile)
{
    // The fixture's grid is all zero, so these bytes cannot be mistaken for what the save would
    // have written.
    const std::vector<BYTE> abOld(MAP_FILE_SIZE, 0x01);
    // Mode 0640, set explicitly so that the check covers permissions the test chose and not just
    // those a new file happens to get.
    const std::filesystem::perms permsOld = std::filesystem::perms::owner_read |
                                            std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read;
    struct Case {
        const char* pszName;
        FileStep step;
        int iError;
        const char* pszWhy;
    };
    // Each step has to run both when a file is replaced and when a new one is created, as the
    // check of TakeFault below fails otherwise. A full disk at CreateTemp is told, unlike a
    // refused permission, which leads to writing in place.
    const Case acase[] = {
        {"old file cannot be opened", FileStep::Open, EACCES,
         "you do not have permission to use it"},
        {"no room for the new file", FileStep::CreateTemp, ENOSPC, "the disk is full"},
        {"disk full", FileStep::Flush, ENOSPC, "the disk is full"},
        {"write fails", FileStep::Flush, EIO, "the device reported a write error"},
        {"not made durable", FileStep::Fsync, EIO, "the device reported a write error"},
        {"not named", FileStep::Link, EIO, "the device reported a write error"},
        {"not put in place", FileStep::Rename, EIO, "the device reported a write error"},
        {"directory not made durable", FileStep::DirFsync, EIO,
         "the device reported a write error"},
    };
    for (bool fReplacing : {true, false}) {
        for (const Case& cs : acase) {
            SCOPED_TRACE(std::string(cs.pszName) + (fReplacing ? ", replacing" : ", creating"));
            pm::headless::Reset();
            // The old file may be missing here, on the first round or after a creating one; remove
            // then reports false without an error.
            std::filesystem::remove(PathOf("old.map"));
            if (fReplacing) {
                WriteFile(PathOf("old.map"), abOld);
                std::filesystem::permissions(PathOf("old.map"), permsOld);
            }
            pm::dos::FailNext(cs.step, cs.iError);
            Save(PathOf("old.map"));
            EXPECT_EQ(pm::dos::TakeFault(cs.step), 0) << "the step never ran";
            ExpectOneMessage("Cannot save the map to " + PathOf("old.map") + ": " + cs.pszWhy +
                             ".");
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

// A save written in place that was cut short left a record of the map before it in the user's
// own folder; the next load puts that map back without a word. Where it cannot, the load takes
// the file as it is and says where the map before is kept; where another user's save was cut
// short, it says the map may hold parts of two.
TEST_F(MapFile, SaveCutShortIsPutBackOrToldWhereTheOldMapIs)
{
    const std::string szPath = PathOf("torn.map");
    const std::string szState = PathOf("state");
    ASSERT_EQ(mkdir(szState.c_str(), 0700), 0);
    ASSERT_EQ(setenv("XDG_STATE_HOME", szState.c_str(), 1), 0); // NOLINT(concurrency-mt-unsafe)
    std::vector<BYTE> abOld(MAP_FILE_SIZE, 0);
    abOld[8] = 4;
    // Water in every record.
    std::vector<BYTE> abNew(MAP_FILE_SIZE, 0);
    for (std::size_t ib = 0; ib < abNew.size(); ib += 8) {
        abNew[ib] = 2;
    }
    // A save killed just before it writes over the map, which the kill left a quarter written.
    auto fnKillASave = [&] {
        WriteFile(szPath, abOld);
        std::filesystem::remove(PathOf("second"));
        std::filesystem::create_hard_link(szPath, PathOf("second"));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HFILE hf = NULLHANDLE;
            ULONG ul = 0;
            DosOpen(szPath.c_str(), &hf, &ul, MAP_FILE_SIZE, FILE_NORMAL,
                    OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr);
            DosWrite(hf, abNew.data(), MAP_FILE_SIZE, &ul);
            pm::dos::KillAt(FileStep::Flush);
            DosClose(hf);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::vector<BYTE> abTorn = abOld;
        std::copy_n(abNew.begin(), MAP_FILE_SIZE / 4, abTorn.begin());
        WriteFile(szPath, abTorn);
    };

    fnKillASave();
    pm::dos::FailNext(FileStep::PutBack, EACCES);
    Load(szPath);
    const std::vector<pm::MessageBoxRequest> amb = MessageBoxesShown();
    ASSERT_EQ(amb.size(), 1u);
    const std::string szTold = "An earlier save of " + szPath +
                               " was cut short, and the file has changed since or cannot be "
                               "written, so the map it held before was not put back. That map is "
                               "kept in " +
                               szState + "/zandrel/saves/torn.map.";
    EXPECT_EQ(amb[0].text.substr(0, szTold.size()), szTold);
    EXPECT_TRUE(amb[0].text.ends_with(".map.")) << amb[0].text;
    EXPECT_EQ(amap[0][0].iTerrain, 2) << "the map as the disk holds it is loaded";

    pm::headless::Reset();
    fnKillASave();
    Load(PathOf("second"));
    EXPECT_TRUE(MessageBoxesShown().empty());
    EXPECT_EQ(amap[0][1].iTerrain, 4);
    EXPECT_EQ(ReadFile(szPath), abOld);

    pm::headless::Reset();
    ASSERT_EQ(setxattr(szPath.c_str(), "user.zandrel.saving", "4242:00", 7, 0), 0);
    Load(szPath);
    ExpectOneMessage("Another user's save of " + szPath +
                     " was cut short: the map loaded may hold parts of two maps.");
    unsetenv("XDG_STATE_HOME"); // NOLINT(concurrency-mt-unsafe)
}

// A map on which another program holds a record lock cannot be saved, and says so.
TEST_F(MapFile, FileLockedByAnotherProgramIsTold)
{
    const std::string szPath = PathOf("locked.map");
    WriteFile(szPath, std::vector<BYTE>(MAP_FILE_SIZE, 0));
    Watchdog watchdog;
    HoldingChild other([&] {
        const int fd = open(szPath.c_str(), O_RDWR | O_CLOEXEC);
        return lockf(fd, F_LOCK, 0) == 0;
    });
    EXPECT_TRUE(other.Held()) << "the other program could not lock";
    amap[1][1].iTerrain = 2;
    Save(szPath);
    ExpectOneMessage("Cannot save the map to " + szPath + ": another program is using it.");
    EXPECT_EQ(ReadFile(szPath), std::vector<BYTE>(MAP_FILE_SIZE, 0));
    EXPECT_TRUE(other.LetGo());
}

// Where no new file can be made beside the map, the map is written over in place.
TEST_F(MapFile, SaveWhereNoNewFileCanBeMadeWritesInPlace)
{
    WriteFile(PathOf("old.map"), std::vector<BYTE>(MAP_FILE_SIZE, 0x01));
    amap[1][1].iTerrain = 2;
    // The same fault that makes saving a new file fail in FailuresSayWhy; here the file already
    // exists, so the save can fall back on it and shows no message.
    pm::dos::FailNext(FileStep::CreateTemp, EACCES);
    Save(PathOf("old.map"));
    EXPECT_EQ(pm::dos::TakeFault(FileStep::CreateTemp), 0) << "the step never ran";
    EXPECT_TRUE(MessageBoxesShown().empty());
    EXPECT_EQ(ReadFile(PathOf("old.map")), GridBytes());
}

TEST_F(MapFile, SaveIntoAMissingDirectoryIsTold)
{
    Save(PathOf("nowhere/battle.map"));
    ExpectOneMessage("Cannot save the map to " + PathOf("nowhere/battle.map") +
                     ": there is no such folder.");
    // The save does not create the folder that is missing from the path.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));
}

TEST_F(MapFile, CancelSaysNothing)
{
    amap[5][5] = MAP{3, 9};
    MAP amapBefore[MAP_COLUMNS][MAP_HALFROWS];
    std::memcpy(amapBefore, amap, sizeof amap);
    QueueFileDialogCancel();
    LoadMap(hwndFrame);
    // A dialog that fails to run is treated like a cancel: no message, no change to the grid and
    // no file.
    QueueFileDialogFailure();
    LoadMap(hwndFrame);
    QueueFileDialogCancel();
    SaveMap(hwndFrame);
    QueueFileDialogFailure();
    SaveMap(hwndFrame);
    EXPECT_TRUE(GridEquals(amap, amapBefore));
    EXPECT_TRUE(MessageBoxesShown().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

} // namespace
