// The event storm: the whole program runs on the headless host while its idle handler feeds it
// a long seeded random sequence of the person's input, and after every event the program's state
// is checked against a small model of what that input must have done.
#include "shell_harness.h"

#include "dialog.h"
#include "dosfaults.h"
#include "dosthread.h"
#include "files.h"
#include "hexes.h"
#include "pixels.h"
#include "raster.h"
#include "target.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Idle calls after the close before the run counts as hung.
constexpr int kIdleLimitAfterClose = 1000;
// Heavy Building's picture has two dark blue pixels in the gap beside its hexagon, at (4, 3) and
// (4, 4) of the cell's box; painting the cell over leaves them until the next full repaint.
constexpr LONG kHeavyBuilding = 9;
constexpr std::uint32_t kStrayColor = 0x000080;

// Random numbers from std::mt19937's raw 32-bit output, whose sequence the standard fixes; the
// ranges are taken by remainder, so every machine plays the same storm.
class Dice {
  public:
    explicit Dice(std::uint32_t seed) : gen_(seed) {}

    std::uint32_t Raw() { return static_cast<std::uint32_t>(gen_()); }
    // Returns a number in 0..n-1; n must be at least 1.
    std::uint32_t Below(std::uint32_t n) { return Raw() % n; }
    // Returns a number in lo..hi.
    LONG Between(LONG lo, LONG hi)
    {
        return lo + static_cast<LONG>(Below(static_cast<std::uint32_t>(hi - lo + 1)));
    }

  private:
    std::mt19937 gen_;
};

enum class Kind { Press, Move, Release, MenuItem, Command, Paint, Load, Save, About };
constexpr std::size_t kKinds = 9;

const char* KindName(Kind kind)
{
    static const char* const apsz[kKinds] = {"press", "move", "release", "menu item", "command",
                                             "paint", "load", "save",    "about"};
    return apsz[static_cast<int>(kind)];
}

// How often each kind of event comes, out of the sum of the weights.
struct Weight {
    Kind kind;
    std::uint32_t weight;
};
constexpr Weight kWeights[] = {
    {Kind::Move, 600},    {Kind::Press, 90},   {Kind::Release, 90},
    {Kind::MenuItem, 80}, {Kind::Command, 40}, {Kind::Paint, 20},
    {Kind::Load, 15},     {Kind::Save, 3},     {Kind::About, 3},
};

// The menu's own ids: items, submenus, and Save, disabled while the map has no file. Quit, which
// would end the storm, is left out.
constexpr USHORT kMenuIds[] = {
    IDM_MENU_FILE, IDM_LOAD,      IDM_SAVE,      IDM_SAVEAS,       IDM_ABOUT,     IDM_MENU_MODE,
    IDM_MOVE,      IDM_TARGET,    IDM_EDIT,      IDM_MENU_TERRAIN, IdmTerrain(0), IdmTerrain(1),
    IdmTerrain(2), IdmTerrain(3), IdmTerrain(4), IdmTerrain(5),    IdmTerrain(6), IdmTerrain(7),
    IdmTerrain(8), IdmTerrain(9), IdmTerrain(10)};
// The items whose choice changes a mode or a terrain.
constexpr USHORT kStateItems[] = {IDM_MOVE,      IDM_TARGET,    IDM_EDIT,      IdmTerrain(0),
                                  IdmTerrain(1), IdmTerrain(2), IdmTerrain(3), IdmTerrain(4),
                                  IdmTerrain(5), IdmTerrain(6), IdmTerrain(7), IdmTerrain(8),
                                  IdmTerrain(9), IdmTerrain(10)};

using Grid = std::array<std::array<MAP, MAP_HALFROWS>, MAP_COLUMNS>;
using Bytes = std::vector<BYTE>;

// The grid's record of cell (c, r), which lies on the map.
MAP& Cell(Grid& grid, LONG c, LONG r)
{
    return grid[ToIndex(c)][ToIndex(r)];
}
const MAP& Cell(const Grid& grid, LONG c, LONG r)
{
    return grid[ToIndex(c)][ToIndex(r)];
}

bool IsCell(HEXINDEX hi)
{
    return hi.c >= 0 && hi.c < MAP_COLUMNS && hi.r >= 0 && hi.r < MAP_HALFROWS &&
           (hi.c - hi.r) % 2 == 0;
}

void PutLong(Bytes& ab, std::size_t offset, std::uint32_t ul)
{
    for (std::size_t i = 0; i < 4; i++) {
        ab[offset + i] = static_cast<BYTE>(ul >> (8 * i));
    }
}

LONG GetLong(const Bytes& ab, std::size_t offset)
{
    std::uint32_t ul = 0;
    for (std::size_t i = 0; i < 4; i++) {
        ul |= static_cast<std::uint32_t>(ab[offset + i]) << (8 * i);
    }
    return static_cast<LONG>(ul);
}

std::size_t RecordOffset(LONG c, LONG r)
{
    return static_cast<std::size_t>(c * MAP_HALFROWS + r) * 8;
}

// The map file of a grid: little-endian records, column after column.
Bytes BytesOfGrid(const Grid& grid)
{
    Bytes ab(MAP_FILE_SIZE);
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            PutLong(ab, RecordOffset(c, r), static_cast<std::uint32_t>(Cell(grid, c, r).iTerrain));
            PutLong(ab, RecordOffset(c, r) + 4,
                    static_cast<std::uint32_t>(Cell(grid, c, r).iHeight));
        }
    }
    return ab;
}

Grid GridOfBytes(const Bytes& ab)
{
    Grid grid{};
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            Cell(grid, c, r) =
                MAP{GetLong(ab, RecordOffset(c, r)), GetLong(ab, RecordOffset(c, r) + 4)};
        }
    }
    return grid;
}

// A valid map with every field random: cells hold terrains 0..10, everything else any value.
Bytes RandomMap(Dice& dice)
{
    Grid grid{};
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            const LONG iTerrain = IsCell({c, r}) ? static_cast<LONG>(dice.Below(TERRAIN_COUNT))
                                                 : static_cast<LONG>(dice.Raw());
            Cell(grid, c, r) = MAP{iTerrain, static_cast<LONG>(dice.Raw())};
        }
    }
    return BytesOfGrid(grid);
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream is(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& ab)
{
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    os.write(reinterpret_cast<const char*>(ab.data()), static_cast<std::streamsize>(ab.size()));
}

// What loading a file must do.
enum class Outcome { Map, NotAMap, CannotOpen };

struct MapFileEntry {
    std::string name;
    Outcome outcome;
    Bytes ab; // the map, for Outcome::Map
};

// The pixels of cell hi's outline, as indexes into a client snapshot.
std::vector<std::size_t> OutlinePixels(HEXINDEX hi)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(CLIENT_WIDTH * CLIENT_HEIGHT), 0);
    const pm::raster::Canvas canvas{pixels.data(), CLIENT_WIDTH, CLIENT_HEIGHT};
    const POINTL ptlBase{23 * hi.c + 7, 13 * hi.r};
    const POINTL aptlOffset[6] = {{14, 0}, {21, 12}, {14, 24}, {0, 24}, {-7, 12}, {0, 0}};
    POINTL ptlFrom = ptlBase;
    for (const POINTL& ptlOffset : aptlOffset) {
        const POINTL ptlTo{ptlBase.x + ptlOffset.x, ptlBase.y + ptlOffset.y};
        pm::raster::DrawSegment(canvas, {ptlFrom, ptlTo}, 1, pm::raster::Mix::Overpaint, false,
                                false);
        ptlFrom = ptlTo;
    }
    std::vector<std::size_t> aIndex;
    for (std::size_t i = 0; i < pixels.size(); i++) {
        if (pixels[i] != 0) {
            aIndex.push_back(i);
        }
    }
    return aIndex;
}

// What the person's input must have done so far.
struct Model {
    LONG iMode = IDM_TARGET;
    LONG iTerrain = 0;
    HEXINDEX hiUnit{0, 0};
    LONG iFacing = 2;
    bool fActive = false;
    HEXINDEX hiOrigin{0, 0};
    HEXINDEX hiFar{0, 0};
    // Range, angle and visibility as the Targetting box must show them.
    std::string szRange;
    std::string szAngle;
    std::string szVisibility;
    bool fVisibilityDue = false; // a move set the far end; the visibility is read at the check
    Grid grid{};
    std::size_t cFileDialogs = 0;
    std::size_t cMessages = 0;
    std::string szLastMessage;
    bool fAboutOpen = false;
    // A stroke of painting in Edit mode, from a press to the release: where the pointer was last,
    // and the cells it painted, each once.
    bool fStroke = false;
    POINTL ptlStroke{0, 0};
    std::set<std::pair<LONG, LONG>> setStroke;
    bool fButtonHeld = false; // from a press to a release
    bool fEdited = false;     // cells painted over with another terrain since the last load or save
    std::string szFile;       // the map's file, where Save writes it; empty for a new map
    // Cells painted over since the last full repaint that still show Heavy Building's stray
    // pixels, which a fresh paint would not show.
    std::set<std::pair<LONG, LONG>> setStray;
};

class Storm {
  public:
    Storm(std::uint32_t seed, long cEvents, std::filesystem::path dir, int cThreadsBefore)
        : seed_(seed), cEvents_(cEvents), dice_(seed), dir_(std::move(dir)),
          cThreadsBefore_(cThreadsBefore)
    {
        for (const Weight& w : kWeights) {
            weightSum_ += w.weight;
        }
        MakeFiles();
    }

    // One wait of the program for input: check what the last event did, then play the next one
    // (or a step of a check), or close the frame once the storm is over, inside a targeting
    // operation, or has failed.
    void Idle()
    {
        SCOPED_TRACE(testing::Message() << "event " << index_ << " of the storm with seed " << seed_
                                        << ": " << szEvent_);
        if (fClosing_) {
            if (++cIdleAfterClose_ > kIdleLimitAfterClose) {
                std::fputs("the program did not end after its frame was closed\n", stderr);
                std::abort();
            }
            return;
        }
        CheckState();
        if (!testing::Test::HasFailure()) {
            if (NextStepOfACheck()) {
                return;
            }
            if (index_ < cEvents_) {
                PlayEvent();
                return;
            }
            if (PlayClosingDrag()) {
                return;
            }
        }
        fClosing_ = true;
        if (model_.fEdited) {
            pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::No);
        }
        EXPECT_TRUE(pm::headless::RequestClose(hwndFrame));
    }

    // Checks that every kind of event and check came up, so that the storm cannot pass by doing
    // nothing.
    void ExpectEverythingPlayed() const
    {
        for (std::size_t i = 0; i < kKinds; i++) {
            EXPECT_GT(acKind_[i], 0) << KindName(static_cast<Kind>(i));
        }
        EXPECT_EQ(acLoad_.size(), 3u) << "loads of every outcome";
        EXPECT_GT(cCancels_, 0);
        EXPECT_GT(cReleaseChecks_, 0);
        EXPECT_GT(cFarMoves_, 0);
    }

    // Every file in the directory is one that the storm made or saved: no temporary file is left.
    void ExpectOnlyKnownFiles() const
    {
        std::set<std::string> setKnown;
        for (const MapFileEntry& entry : aFile_) {
            if (entry.outcome != Outcome::CannotOpen || entry.name == "folder") {
                setKnown.insert(entry.name);
            }
        }
        std::set<std::string> setFound;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            setFound.insert(entry.path().filename().string());
        }
        EXPECT_EQ(setFound, setKnown);
    }

  private:
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // The files that loads choose from: maps, files that are no maps, names that cannot be
    // opened, and the files that saves write (missing until the first save).
    void MakeFiles()
    {
        for (int i = 0; i < 3; i++) {
            aFile_.push_back(
                {"good-" + std::to_string(i) + ".map", Outcome::Map, RandomMap(dice_)});
        }
        const std::size_t acbShort[] = {0, 8, MAP_FILE_SIZE - 8, MAP_FILE_SIZE - 1,
                                        dice_.Below(MAP_FILE_SIZE)};
        for (std::size_t cb : acbShort) {
            Bytes ab = RandomMap(dice_);
            ab.resize(cb);
            aFile_.push_back({"short-" + std::to_string(cb) + ".map", Outcome::NotAMap, ab});
        }
        for (std::size_t cb : {MAP_FILE_SIZE + 1, 2 * MAP_FILE_SIZE}) {
            Bytes ab = RandomMap(dice_);
            ab.resize(cb, 0);
            aFile_.push_back({"long-" + std::to_string(cb) + ".map", Outcome::NotAMap, ab});
        }
        const std::uint32_t aulBad[] = {11, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 256};
        for (std::uint32_t ulBad : aulBad) {
            Bytes ab = RandomMap(dice_);
            const LONG c = static_cast<LONG>(dice_.Below(MAP_COLUMNS));
            // 15 cells in an even column from half-row 0, 14 in an odd one from half-row 1.
            const LONG r = c % 2 + 2 * static_cast<LONG>(dice_.Below(c % 2 == 0 ? 15 : 14));
            PutLong(ab, RecordOffset(c, r), ulBad);
            aFile_.push_back({"range-" + std::to_string(ulBad) + ".map", Outcome::NotAMap, ab});
        }
        for (MapFileEntry& entry : aFile_) {
            WriteFile(dir_ / entry.name, entry.ab);
        }
        std::filesystem::create_directory(dir_ / "folder");
        aFile_.push_back({"folder", Outcome::CannotOpen, {}});
        aFile_.push_back({"missing.map", Outcome::CannotOpen, {}});
        aFile_.push_back({"nowhere/missing.map", Outcome::CannotOpen, {}});
        firstSaved_ = aFile_.size();
        for (int i = 0; i < 3; i++) {
            aFile_.push_back({"saved-" + std::to_string(i) + ".map", Outcome::CannotOpen, {}});
        }
    }

    Kind DrawKind()
    {
        std::uint32_t u = dice_.Below(weightSum_);
        for (const Weight& w : kWeights) {
            if (u < w.weight) {
                return w.kind;
            }
            u -= w.weight;
        }
        return Kind::Move;
    }

    // Client coordinates anywhere: mostly inside, some just outside, some at the extremes of a
    // 16-bit word and some anywhere in it.
    POINTL DrawPoint()
    {
        static const LONG alEdge[] = {0,   -1,  1,   482,   483,   489,    490,   377,
                                      378, 389, 390, 32767, 32768, -32768, 65535, 65536};
        const std::uint32_t u = dice_.Below(100);
        if (u < 70) {
            return POINTL{dice_.Between(0, CLIENT_WIDTH - 1), dice_.Between(0, CLIENT_HEIGHT - 1)};
        }
        if (u < 85) {
            return POINTL{dice_.Between(-40, CLIENT_WIDTH + 40),
                          dice_.Between(-40, CLIENT_HEIGHT + 40)};
        }
        if (u < 95) {
            return POINTL{alEdge[dice_.Below(std::size(alEdge))],
                          alEdge[dice_.Below(std::size(alEdge))]};
        }
        return POINTL{dice_.Between(0, 65535), dice_.Between(0, 65535)};
    }

    // A point near the middle of the unit's cell or of one of its neighbours, where presses
    // turn and step the unit and paint under it.
    POINTL DrawPointNearUnit()
    {
        const std::uint32_t uSide = dice_.Below(7);
        const HEXINDEX hi =
            uSide == 6 ? model_.hiUnit : HexFromSide(model_.hiUnit, static_cast<LONG>(uSide));
        const POINTL ptl = shell::Midpoint(hi);
        return POINTL{ptl.x + dice_.Between(-4, 4), ptl.y + dice_.Between(-4, 4)};
    }

    // The cell the program finds under a point whose coordinates travel as 16-bit words.
    // The point as the program reads it: two unsigned 16-bit coordinates.
    static POINTL Read(POINTL ptl) { return POINTL{ptl.x & 0xFFFF, ptl.y & 0xFFFF}; }

    static bool CellUnder(POINTL ptl, HEXINDEX* phi) { return HexLocate(Read(ptl), phi) != FALSE; }

    void PlayEvent()
    {
        const Kind kind = DrawKind();
        acKind_[static_cast<std::size_t>(kind)]++;
        index_++;
        SCOPED_TRACE(testing::Message()
                     << "playing event " << index_ << " of the storm with seed " << seed_);
        fMenuDue_ = kind == Kind::MenuItem || kind == Kind::Command || kind == Kind::About;
        fFilesDue_ = kind == Kind::Load || kind == Kind::Save;
        std::ostringstream os;
        os << KindName(kind);
        switch (kind) {
        case Kind::Press:
        case Kind::Move:
        case Kind::Release: {
            const POINTL ptl =
                kind == Kind::Press && dice_.Below(4) == 0 ? DrawPointNearUnit() : DrawPoint();
            os << " at " << ptl;
            PlayMouse(kind, ptl);
            break;
        }
        case Kind::MenuItem: {
            // Target mode half the time, so that most of the storm drags the line of sight.
            const USHORT id =
                dice_.Below(2) == 0 ? IDM_TARGET : kStateItems[dice_.Below(std::size(kStateItems))];
            os << " " << id;
            EXPECT_TRUE(pm::headless::ChooseMenuItem(hwndFrame, id)) << id;
            ModelCommand(id);
            break;
        }
        case Kind::Command: {
            USHORT id = dice_.Below(2) == 0 ? kMenuIds[dice_.Below(std::size(kMenuIds))]
                                            : static_cast<USHORT>(dice_.Below(65536));
            // Quitting, and the history, the zoom and the picture, which the model leaves out:
            // an id of no action in their place.
            if (id == IDM_QUIT || id == IDM_UNDO || id == IDM_REDO || id == IDM_EXPORT ||
                id == IDM_ZOOMIN || id == IDM_ZOOMOUT || id == IDM_ACTUALSIZE) {
                id = IDM_TERRAINS_LOW;
            }
            // As the person would: a real item is chosen, anything else only comes as a message.
            if (pm::headless::ChooseMenuItem(hwndFrame, id)) {
                os << " " << id << " chosen";
            } else {
                os << " " << id << " posted";
                EXPECT_TRUE(WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(id),
                                       MPFROM2SHORT(CMDSRC_MENU, FALSE)));
            }
            ModelCommand(id);
            break;
        }
        case Kind::Paint:
            shell::InvalidateClient();
            ModelRepaint();
            break;
        case Kind::Load:
            model_.fStroke = false;
            PlayLoad(os);
            break;
        case Kind::Save:
            model_.fStroke = false;
            PlaySave(os);
            break;
        case Kind::About:
            EXPECT_TRUE(pm::headless::ChooseMenuItem(hwndFrame, IDM_ABOUT));
            ModelCommand(IDM_ABOUT);
            break;
        }
        szEvent_ = os.str();
    }

    // Brings the storm into a targeting operation with its line drawn, so that the close has a
    // running highlight thread to stop. Plays one event towards that and returns true, or returns
    // false once it is so.
    bool PlayClosingDrag()
    {
        if (model_.fActive && model_.hiFar != model_.hiOrigin) {
            return false;
        }
        index_++;
        std::ostringstream os;
        if (!model_.fActive && model_.iMode != IDM_TARGET) {
            os << "menu item " << IDM_TARGET;
            EXPECT_TRUE(pm::headless::ChooseMenuItem(hwndFrame, IDM_TARGET));
            ModelCommand(IDM_TARGET);
            fMenuDue_ = true;
        } else if (!model_.fActive) {
            const POINTL ptl = shell::Midpoint(model_.hiUnit);
            os << "press at " << ptl;
            PlayMouse(Kind::Press, ptl);
        } else {
            const HEXINDEX hiFar =
                model_.hiOrigin == HEXINDEX{10, 14} ? HEXINDEX{0, 0} : HEXINDEX{10, 14};
            const POINTL ptl = shell::Midpoint(hiFar);
            os << "move at " << ptl;
            PlayMouse(Kind::Move, ptl);
        }
        os << " before the close";
        szEvent_ = os.str();
        return true;
    }

    void PlayMouse(Kind kind, POINTL ptl)
    {
        HEXINDEX hi{};
        const bool fCell = CellUnder(ptl, &hi);
        if (kind == Kind::Press) {
            EXPECT_TRUE(pm::headless::Press(hwndClient, ptl.x, ptl.y));
            model_.fButtonHeld = true;
            if (!model_.fActive) {
                // A press ends a stroke whose release the client never saw; in Edit mode it
                // starts one, on a cell or off the cells.
                model_.fStroke = model_.iMode == IDM_EDIT;
                model_.ptlStroke = Read(ptl);
                model_.setStroke.clear();
                if (fCell) {
                    ModelPress(hi);
                }
            }
        } else if (kind == Kind::Move) {
            EXPECT_TRUE(pm::headless::Move(hwndClient, ptl.x, ptl.y));
            if (model_.fActive && fCell && hi != model_.hiFar) {
                ModelFarEnd(hi);
            } else if (!model_.fActive && model_.fStroke) {
                ModelDrag(Read(ptl));
            }
        } else {
            EXPECT_TRUE(pm::headless::Release(hwndClient, ptl.x, ptl.y));
            model_.fButtonHeld = false;
            model_.fStroke = false;
            if (model_.fActive) {
                model_.fActive = false;
                fReleaseCheckDue_ = true;
            }
        }
    }

    // A move with the button held paints each cell under the pixels from the stroke's last
    // position to ptl that the stroke has not painted, the longer distance in steps of one
    // pixel and the shorter rounded half away from zero; one with the button up ends it.
    void ModelDrag(POINTL ptl)
    {
        if (!model_.fButtonHeld) {
            model_.fStroke = false;
            return;
        }
        const POINTL ptlFrom = model_.ptlStroke;
        const LONG dx = ptl.x - ptlFrom.x;
        const LONG dy = ptl.y - ptlFrom.y;
        const LONG n = std::max(std::abs(dx), std::abs(dy));
        for (LONG i = 1; i <= n; i++) {
            const POINTL ptlAt = {ptlFrom.x + static_cast<LONG>(std::lround(1.0 * dx * i / n)),
                                  ptlFrom.y + static_cast<LONG>(std::lround(1.0 * dy * i / n))};
            HEXINDEX hi{};
            if (CellUnder(ptlAt, &hi) && !model_.setStroke.contains({hi.c, hi.r})) {
                ModelPress(hi);
            }
        }
        model_.ptlStroke = ptl;
    }

    void ModelPress(HEXINDEX hi)
    {
        switch (model_.iMode) {
        case IDM_MOVE:
            // A neighbour is turned to, or stepped onto when the unit faces it already.
            for (LONG iSide = 0; iSide < 6; iSide++) {
                if (HexFromSide(model_.hiUnit, iSide) == hi) {
                    if (iSide == model_.iFacing) {
                        model_.hiUnit = hi;
                    } else {
                        model_.iFacing = iSide;
                    }
                    return;
                }
            }
            break;
        case IDM_TARGET:
            model_.fActive = true;
            model_.hiOrigin = model_.hiUnit;
            model_.hiFar = model_.hiUnit;
            break;
        case IDM_EDIT: {
            model_.setStroke.insert({hi.c, hi.r});
            const LONG iOld = Cell(model_.grid, hi.c, hi.r).iTerrain;
            Cell(model_.grid, hi.c, hi.r).iTerrain = model_.iTerrain;
            model_.fEdited = model_.fEdited || iOld != model_.iTerrain;
            if (model_.iTerrain == kHeavyBuilding) {
                model_.setStray.erase({hi.c, hi.r});
            } else if (iOld == kHeavyBuilding) {
                model_.setStray.insert({hi.c, hi.r});
            }
            break;
        }
        default:
            break;
        }
    }

    // The far end moves onto another cell: the readouts must show this line.
    void ModelFarEnd(HEXINDEX hi)
    {
        model_.hiFar = hi;
        cFarMoves_++;
        const LONG dc = std::abs(hi.c - model_.hiOrigin.c);
        const LONG dr = std::abs(hi.r - model_.hiOrigin.r);
        model_.szRange = std::to_string(dr > dc ? dc + (dr - dc) / 2 : dc);
        const POINTL ptlFrom = shell::Midpoint(model_.hiOrigin);
        const POINTL ptlTo = shell::Midpoint(hi);
        const double dDegrees = std::atan2(static_cast<double>(ptlTo.y - ptlFrom.y),
                                           static_cast<double>(ptlTo.x - ptlFrom.x)) *
                                180.0 / 3.141592653589793;
        model_.szAngle = std::to_string(static_cast<LONG>(dDegrees));
        model_.fVisibilityDue = true;
    }

    // A repaint of the whole client ends any operation and wipes everything but the map.
    void ModelRepaint()
    {
        model_.fActive = false;
        model_.setStray.clear();
    }

    void ModelCommand(USHORT id)
    {
        // Every command ends the stroke of painting first.
        model_.fStroke = false;
        if (id >= IDM_TERRAINS_LOW && id <= IDM_TERRAINS_HIGH) {
            if (id >= IDM_CLEAR_GROUND && id < IdmTerrain(TERRAIN_COUNT)) {
                model_.iTerrain = id - IDM_CLEAR_GROUND;
            }
            return;
        }
        switch (id) {
        case IDM_LOAD:
            // Nothing is queued for a load that comes this way: with edits, the question gets its
            // default answer, Save, which writes the map's file, or for a new map shows a dialog
            // that is cancelled, and then nothing is loaded; the load's dialog is cancelled.
            fFilesDue_ = true;
            if (model_.fEdited) {
                ModelLoadQuestion();
                if (model_.szFile.empty()) {
                    model_.cFileDialogs++;
                    break;
                }
                ModelSaveToFile();
            }
            model_.cFileDialogs++;
            ModelRepaint();
            break;
        case IDM_SAVE:
            fFilesDue_ = true;
            if (model_.szFile.empty()) {
                model_.cFileDialogs++;
            } else {
                ModelSaveToFile();
            }
            break;
        case IDM_SAVEAS:
            model_.cFileDialogs++;
            fFilesDue_ = true;
            break;
        case IDM_ABOUT:
            model_.fAboutOpen = true;
            break;
        case IDM_MOVE:
        case IDM_TARGET:
        case IDM_EDIT:
            model_.iMode = id;
            break;
        default:
            break;
        }
    }

    // Save writes the map's file, which a load or a save gave it, without a dialog.
    void ModelSaveToFile()
    {
        for (MapFileEntry& entry : aFile_) {
            if (PathOf(entry.name) == model_.szFile) {
                entry.outcome = Outcome::Map;
                entry.ab = BytesOfGrid(model_.grid);
            }
        }
        model_.fEdited = false;
    }

    // The question a load asks when the map has edits.
    void ModelLoadQuestion()
    {
        model_.cMessages++;
        model_.szLastMessage =
            "The map has changes that are not saved. Save them before loading another map?";
    }

    // What the message of a failed load says after the path.
    static std::string LoadFailureWhy(const MapFileEntry& entry)
    {
        if (entry.outcome == Outcome::NotAMap) {
            return "it is not a map file.";
        }
        const char* pszCause = entry.name == "folder"               ? "it is a folder"
                               : entry.name.starts_with("nowhere/") ? "there is no such folder"
                                                                    : "there is no such file";
        return std::string("the file cannot be opened because ") + pszCause + ".";
    }

    void PlayLoad(std::ostringstream& os)
    {
        if (model_.fEdited) {
            os << " discarding the edits";
            pm::headless::QueueMessageBoxAnswer(pm::MessageBoxButton::No);
            ModelLoadQuestion();
        }
        const std::uint32_t u = dice_.Below(static_cast<std::uint32_t>(aFile_.size() + 2));
        if (u == aFile_.size()) {
            os << " cancelled";
            pm::headless::QueueFileDialogCancel();
            cCancels_++;
        } else if (u == aFile_.size() + 1) {
            os << " with no dialog";
            pm::headless::QueueFileDialogFailure();
            cCancels_++;
        } else {
            const MapFileEntry& entry = aFile_[u];
            os << " of " << entry.name;
            pm::headless::QueueFileDialogAnswer(PathOf(entry.name));
            acLoad_[entry.outcome]++;
            if (entry.outcome == Outcome::Map) {
                model_.grid = GridOfBytes(entry.ab);
                model_.fEdited = false;
                model_.szFile = PathOf(entry.name);
            } else {
                model_.cMessages++;
                model_.szLastMessage =
                    "Cannot load the map from " + PathOf(entry.name) + ": " + LoadFailureWhy(entry);
            }
        }
        EXPECT_TRUE(pm::headless::ChooseMenuItem(hwndFrame, IDM_LOAD));
        model_.cFileDialogs++;
        // Whatever the dialog gave, the client is repainted.
        ModelRepaint();
    }

    void PlaySave(std::ostringstream& os)
    {
        if (dice_.Below(10) == 0) {
            os << " cancelled";
            pm::headless::QueueFileDialogCancel();
            cCancels_++;
            savedDue_ = 0;
        } else {
            savedDue_ =
                firstSaved_ + dice_.Below(static_cast<std::uint32_t>(aFile_.size() - firstSaved_));
            MapFileEntry& entry = aFile_[savedDue_];
            os << " as " << entry.name;
            pm::headless::QueueFileDialogAnswer(PathOf(entry.name));
            entry.outcome = Outcome::Map;
            entry.ab = BytesOfGrid(model_.grid);
            model_.fEdited = false;
            model_.szFile = PathOf(entry.name);
        }
        EXPECT_TRUE(pm::headless::ChooseMenuItem(hwndFrame, IDM_SAVEAS));
        model_.cFileDialogs++;
    }

    // Plays the next step of a check that needs the program to run in between: dismissing the
    // About box, and repainting after a release to compare. Returns true when it played one.
    bool NextStepOfACheck()
    {
        if (model_.fAboutOpen) {
            const HWND hwndAbout = pm::headless::ActiveModalDialog();
            EXPECT_NE(hwndAbout, NULLHANDLE) << "the About box is not modal";
            EXPECT_EQ(pm::QueryWindow(hwndAbout).id, IDD_ABOUT);
            EXPECT_EQ(pm::QueryWindow(hwndAbout).owner, hwndFrame);
            EXPECT_TRUE(pm::headless::PressDialogButton(hwndAbout, DID_OK));
            model_.fAboutOpen = false;
            szEvent_ += ", then OK in the About box";
            return true;
        }
        if (fReleaseCheckDue_) {
            // The release ended an operation: take the client as it left it, then have it
            // repainted from scratch.
            fReleaseCheckDue_ = false;
            afterRelease_ = shell::ClientPixels();
            strayAfterRelease_ = model_.setStray;
            fRepaintDue_ = true;
            shell::InvalidateClient();
            ModelRepaint();
            szEvent_ += ", then a repaint to compare";
            return true;
        }
        if (fRepaintDue_) {
            fRepaintDue_ = false;
            ExpectCleanAfterRelease(shell::ClientPixels());
            cReleaseChecks_++;
        }
        return false;
    }

    // After a release the client is a fresh paint but for the origin's outline, which the
    // highlight's last outline left black, and the stray pixels of painted-over cells.
    void ExpectCleanAfterRelease(const shell::Pixels& fresh)
    {
        ASSERT_EQ(afterRelease_.size(), fresh.size());
        auto it = outlines_.find({model_.hiOrigin.c, model_.hiOrigin.r});
        if (it == outlines_.end()) {
            it = outlines_
                     .emplace(std::pair{model_.hiOrigin.c, model_.hiOrigin.r},
                              OutlinePixels(model_.hiOrigin))
                     .first;
        }
        std::vector<bool> afAllowed(fresh.size(), false);
        long cNotBlack = 0;
        for (std::size_t i : it->second) {
            afAllowed[i] = true;
            cNotBlack += afterRelease_[i] != 0 ? 1 : 0;
        }
        EXPECT_EQ(cNotBlack, 0) << "outline pixels of the origin " << model_.hiOrigin
                                << " that are not black after the release";
        for (const auto& [c, r] : strayAfterRelease_) {
            for (LONG y : {13 * r + 3, 13 * r + 4}) {
                const LONG iPixel = y * CLIENT_WIDTH + 23 * c + 4;
                const auto i = static_cast<std::size_t>(iPixel);
                afAllowed[i] = true;
                EXPECT_EQ(afterRelease_[i], kStrayColor)
                    << "stray pixel of the painted-over cell " << HEXINDEX{c, r};
            }
        }
        long cDiffer = 0;
        std::size_t iFirst = 0;
        for (std::size_t i = 0; i < fresh.size(); i++) {
            if (!afAllowed[i] && afterRelease_[i] != fresh[i]) {
                iFirst = cDiffer == 0 ? i : iFirst;
                cDiffer++;
            }
        }
        EXPECT_EQ(cDiffer, 0) << "pixels off the origin's outline that differ from a repaint, "
                              << "the first at "
                              << POINTL{static_cast<LONG>(iFirst) % CLIENT_WIDTH,
                                        static_cast<LONG>(iFirst) / CLIENT_WIDTH}
                              << "; origin " << model_.hiOrigin << ", far end " << model_.hiFar;
    }

    // Everything the last event may or may not have changed, against the model.
    void CheckState()
    {
        EXPECT_TRUE(IsCell(zorv.hi)) << "the unit stands on " << zorv.hi;
        EXPECT_EQ(zorv.hi, model_.hiUnit);
        EXPECT_EQ(zorv.iDirection, model_.iFacing);
        EXPECT_EQ(iMode, model_.iMode);
        EXPECT_EQ(iCurTer, model_.iTerrain);

        EXPECT_EQ(target.fActive != FALSE, model_.fActive);
        EXPECT_EQ(target.tid != NULLHANDLE, model_.fActive);
        // One highlight thread while an operation runs, none otherwise.
        EXPECT_EQ(pm::dos::LiveThreadCount(), cThreadsBefore_ + (model_.fActive ? 1 : 0));
        if (model_.fActive) {
            EXPECT_EQ(target.hiStart, model_.hiOrigin);
            EXPECT_EQ(target.hiEnd, model_.hiFar);
        }
        if (model_.fVisibilityDue) {
            model_.fVisibilityDue = false;
            model_.szVisibility =
                model_.hiFar == model_.hiOrigin ? "0" : std::to_string(GetVisibility());
        }
        EXPECT_EQ(pm::headless::DlgItemText(hwndInfoBox, IDT_RANGE), model_.szRange);
        EXPECT_EQ(pm::headless::DlgItemText(hwndInfoBox, IDT_ANGLE), model_.szAngle);
        EXPECT_EQ(pm::headless::DlgItemText(hwndInfoBox, IDT_VISIBILITY), model_.szVisibility);

        ExpectGrid();
        EXPECT_EQ(pm::headless::ActiveModalDialog() != NULLHANDLE, model_.fAboutOpen);

        // Only commands move check marks, show file dialogs or message boxes.
        if (fMenuDue_) {
            fMenuDue_ = false;
            ExpectCheckMarks();
        }
        if (fFilesDue_) {
            fFilesDue_ = false;
            ExpectFilesAndMessages();
        }
    }

    void ExpectGrid()
    {
        for (LONG c = 0; c < MAP_COLUMNS; c++) {
            for (LONG r = 0; r < MAP_HALFROWS; r++) {
                const MAP& mapModel = Cell(model_.grid, c, r);
                if (amap[c][r].iTerrain != mapModel.iTerrain ||
                    amap[c][r].iHeight != mapModel.iHeight) {
                    ADD_FAILURE() << "record " << HEXINDEX{c, r} << " holds {"
                                  << amap[c][r].iTerrain << ", " << amap[c][r].iHeight
                                  << "}, should hold {" << mapModel.iTerrain << ", "
                                  << mapModel.iHeight << "}";
                    return;
                }
            }
        }
    }

    void ExpectCheckMarks()
    {
        for (const USHORT id : kStateItems) {
            const bool fChecked =
                id < IDM_TERRAINS_LOW ? id == model_.iMode : id == IdmTerrain(model_.iTerrain);
            const std::optional<USHORT> attribute = pm::headless::MenuAttribute(hwndMenu, id);
            ASSERT_TRUE(attribute.has_value()) << id;
            EXPECT_EQ((*attribute & MIA_CHECKED) != 0, fChecked) << "check mark of " << id;
        }
        const std::optional<USHORT> attributeSave = pm::headless::MenuAttribute(hwndMenu, IDM_SAVE);
        ASSERT_TRUE(attributeSave.has_value());
        EXPECT_EQ((*attributeSave & MIA_DISABLED) != 0, model_.szFile.empty())
            << "Save can be chosen while the map has a file, and only then";
        EXPECT_EQ(szMapFile, model_.szFile);
    }

    void ExpectFilesAndMessages()
    {
        EXPECT_EQ(pm::headless::FileDialogsAsked().size(), model_.cFileDialogs);
        const std::vector<pm::MessageBoxRequest> amb = pm::headless::MessageBoxesShown();
        ASSERT_EQ(amb.size(), model_.cMessages);
        if (!amb.empty()) {
            EXPECT_EQ(amb.back().text, model_.szLastMessage);
            EXPECT_EQ(amb.back().owner, hwndFrame);
        }
        if (savedDue_ != 0) {
            const MapFileEntry& entry = aFile_[savedDue_];
            EXPECT_TRUE(ReadFile(dir_ / entry.name) == entry.ab) << entry.name << " as saved";
            savedDue_ = 0;
        }
    }

    const std::uint32_t seed_;
    const long cEvents_;
    Dice dice_;
    const std::filesystem::path dir_;
    const int cThreadsBefore_;
    std::uint32_t weightSum_ = 0;

    Model model_;
    std::vector<MapFileEntry> aFile_;
    std::size_t firstSaved_ = 0;
    std::size_t savedDue_ = 0; // the file the last save wrote, or 0

    long index_ = 0;
    std::string szEvent_ = "start-up";
    bool fMenuDue_ = false;  // the last event was a command: check the menu
    bool fFilesDue_ = false; // the last event used the file dialog: check files and messages
    bool fClosing_ = false;
    int cIdleAfterClose_ = 0;

    bool fReleaseCheckDue_ = false;
    bool fRepaintDue_ = false;
    shell::Pixels afterRelease_;
    std::set<std::pair<LONG, LONG>> strayAfterRelease_;
    std::map<std::pair<LONG, LONG>, std::vector<std::size_t>> outlines_;

    std::array<long, kKinds> acKind_{};
    std::map<Outcome, long> acLoad_;
    long cCancels_ = 0;
    long cReleaseChecks_ = 0;
    long cFarMoves_ = 0;
};

// A display and a storm played on it: the highlight blinks on 16 colours or fewer and cycles
// through reds on more.
struct StormCase {
    const char* pszName;
    LONG lColors;
    std::uint32_t seed;
    long cEvents;
};

std::ostream& operator<<(std::ostream& os, const StormCase& cs)
{
    return os << cs.pszName << ": " << cs.cEvents << " events, seed " << cs.seed << ", "
              << cs.lColors << " colours";
}

class StormTest : public testing::TestWithParam<StormCase> {
  protected:
    void SetUp() override
    {
        shell::ResetProgram();
        pm::dos::ClearFaults();
        std::memset(amap, 0, sizeof amap);
        std::string szTemplate =
            (std::filesystem::temp_directory_path() / "zandrel-storm-XXXXXX").string();
        ASSERT_NE(mkdtemp(szTemplate.data()), nullptr);
        dir_ = szTemplate;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_P(StormTest, EveryEventKeepsEveryInvariant)
{
    const StormCase& cs = GetParam();
    pm::headless::SetColorCount(cs.lColors);
    const int cThreadsBefore = pm::dos::LiveThreadCount();
    Storm storm(cs.seed, cs.cEvents, dir_, cThreadsBefore);
    int result = -1;
    {
        // Generous: the run takes seconds, also under a sanitizer.
        Watchdog watchdog(std::chrono::seconds(900), "the event storm");
        pm::headless::SetIdleHandler([&storm] { storm.Idle(); });
        result = GameMain();
        pm::headless::SetIdleHandler(nullptr);
    }
    SCOPED_TRACE(testing::Message() << "after the storm with seed " << cs.seed);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(target.fActive);
    EXPECT_EQ(target.tid, NULLHANDLE);
    EXPECT_EQ(pm::dos::LiveThreadCount(), cThreadsBefore);
    if (!HasFailure()) {
        storm.ExpectEverythingPlayed();
        storm.ExpectOnlyKnownFiles();
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, StormTest,
                         testing::Values(StormCase{"TrueColour", 16777216, 20240611, 100000},
                                         StormCase{"SixteenColours", 16, 7341, 20000}),
                         [](const testing::TestParamInfo<StormCase>& test) {
                             return std::string(test.param.pszName);
                         });

} // namespace
