// Map files. The grid is serialised field by field in little-endian order, so a file means the
// same on every machine; a load checks the whole file before it touches the grid. Edits that no
// file holds yet are asked about before they would be lost.
#include "files.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

BOOL fMapEdited;

static FILEDLG fdg;
static HFILE hfile;
static ULONG ulAction;
static ULONG ulBytesRead;

static char szLoadTitle[] = "Load Map";
static char szLoadButton[] = "Load";
static char szSaveTitle[] = "Save Map";
static char szSaveButton[] = "Save";
static const char szLoadOpenFailed[] =
    "Cannot load the map from %s: the file cannot be opened because %s.";
static const char szSaveFailed[] = "Cannot save the map to %s: %s.";
static const char szAskCaption[] = "Zandrel";

static constexpr ULONG MAP_RECORD_SIZE = 8;

// Returns the little-endian signed 32-bit number at pb.
static LONG MapGetLong(const BYTE* pb)
{
    ULONG ul = static_cast<ULONG>(pb[0]) | static_cast<ULONG>(pb[1]) << 8 |
               static_cast<ULONG>(pb[2]) << 16 | static_cast<ULONG>(pb[3]) << 24;
    return static_cast<LONG>(ul);
}

// Stores l at pb as a little-endian signed 32-bit number.
static void MapPutLong(BYTE* pb, LONG l)
{
    ULONG ul = static_cast<ULONG>(l);
    pb[0] = static_cast<BYTE>(ul);
    pb[1] = static_cast<BYTE>(ul >> 8);
    pb[2] = static_cast<BYTE>(ul >> 16);
    pb[3] = static_cast<BYTE>(ul >> 24);
}

BOOL MapFromBytes(const BYTE* pb, ULONG cb)
{
    if (cb != MAP_FILE_SIZE) {
        return FALSE;
    }
    MAP amapFile[MAP_COLUMNS][MAP_HALFROWS];
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            const BYTE* pbRecord =
                pb + static_cast<std::size_t>(c * MAP_HALFROWS + r) * MAP_RECORD_SIZE;
            amapFile[c][r].iTerrain = MapGetLong(pbRecord);
            amapFile[c][r].iHeight = MapGetLong(pbRecord + 4);
        }
    }
    // Only cells are drawn and looked up in the terrain table; the other records pass through.
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = c % 2; r < MAP_HALFROWS - c % 2; r += 2) {
            if (amapFile[c][r].iTerrain < 0 || amapFile[c][r].iTerrain >= TERRAIN_COUNT) {
                return FALSE;
            }
        }
    }
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            amap[c][r] = amapFile[c][r];
        }
    }
    return TRUE;
}

void MapToBytes(BYTE* pb)
{
    for (LONG c = 0; c < MAP_COLUMNS; c++) {
        for (LONG r = 0; r < MAP_HALFROWS; r++) {
            BYTE* pbRecord = pb + static_cast<std::size_t>(c * MAP_HALFROWS + r) * MAP_RECORD_SIZE;
            MapPutLong(pbRecord, amap[c][r].iTerrain);
            MapPutLong(pbRecord + 4, amap[c][r].iHeight);
        }
    }
}

// What a failed file call means to the person, in words that fit both after a colon and after
// "because"; loading and saving tell their failures with the same words.
static const struct {
    APIRET rc;
    const char* pszCause;
} acause[] = {
    {ERROR_FILE_NOT_FOUND, "there is no such file"},
    {ERROR_PATH_NOT_FOUND, "there is no such folder"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many files are open"},
    {ERROR_ACCESS_DENIED, "you do not have permission to use it"},
    {ERROR_NOT_ENOUGH_MEMORY, "there is not enough memory"},
    {ERROR_WRITE_PROTECT, "the file system is read-only"},
    {ERROR_WRITE_FAULT, "the device reported a write error"},
    {ERROR_READ_FAULT, "the device reported a read error"},
    {ERROR_SHARING_VIOLATION, "another program is using it"},
    {ERROR_CANNOT_MAKE, "the folder cannot be written to"},
    {ERROR_DISK_FULL, "the disk is full"},
    {ERROR_FILENAME_EXCED_RANGE, "the name is too long"},
    {ERROR_DIRECTORY, "it is a folder"},
    {ERROR_NOT_REGULAR_FILE, "it is not a regular file"},
    {ERROR_TOO_MANY_LINKS, "the name leads through too many links"},
    {ERROR_TIMEOUT, "the device did not answer in time"},
    {ERROR_NO_RECORD_FOLDER, "there is no folder of your own to keep its old map in meanwhile"},
    {ERROR_FILE_CHANGED, "the file changed while it was being saved"},
    {ERROR_SYSTEM_FOLDER, "files cannot be written there"},
    {ERROR_OPEN_FAILED, "the system refused it"},
};

// Writes the cause of the failure rc into the cch bytes at pszCause; a failure the table does
// not know is told as a refusal, never by its number.
static void MapCause(APIRET rc, char* pszCause, std::size_t cch)
{
    for (const auto& cause : acause) {
        if (cause.rc == rc) {
            std::snprintf(pszCause, cch, "%s", cause.pszCause);
            return;
        }
    }
    std::snprintf(pszCause, cch, "the system refused it");
}

// A path longer than a message box shows in a few lines keeps its first and its last bytes,
// where a person finds the folder and the file's name, joined by an ellipsis.
static constexpr std::size_t MAP_SHOWN_HEAD = 60;
static constexpr std::size_t MAP_SHOWN_TAIL = 140;

// Writes pszPath as a message shows it into the cch bytes at pszShown; a cut falls between
// whole UTF-8 characters.
static void MapShownPath(const char* pszPath, char* pszShown, std::size_t cch)
{
    const std::size_t cb = std::strlen(pszPath);
    if (cb <= MAP_SHOWN_HEAD + MAP_SHOWN_TAIL) {
        std::snprintf(pszShown, cch, "%s", pszPath);
        return;
    }
    auto fContinuation = [](char ch) { return (static_cast<BYTE>(ch) & 0xC0) == 0x80; };
    std::size_t cbHead = MAP_SHOWN_HEAD;
    while (cbHead > 0 && fContinuation(pszPath[cbHead])) {
        cbHead--;
    }
    std::size_t ibTail = cb - MAP_SHOWN_TAIL;
    while (ibTail < cb && fContinuation(pszPath[ibTail])) {
        ibTail++;
    }
    std::snprintf(pszShown, cch, "%.*s\u2026%s", static_cast<int>(cbHead), pszPath,
                  pszPath + ibTail);
}

// Tells the person, in a message box owned by hwnd, what failed with the chosen file;
// pszFormat holds one %s for its path and may hold a second one for the cause of rc.
static void MapComplain(HWND hwnd, const char* pszFormat, APIRET rc = NO_ERROR)
{
    char szPath[MAP_SHOWN_HEAD + MAP_SHOWN_TAIL + 4];
    MapShownPath(fdg.szFullFile, szPath, sizeof szPath);
    char szCause[sizeof szPath + 80];
    MapCause(rc, szCause, sizeof szCause);
    char szText[sizeof szPath + sizeof szCause + 80];
    std::snprintf(szText, sizeof szText, pszFormat, szPath, szCause);
    WinMessageBox(HWND_DESKTOP, hwnd, szText, nullptr, 0, MB_ENTER | MB_ICONEXCLAMATION);
}

// What the open of hfile learned of an earlier save of the file that was cut short, told once the
// file is closed.
static ULONG ulNotice;
static char szKept[CCHMAXPATH];

// Takes what the open of hfile learned into ulNotice and szKept.
static void MapTakeNotice()
{
    if (DosQuerySaveNotice(hfile, &ulNotice, szKept, sizeof szKept) != NO_ERROR) {
        ulNotice = SAVE_NOTICE_NONE;
    }
}

// Tells the person, in a message box owned by hwnd, what the last open learned: where the map
// the file held before a save that was cut short is kept, when it was not put back, and, when
// loading, that another user's save may have left parts of two maps.
static void MapTellNotice(HWND hwnd, BOOL fLoading)
{
    char szPath[MAP_SHOWN_HEAD + MAP_SHOWN_TAIL + 4];
    MapShownPath(fdg.szFullFile, szPath, sizeof szPath);
    char szText[2 * sizeof szPath + 200];
    if (ulNotice == SAVE_NOTICE_KEPT) {
        char szShownKept[sizeof szPath];
        MapShownPath(szKept, szShownKept, sizeof szShownKept);
        std::snprintf(szText, sizeof szText,
                      "An earlier save of %s was cut short, and the file has changed since or "
                      "cannot be written, so the map it held before was not put back. That map "
                      "is kept in %s.",
                      szPath, szShownKept);
    } else if (ulNotice == SAVE_NOTICE_OTHER_USER && fLoading) {
        std::snprintf(szText, sizeof szText,
                      "Another user's save of %s was cut short: the map loaded may hold parts of "
                      "two maps.",
                      szPath);
    } else {
        return;
    }
    WinMessageBox(HWND_DESKTOP, hwnd, szText, nullptr, 0, MB_ENTER | MB_ICONEXCLAMATION);
}

// Fills the dialog record for one use and runs the dialog owned by hwnd; returns TRUE when the
// person chose a file. A chosen name too long for the system is told with pszFormat, the
// format of a failed open, and counts as no choice.
static BOOL MapChooseFile(HWND hwnd, ULONG fl, PSZ pszTitle, PSZ pszOKButton, const char* pszFormat)
{
    fdg.cbSize = sizeof fdg;
    fdg.fl = fl;
    fdg.pszTitle = pszTitle;
    fdg.pszOKButton = pszOKButton;
    fdg.pfnDlgProc = nullptr;
    fdg.pszIType = nullptr;
    fdg.papszITypeList = nullptr;
    fdg.pszIDrive = nullptr;
    fdg.papszIDriveList = nullptr;
    std::snprintf(fdg.szFullFile, sizeof fdg.szFullFile, "*");
    HWND hwndDlg = WinFileDlg(HWND_DESKTOP, hwnd, &fdg);
    if (hwndDlg != NULLHANDLE && fdg.lSRC == FDS_ERR_PATH_TOO_LONG) {
        MapComplain(hwnd, pszFormat, ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    return hwndDlg != NULLHANDLE && fdg.lReturn == static_cast<LONG>(DID_OK);
}

// Reads the file named in fdg.szFullFile into amap; a file that cannot be opened or read, or
// is not a whole valid map, is told in a message box owned by hwnd and leaves amap as it was.
static void MapReadFile(HWND hwnd)
{
    APIRET rc = DosOpen(fdg.szFullFile, &hfile, &ulAction, 0, FILE_NORMAL,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL |
                            OPEN_FLAGS_NO_CACHE,
                        nullptr);
    if (rc != NO_ERROR) {
        MapComplain(hwnd, szLoadOpenFailed, rc);
        return;
    }
    MapTakeNotice();
    // A file of another length is no map, and is known from what the system knows of it before
    // a byte is read: reading some files takes what they hold away.
    FILESTATUS3 fs3;
    rc = DosQueryFileInfo(hfile, FIL_STANDARD, &fs3, sizeof fs3);
    if (rc == NO_ERROR && fs3.cbFile != MAP_FILE_SIZE) {
        DosClose(hfile);
        MapTellNotice(hwnd, TRUE);
        MapComplain(hwnd, "Cannot load the map from %s: it is not a map file.");
        return;
    }
    // One byte more than a map tells a file that grew meanwhile from a map.
    BYTE abFile[MAP_FILE_SIZE + 1];
    if (rc == NO_ERROR) {
        rc = DosRead(hfile, abFile, sizeof abFile, &ulBytesRead);
    }
    DosClose(hfile);
    MapTellNotice(hwnd, TRUE);
    if (rc != NO_ERROR) {
        MapComplain(hwnd, "Cannot load the map from %s: the file cannot be read because %s.", rc);
        return;
    }
    if (!MapFromBytes(abFile, ulBytesRead)) {
        MapComplain(hwnd, "Cannot load the map from %s: it is not a map file.");
        return;
    }
    fMapEdited = FALSE;
}

void LoadMap(HWND hwnd)
{
    if (MapChooseFile(hwnd, FDS_CENTER | FDS_PRELOAD_VOLINFO | FDS_OPEN_DIALOG, szLoadTitle,
                      szLoadButton, szLoadOpenFailed)) {
        MapReadFile(hwnd);
    }
}

void LoadStartMap(HWND hwnd)
{
    const LONG cch = WinQueryStartFile(sizeof fdg.szFullFile, fdg.szFullFile);
    if (cch >= static_cast<LONG>(sizeof fdg.szFullFile)) {
        MapComplain(hwnd, szLoadOpenFailed, ERROR_FILENAME_EXCED_RANGE);
    } else if (cch > 0) {
        MapReadFile(hwnd);
    }
}

BOOL SaveMap(HWND hwnd)
{
    if (!MapChooseFile(hwnd, FDS_CENTER | FDS_PRELOAD_VOLINFO | FDS_SAVEAS_DIALOG, szSaveTitle,
                       szSaveButton, szSaveFailed)) {
        return FALSE;
    }
    BYTE abFile[MAP_FILE_SIZE];
    MapToBytes(abFile);
    // Replacing writes a new file beside the old one, or the old one itself where a new one
    // could not keep its owner or its links; the close commits the bytes only when every write
    // succeeded, so a failure here leaves the old file as it was.
    APIRET rc = DosOpen(fdg.szFullFile, &hfile, &ulAction, MAP_FILE_SIZE, FILE_NORMAL,
                        OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                        OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL |
                            OPEN_FLAGS_NO_CACHE,
                        nullptr);
    if (rc != NO_ERROR) {
        MapComplain(hwnd, szSaveFailed, rc);
        return FALSE;
    }
    MapTakeNotice();
    rc = DosWrite(hfile, abFile, MAP_FILE_SIZE, &ulBytesRead);
    APIRET rcClose = DosClose(hfile);
    MapTellNotice(hwnd, FALSE);
    if (rc == NO_ERROR && ulBytesRead != MAP_FILE_SIZE) {
        rc = ERROR_WRITE_FAULT;
    }
    if (rc == NO_ERROR) {
        rc = rcClose;
    }
    if (rc != NO_ERROR) {
        MapComplain(hwnd, szSaveFailed, rc);
        return FALSE;
    }
    fMapEdited = FALSE;
    return TRUE;
}

BOOL MapAskToSave(HWND hwnd, PCSZ pszQuestion)
{
    if (!fMapEdited) {
        return TRUE;
    }
    switch (WinMessageBox(HWND_DESKTOP, hwnd, pszQuestion, szAskCaption, 0,
                          MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case MBID_YES:
        return SaveMap(hwnd);
    case MBID_NO:
        return TRUE;
    default:
        return FALSE;
    }
}
