// Modal questions put to the person through the host: the message box and the file dialog.
#include "winstate.h"

#include <cstring>

namespace {

// The owner as the host sees it: a known window, or none.
HWND OwnerFor(HWND hwndOwner)
{
    return pm::win::Find(hwndOwner) ? hwndOwner : NULLHANDLE;
}

} // namespace

// Returns the button the person pressed. A null caption shows "Error".
ULONG WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG, ULONG flStyle)
{
    return pm::ActiveHost().MessageBox(OwnerFor(hwndOwner), pszText ? pszText : "",
                                       pszCaption ? pszCaption : "Error", flStyle);
}

// Returns a non-null handle when the dialog ran (it names the dialog, which is gone by the time
// the call returns), NULLHANDLE with lSRC set when it could not run.
HWND WinFileDlg(HWND, HWND hwndOwner, PFILEDLG pfild)
{
    if (pfild == nullptr) {
        return NULLHANDLE;
    }
    if (pfild->cbSize != sizeof(FILEDLG)) {
        pfild->lSRC = FDS_ERR_BAD_SIZE;
        return NULLHANDLE;
    }
    pfild->lSRC = FDS_SUCCESSFUL;
    pfild->lReturn = 0;
    if (!pm::ActiveHost().FileDialog(OwnerFor(hwndOwner), *pfild)) {
        pfild->lSRC = FDS_ERR_NOT_SHOWN;
        return NULLHANDLE;
    }
    return pm::Handles().Reserve();
}

namespace pm {

bool ChooseFile(FILEDLG& fild, const std::string& path)
{
    if (path.size() + 1 > sizeof(fild.szFullFile)) {
        fild.lReturn = DID_CANCEL;
        fild.lSRC = FDS_ERR_PATH_TOO_LONG;
        return false;
    }
    std::memcpy(fild.szFullFile, path.c_str(), path.size() + 1);
    fild.lReturn = DID_OK;
    fild.lSRC = FDS_SUCCESSFUL;
    return true;
}

} // namespace pm
