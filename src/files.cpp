// Map files. The grid is serialised field by field in little-endian order, so a file means the
// same on every machine; a load checks the whole file before it touches the grid. Edits that no
// file holds yet are asked about before they would be lost, and kept by the platform meanwhile,
// so that a kill, a crash or the session's end loses none of them. The map's file and whether it
// has edits show in the frame's title and in whether Save can be chosen.
#include "files.h"

#include "dialog.h"
#include "window.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <system_error>

BOOL fMapEdited;
CHAR szMapFile[CCHMAXPATH];

static FILEDLG fdg;
static HFILE hfile;
static ULONG ulAction;
static ULONG ulBytesRead;

static char szLoadTitle[] = "Load Map";
static char szLoadButton[] = "Load";
static char szSaveTitle[] = "Save Map";
static char szSaveButton[] = "Save";
static char szPictureTitle[] = "Export Picture";
static char szPictureButton[] = "Export";
static const char szPictureFailed[] = "Cannot export the picture to %s: %s.";
static const char szLoadOpenFailed[] =
    "Cannot load the map from %s: the file cannot be opened because %s.";
static const char szSaveFailed[] = "Cannot save the map to %s: %s.";
static const char szAskCaption[] = "Zandrel";
static const char szTitleAfterName[] = "[*] \u2014 Zandrel";
static const char szRestoreQuestion[] = "Restore the unsaved changes to %s from %s?";
static const char szNewMapName[] = "a new map";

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

// The last part of the map's file name, within szMapFile.
static const char* MapBaseName()
{
    const char* pszSlash = std::strrchr(szMapFile, '/');
    return pszSlash != nullptr ? pszSlash + 1 : szMapFile;
}

// The record the platform keeps of the map: a mark, whether it has edits, the length of its
// file's name, that name, and the map file's bytes. The largest one has a name of CCHMAXPATH.
static constexpr ULONG KEEP_HEADER_SIZE = 12;
static constexpr BYTE abKeepMark[4] = {'Z', 'M', 'K', '1'};
static BYTE abKeep[KEEP_HEADER_SIZE + CCHMAXPATH + MAP_FILE_SIZE];

// Hands the platform the map's record: unsaved work while the map has edits, else what a
// session's restart needs to open the map again.
static void MapKeep()
{
    const ULONG cchName = static_cast<ULONG>(std::strlen(szMapFile));
    std::copy(std::begin(abKeepMark), std::end(abKeepMark), abKeep);
    MapPutLong(abKeep + 4, fMapEdited ? 1 : 0);
    MapPutLong(abKeep + 8, static_cast<LONG>(cchName));
    std::copy(szMapFile, szMapFile + cchName, abKeep + KEEP_HEADER_SIZE);
    MapToBytes(abKeep + KEEP_HEADER_SIZE + cchName);
    WinSetKeep(abKeep, KEEP_HEADER_SIZE + cchName + MAP_FILE_SIZE, fMapEdited);
}

// Shows the map's state: its file's name in the title, with the edited mark while it has
// edits, or the program's name alone for a new map; Save can be chosen while it has a file.
static void MapShowState()
{
    char szTitle[CCHMAXPATH + sizeof szTitleAfterName];
    if (szMapFile[0] == '\0') {
        std::snprintf(szTitle, sizeof szTitle, "%s", szAskCaption);
    } else {
        std::snprintf(szTitle, sizeof szTitle, "%s%s", MapBaseName(), szTitleAfterName);
    }
    WinSetWindowText(hwndFrame, szTitle);
    WinSetWindowEdited(hwndFrame, fMapEdited && szMapFile[0] != '\0');
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_SAVE, TRUE),
               MPFROM2SHORT(MIA_DISABLED, szMapFile[0] == '\0' ? MIA_DISABLED : 0));
}

void MapSetEdited(BOOL fEdited)
{
    fMapEdited = fEdited;
    MapShowState();
    MapKeep();
}

PCSZ MapQueryFile()
{
    return szMapFile;
}

void MapSetFile(PCSZ pszFile)
{
    std::snprintf(szMapFile, sizeof szMapFile, "%s", pszFile);
    MapShowState();
}

// The map's file is now pszFile, made absolute, so that it names the same file from any folder.
static void MapTakeFile(const char* pszFile)
{
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(pszFile, ec);
    std::snprintf(szMapFile, sizeof szMapFile, "%s", ec ? pszFile : path.c_str());
    MapShowState();
}

// Fills the dialog record for one use and runs the dialog owned by hwnd; returns TRUE when the
// person chose a file. A chosen name too long for the system is told with pszFormat, the
// format of a failed open, and counts as no choice. With pszPicture the name proposed is the
// map's, or "map" for a new map, with that extension in place of its own, and papszTypes (null
// terminated) is offered beside it, its last one chosen at first.
static BOOL MapChooseFile(HWND hwnd, ULONG fl, PSZ pszTitle, PSZ pszOKButton, const char* pszFormat,
                          BOOL fProposeName, PCSZ pszPicture = nullptr, PAPSZ papszTypes = nullptr)
{
    fdg.cbSize = sizeof fdg;
    fdg.fl = fl;
    fdg.pszTitle = pszTitle;
    fdg.pszOKButton = pszOKButton;
    fdg.pfnDlgProc = nullptr;
    fdg.pszIType = nullptr;
    fdg.papszITypeList = papszTypes;
    for (PAPSZ papsz = papszTypes; papsz != nullptr && *papsz != nullptr; ++papsz) {
        fdg.pszIType = *papsz;
    }
    fdg.pszIDrive = nullptr;
    fdg.papszIDriveList = nullptr;
    // The dialog starts in the folder of the map's file, and a save there proposes its name.
    const char* pszBase = MapBaseName();
    const char* pszDot = std::strrchr(pszBase, '.');
    if (pszPicture != nullptr && szMapFile[0] == '\0') {
        std::snprintf(fdg.szFullFile, sizeof fdg.szFullFile, "map%s", pszPicture);
    } else if (pszPicture != nullptr) {
        const std::size_t cchStem = pszDot != nullptr && pszDot != pszBase
                                        ? static_cast<std::size_t>(pszDot - szMapFile)
                                        : std::strlen(szMapFile);
        std::snprintf(fdg.szFullFile, sizeof fdg.szFullFile, "%.*s%s", static_cast<int>(cchStem),
                      szMapFile, pszPicture);
    } else if (szMapFile[0] == '\0') {
        std::snprintf(fdg.szFullFile, sizeof fdg.szFullFile, "*");
    } else if (fProposeName) {
        std::snprintf(fdg.szFullFile, sizeof fdg.szFullFile, "%s", szMapFile);
    } else {
        std::snprintf(fdg.szFullFile, sizeof fdg.szFullFile, "%.*s*",
                      static_cast<int>(pszBase - szMapFile), szMapFile);
    }
    HWND hwndDlg = WinFileDlg(HWND_DESKTOP, hwnd, &fdg);
    if (hwndDlg != NULLHANDLE && fdg.lSRC == FDS_ERR_PATH_TOO_LONG) {
        MapComplain(hwnd, pszFormat, ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    return hwndDlg != NULLHANDLE && fdg.lReturn == static_cast<LONG>(DID_OK);
}

// Reads the file named in fdg.szFullFile into amap, which is then that file's map with no edits;
// a file that cannot be opened or read, or is not a whole valid map, is told in a message box
// owned by hwnd and leaves amap as it was. Returns what failed, NO_ERROR when the map was read.
static APIRET MapReadFile(HWND hwnd)
{
    APIRET rc = DosOpen(fdg.szFullFile, &hfile, &ulAction, 0, FILE_NORMAL,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL |
                            OPEN_FLAGS_NO_CACHE,
                        nullptr);
    if (rc != NO_ERROR) {
        MapComplain(hwnd, szLoadOpenFailed, rc);
        return rc;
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
        return ERROR_INVALID_PARAMETER;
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
        return rc;
    }
    if (!MapFromBytes(abFile, ulBytesRead)) {
        MapComplain(hwnd, "Cannot load the map from %s: it is not a map file.");
        return ERROR_INVALID_PARAMETER;
    }
    MapTakeFile(fdg.szFullFile);
    MapSetEdited(FALSE);
    return NO_ERROR;
}

void LoadMap(HWND hwnd)
{
    if (MapChooseFile(hwnd, FDS_CENTER | FDS_PRELOAD_VOLINFO | FDS_OPEN_DIALOG, szLoadTitle,
                      szLoadButton, szLoadOpenFailed, FALSE)) {
        MapReadFile(hwnd);
    }
}

// A file named at start that does not exist yet is the new map's file, which Save makes; one
// that cannot be read for another reason is nobody's, so that no save replaces what it holds.
void LoadStartMap(HWND hwnd)
{
    const LONG cch = WinQueryStartFile(sizeof fdg.szFullFile, fdg.szFullFile);
    if (cch >= static_cast<LONG>(sizeof fdg.szFullFile)) {
        MapComplain(hwnd, szLoadOpenFailed, ERROR_FILENAME_EXCED_RANGE);
    } else if (cch > 0 && MapReadFile(hwnd) == ERROR_FILE_NOT_FOUND) {
        MapTakeFile(fdg.szFullFile);
        MapSetEdited(FALSE);
    }
}

// Writes the cb bytes at pb to the file named in fdg.szFullFile; a failure is told in a message
// box owned by hwnd with pszFormat. Returns TRUE when the bytes were written.
static BOOL MapWriteBytes(HWND hwnd, const BYTE* pb, ULONG cb, const char* pszFormat)
{
    // Replacing writes a new file beside the old one, or the old one itself where a new one
    // could not keep its owner or its links; the close commits the bytes only when every write
    // succeeded, so a failure here leaves the old file as it was.
    APIRET rc = DosOpen(fdg.szFullFile, &hfile, &ulAction, cb, FILE_NORMAL,
                        OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                        OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL |
                            OPEN_FLAGS_NO_CACHE,
                        nullptr);
    if (rc != NO_ERROR) {
        MapComplain(hwnd, pszFormat, rc);
        return FALSE;
    }
    MapTakeNotice();
    rc = DosWrite(hfile, pb, cb, &ulBytesRead);
    APIRET rcClose = DosClose(hfile);
    MapTellNotice(hwnd, FALSE);
    if (rc == NO_ERROR && ulBytesRead != cb) {
        rc = ERROR_WRITE_FAULT;
    }
    if (rc == NO_ERROR) {
        rc = rcClose;
    }
    if (rc != NO_ERROR) {
        MapComplain(hwnd, pszFormat, rc);
        return FALSE;
    }
    return TRUE;
}

// Writes amap to the file named in fdg.szFullFile, which is then the map's file with no edits; a
// failure is told in a message box owned by hwnd. Returns TRUE when the map was written.
static BOOL MapWriteFile(HWND hwnd)
{
    BYTE abFile[MAP_FILE_SIZE];
    MapToBytes(abFile);
    if (!MapWriteBytes(hwnd, abFile, MAP_FILE_SIZE, szSaveFailed)) {
        return FALSE;
    }
    MapTakeFile(fdg.szFullFile);
    MapSetEdited(FALSE);
    return TRUE;
}

BOOL SaveMap(HWND hwnd)
{
    return MapChooseFile(hwnd, FDS_CENTER | FDS_PRELOAD_VOLINFO | FDS_SAVEAS_DIALOG, szSaveTitle,
                         szSaveButton, szSaveFailed, TRUE) &&
           MapWriteFile(hwnd);
}

BOOL SavePicture(HWND hwnd, LONG lZoom)
{
    // At a zoom, the picture is made at the actual size or at the zoom, as the person chooses.
    char szActual[64];
    char szZoomed[64];
    std::snprintf(szActual, sizeof szActual, "PNG picture, actual size (%ld \u00d7 %ld)",
                  static_cast<long>(CLIENT_WIDTH), static_cast<long>(CLIENT_HEIGHT));
    const LONG cxZoomed = CLIENT_WIDTH * lZoom;
    const LONG cyZoomed = CLIENT_HEIGHT * lZoom;
    std::snprintf(szZoomed, sizeof szZoomed, "PNG picture, zoom %ld (%ld \u00d7 %ld)",
                  static_cast<long>(lZoom), static_cast<long>(cxZoomed),
                  static_cast<long>(cyZoomed));
    PSZ apszTypes[] = {szActual, szZoomed, nullptr};
    if (!MapChooseFile(hwnd, FDS_CENTER | FDS_PRELOAD_VOLINFO | FDS_SAVEAS_DIALOG, szPictureTitle,
                       szPictureButton, szPictureFailed, TRUE, ".png",
                       lZoom > 1 ? apszTypes : nullptr)) {
        return FALSE;
    }
    const LONG lScale = fdg.pszIType == szZoomed ? lZoom : 1;
    const BYTE* pb = nullptr;
    const ULONG cb = WinQueryWindowPicture(hwndClient, lScale, &pb);
    if (cb == 0) {
        MapComplain(hwnd, "Cannot export the picture to %s: pictures cannot be made here.");
        return FALSE;
    }
    return MapWriteBytes(hwnd, pb, cb, szPictureFailed);
}

BOOL SaveMapFile(HWND hwnd)
{
    if (szMapFile[0] == '\0') {
        return SaveMap(hwnd);
    }
    std::snprintf(fdg.szFullFile, sizeof fdg.szFullFile, "%s", szMapFile);
    return MapWriteFile(hwnd);
}

BOOL MapAskToSave(HWND hwnd, PCSZ pszQuestion)
{
    if (!fMapEdited) {
        return TRUE;
    }
    switch (WinMessageBox(HWND_DESKTOP, hwnd, pszQuestion, szAskCaption, 0,
                          MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case MBID_YES:
        return SaveMapFile(hwnd);
    case MBID_NO:
        return TRUE;
    default:
        return FALSE;
    }
}

// Takes the cb bytes of a kept record at pb as the map and its file, when they are one; the map
// then has the record's edits, or is read again from its file when it had none.
static BOOL MapFromKept(HWND hwnd, const BYTE* pb, ULONG cb)
{
    if (cb < KEEP_HEADER_SIZE + MAP_FILE_SIZE ||
        std::memcmp(pb, abKeepMark, sizeof abKeepMark) != 0) {
        return FALSE;
    }
    const LONG cchName = MapGetLong(pb + 8);
    if (cchName < 0 || static_cast<ULONG>(cchName) >= CCHMAXPATH ||
        cb != KEEP_HEADER_SIZE + static_cast<ULONG>(cchName) + MAP_FILE_SIZE ||
        std::memchr(pb + KEEP_HEADER_SIZE, '\0', static_cast<std::size_t>(cchName)) != nullptr) {
        return FALSE;
    }
    char szFile[CCHMAXPATH];
    std::memcpy(szFile, pb + KEEP_HEADER_SIZE, static_cast<std::size_t>(cchName));
    szFile[cchName] = '\0';
    if (MapGetLong(pb + 4) == 0) {
        if (szFile[0] != '\0') {
            std::snprintf(fdg.szFullFile, sizeof fdg.szFullFile, "%s", szFile);
            MapReadFile(hwnd);
        }
        return TRUE;
    }
    if (!MapFromBytes(pb + KEEP_HEADER_SIZE + cchName, MAP_FILE_SIZE)) {
        return FALSE;
    }
    std::snprintf(szMapFile, sizeof szMapFile, "%s", szFile);
    fMapEdited = FALSE;
    MapSetEdited(TRUE);
    return TRUE;
}

// When the copy was written: its time, and its date too when that is not today.
static void MapKeptWhen(const DATETIME& dt, char* pszWhen, std::size_t cch)
{
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    if (dt.year == tmNow.tm_year + 1900 && dt.month == tmNow.tm_mon + 1 &&
        dt.day == tmNow.tm_mday) {
        std::snprintf(pszWhen, cch, "%02u:%02u", dt.hours, dt.minutes);
    } else {
        std::snprintf(pszWhen, cch, "%04u-%02u-%02u %02u:%02u", dt.year, dt.month, dt.day, dt.hours,
                      dt.minutes);
    }
}

BOOL MapRestoreKept(HWND hwnd)
{
    DATETIME dt;
    BOOL fSession = FALSE;
    for (;;) {
        const ULONG cb = WinQueryKept(abKeep, sizeof abKeep, &dt, &fSession);
        if (cb == 0) {
            return FALSE;
        }
        if (fSession) {
            return MapFromKept(hwnd, abKeep, cb);
        }
        // A record too long or not the program's is nothing to offer.
        const LONG cchName = cb > KEEP_HEADER_SIZE ? MapGetLong(abKeep + 8) : -1;
        if (cb <= sizeof abKeep && cchName >= 0 &&
            static_cast<ULONG>(cchName) + KEEP_HEADER_SIZE < cb) {
            char szName[CCHMAXPATH];
            std::snprintf(szName, sizeof szName, "%.*s", static_cast<int>(cchName),
                          reinterpret_cast<const char*>(abKeep + KEEP_HEADER_SIZE));
            const char* pszSlash = std::strrchr(szName, '/');
            char szWhen[32];
            MapKeptWhen(dt, szWhen, sizeof szWhen);
            char szQuestion[sizeof szName + sizeof szRestoreQuestion + sizeof szWhen];
            std::snprintf(szQuestion, sizeof szQuestion, szRestoreQuestion,
                          szName[0] == '\0'     ? szNewMapName
                          : pszSlash != nullptr ? pszSlash + 1
                                                : szName,
                          szWhen);
            if (WinMessageBox(HWND_DESKTOP, hwnd, szQuestion, szAskCaption, 0,
                              MB_YESNO | MB_ICONEXCLAMATION) == MBID_YES &&
                MapFromKept(hwnd, abKeep, cb)) {
                WinDropKept();
                return TRUE;
            }
        }
        WinDropKept();
    }
}
