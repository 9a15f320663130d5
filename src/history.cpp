// The edit history. A painted or filled cell costs four bytes: its record number and its terrain
// before and after. A Load keeps every record it changed whole, heights and the records that are
// no cells too, and the map's file on the other side of it. The map counts as having no edits at
// the one place in the history where it equals its file, wherever a load or a save put it.
#include "history.h"

#include "dialog.h"
#include "files.h"
#include "hexes.h"
#include "window.h"
#include "zorv.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// A painted or filled cell: its record number (29c + r) and its terrain before and after.
struct HISTCELL {
    USHORT iRecord;
    BYTE bOld;
    BYTE bNew;
};

// A record that a Load changed, whole.
struct HISTRECORD {
    USHORT iRecord;
    MAP mapOld;
    MAP mapNew;
};

// One step: its changes are acell[iFirstCell ...] or arec[iFirstRecord ...]. A Load also holds
// the map's file and where in the history the map equals it, as they are on the step's other
// side: before it while it is done, after it while it is undone.
struct HISTSTEP {
    LONG iKind;
    ULONG iFirstCell;
    ULONG cCells;
    ULONG iFirstRecord;
    ULONG cRecords;
    std::string strFile;
    LONG iClean;
};

static std::vector<HISTSTEP> astep;
static std::vector<HISTCELL> acell;
static std::vector<HISTRECORD> arec;
static std::vector<HISTCELL> acellOpen; // the open step's cells
static LONG iOpenKind = -1;             // the open step's kind, -1 when none is open
static ULONG iDone;                     // steps done: astep[0 .. iDone) undo, the rest redo
static LONG iClean;                     // iDone where the map equals its file, -1 for nowhere

static MAP amapBeforeLoad[MAP_COLUMNS][MAP_HALFROWS];
static std::string strFileBeforeLoad;

static const char* const apszKind[] = {"Paint", "Fill", "Load"};

// The map is edited except at the place in the history that a load or a save left as its
// file's: the file's state follows the history where it moved since the last step.
static void HistSyncClean()
{
    if (!fMapEdited) {
        iClean = static_cast<LONG>(iDone);
    } else if (iClean == static_cast<LONG>(iDone)) {
        iClean = -1;
    }
}

static HEXINDEX HistCellOf(USHORT iRecord)
{
    return HEXINDEX{iRecord / MAP_HALFROWS, iRecord % MAP_HALFROWS};
}

static USHORT HistRecordOf(HEXINDEX hi)
{
    return static_cast<USHORT>(hi.c * MAP_HALFROWS + hi.r);
}

// Redraws cell hi, a record of the grid, when it is a cell; returns TRUE when it is the unit's.
static BOOL HistDrawRecord(HEXINDEX hi)
{
    if (hi.c % 2 != hi.r % 2) {
        return FALSE;
    }
    HexFillDraw(hi);
    return hi == zorv.hi;
}

// Drops the steps undone before a new one, and with them the place where the map equalled its
// file when that lay among them.
static void HistDropRedo()
{
    if (iDone == astep.size()) {
        return;
    }
    acell.resize(astep[iDone].iFirstCell);
    arec.resize(astep[iDone].iFirstRecord);
    astep.resize(iDone);
    if (iClean > static_cast<LONG>(iDone)) {
        iClean = -1;
    }
}

// A new step of kind iKind whose changes are to follow at the end of acell or arec.
static HISTSTEP& HistPush(LONG iKind)
{
    HistDropRedo();
    astep.push_back(HISTSTEP{
        iKind, static_cast<ULONG>(acell.size()), 0, static_cast<ULONG>(arec.size()), 0, {}, -1});
    iDone++;
    return astep.back();
}

void HistClear()
{
    astep.clear();
    acell.clear();
    arec.clear();
    acellOpen.clear();
    iOpenKind = -1;
    iDone = 0;
    iClean = 0;
}

void HistBeginStep(LONG iKind)
{
    HistSyncClean();
    iOpenKind = iKind;
    acellOpen.clear();
}

void HistSetCell(HEXINDEX hi, LONG iTerrain)
{
    MAP& map = amap[hi.c][hi.r];
    if (map.iTerrain == iTerrain) {
        return;
    }
    acellOpen.push_back(
        HISTCELL{HistRecordOf(hi), static_cast<BYTE>(map.iTerrain), static_cast<BYTE>(iTerrain)});
    map.iTerrain = iTerrain;
    // Edited at once: unsaved work is kept, and asked about, while the stroke still runs.
    MapSetEdited(TRUE);
}

void HistEndStep()
{
    const LONG iKind = iOpenKind;
    iOpenKind = -1;
    if (iKind < 0 || acellOpen.empty()) {
        return;
    }
    HISTSTEP& step = HistPush(iKind);
    step.cCells = static_cast<ULONG>(acellOpen.size());
    acell.insert(acell.end(), acellOpen.begin(), acellOpen.end());
    acellOpen.clear();
    HistShowMenu();
}

void HistBeginLoad()
{
    HistSyncClean();
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            amapBeforeLoad[c][r] = amap[c][r];
        }
    }
    strFileBeforeLoad = MapQueryFile();
}

static bool operator!=(const MAP& a, const MAP& b)
{
    return a.iTerrain != b.iTerrain || a.iHeight != b.iHeight;
}

void HistEndLoad()
{
    std::vector<HISTRECORD> arecLoad;
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            if (amapBeforeLoad[c][r] != amap[c][r]) {
                arecLoad.push_back(
                    HISTRECORD{HistRecordOf(HEXINDEX{c, r}), amapBeforeLoad[c][r], amap[c][r]});
            }
        }
    }
    if (arecLoad.empty() && strFileBeforeLoad == MapQueryFile()) {
        return;
    }
    // Before the step the map's file was the old one, equal to the map where iClean says; after
    // it the map equals the file just read.
    HISTSTEP& step = HistPush(HIST_LOAD);
    step.cRecords = static_cast<ULONG>(arecLoad.size());
    step.strFile = strFileBeforeLoad;
    step.iClean = iClean;
    arec.insert(arec.end(), arecLoad.begin(), arecLoad.end());
    HistSyncClean();
    HistShowMenu();
}

// Puts step's changes back (fUndo) or makes them again, redraws the cells they change with the
// unit on top, and for a Load swaps the map's file with the one the step holds.
static void HistApply(HISTSTEP& step, BOOL fUndo)
{
    BOOL fUnit = FALSE;
    for (ULONG n = 0; n < step.cCells; n++) {
        const HISTCELL& cell = acell[step.iFirstCell + (fUndo ? step.cCells - 1 - n : n)];
        const HEXINDEX hi = HistCellOf(cell.iRecord);
        amap[hi.c][hi.r].iTerrain = fUndo ? cell.bOld : cell.bNew;
        fUnit = HistDrawRecord(hi) || fUnit;
    }
    for (ULONG n = 0; n < step.cRecords; n++) {
        const HISTRECORD& rec = arec[step.iFirstRecord + n];
        const HEXINDEX hi = HistCellOf(rec.iRecord);
        amap[hi.c][hi.r] = fUndo ? rec.mapOld : rec.mapNew;
        fUnit = HistDrawRecord(hi) || fUnit;
    }
    if (fUnit) {
        ZorvDraw();
    }
    if (step.iKind == HIST_LOAD) {
        std::string strFile = MapQueryFile();
        MapSetFile(step.strFile.c_str());
        step.strFile = std::move(strFile);
        std::swap(step.iClean, iClean);
    }
}

void HistUndo()
{
    if (iDone == 0) {
        return;
    }
    HistSyncClean();
    iDone--;
    HistApply(astep[iDone], TRUE);
    MapSetEdited(iClean != static_cast<LONG>(iDone));
    HistShowMenu();
}

void HistRedo()
{
    if (iDone == astep.size()) {
        return;
    }
    HistSyncClean();
    HistApply(astep[iDone], FALSE);
    iDone++;
    MapSetEdited(iClean != static_cast<LONG>(iDone));
    HistShowMenu();
}

ULONG HistUndoCount()
{
    return iDone;
}

ULONG HistRedoCount()
{
    return static_cast<ULONG>(astep.size()) - iDone;
}

ULONG HistBytes()
{
    return static_cast<ULONG>(acell.size() * sizeof(HISTCELL) + arec.size() * sizeof(HISTRECORD));
}

// Sets the text of menu item usId to pszCommand and the kind of the step at pstep, or to
// pszCommand alone and disables the item when there is no step (pstep null).
static void HistShowItem(USHORT usId, const char* pszCommand, const HISTSTEP* pstep)
{
    char szText[32];
    if (pstep != nullptr) {
        std::snprintf(szText, sizeof szText, "%s %s", pszCommand, apszKind[pstep->iKind]);
    } else {
        std::snprintf(szText, sizeof szText, "%s", pszCommand);
    }
    WinSendMsg(hwndMenu, MM_SETITEMTEXT, MPFROMSHORT(usId), MPFROMP(szText));
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(usId, TRUE),
               MPFROM2SHORT(MIA_DISABLED, pstep != nullptr ? 0 : MIA_DISABLED));
}

void HistShowMenu()
{
    HistShowItem(IDM_UNDO, "~Undo", iDone > 0 ? &astep[iDone - 1] : nullptr);
    HistShowItem(IDM_REDO, "~Redo", iDone < astep.size() ? &astep[iDone] : nullptr);
}
