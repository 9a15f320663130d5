// The standard file dialog: an open dialog (existing files only) or a save-as dialog, modal.
// Called on the thread of the message queue, like the window services.
//
// Implemented in platform/core/winask.cpp, which hands the dialog to the host.
#pragma once

#include "pm/pmtypes.h"

inline constexpr ULONG FDS_CENTER = 0x00000001;
inline constexpr ULONG FDS_PRELOAD_VOLINFO = 0x00000020;
inline constexpr ULONG FDS_OPEN_DIALOG = 0x00000100;
inline constexpr ULONG FDS_SAVEAS_DIALOG = 0x00000200;

// The longest path the system opens, with its terminating zero (PATH_MAX).
inline constexpr std::size_t CCHMAXPATH = 4096;

// FILEDLG.lSRC: why the dialog did not run, or why the chosen path was refused.
inline constexpr LONG FDS_SUCCESSFUL = 0;
inline constexpr LONG FDS_ERR_BAD_SIZE = 1;      // cbSize is not sizeof(FILEDLG)
inline constexpr LONG FDS_ERR_NOT_SHOWN = 2;     // the desktop could not show the dialog
inline constexpr LONG FDS_ERR_PATH_TOO_LONG = 3; // the chosen path does not fit szFullFile

using PAPSZ = PSZ*;

struct FILEDLG {
    ULONG cbSize;
    ULONG fl;
    ULONG ulUser;
    LONG lReturn; // DID_OK or DID_CANCEL once the dialog has run
    LONG lSRC;    // 0, or why the dialog could not run
    PSZ pszTitle;
    PSZ pszOKButton;
    PFNWP pfnDlgProc;
    PSZ pszIType;
    PAPSZ papszITypeList;
    PSZ pszIDrive;
    PAPSZ papszIDriveList;
    HMODULE hMod;
    CHAR szFullFile[CCHMAXPATH]; // in: the initial file name or pattern; out: the chosen path
    PAPSZ papszFQFilename;
    ULONG ulFQFCount;
    USHORT usDlgId;
    SHORT x;
    SHORT y;
    SHORT sEAType;
};
using PFILEDLG = FILEDLG*;

// Runs the dialog owned by hwndOwner, centred on it, showing all files, in the folder of
// szFullFile when that names a whole one ("/maps/hill.map", "/maps/*"), else in the current
// directory; a save-as proposes its file name unless that is a pattern. Returns a non-null handle
// when it ran, with the button in lReturn and, for DID_OK, the chosen path in szFullFile, byte for
// byte as the system names the file; the dialog is gone by the time the call returns. A chosen path
// that does not fit szFullFile is refused, never truncated into another name: lReturn is
// DID_CANCEL, lSRC FDS_ERR_PATH_TOO_LONG, and szFullFile holds the path's beginning and "..." to
// name it by. Returns NULLHANDLE when the dialog could not run, with the reason in lSRC (none for a
// null pfild).
// A null-terminated papszITypeList offers its kinds of file in a list beside the name, pszIType
// (one of its pointers, or null for the first) chosen at first; for DID_OK, pszIType is the
// pointer of the kind chosen.
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);
