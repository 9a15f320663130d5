// Modal questions put to the person through the host: the message box and the file dialog. The
// program's style bits and FILEDLG record are decoded and filled here; the host sees plain values.
#include "pm/pmfiledlg.h"
#include "winstate.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The button set of a message box style is its low four bits, the icon the next four.
constexpr ULONG kMessageBoxButtons = 0x000F;
constexpr ULONG kMessageBoxIcon = 0x00F0;
constexpr ULONG kFileDialogFlags =
    FDS_CENTER | FDS_PRELOAD_VOLINFO | FDS_OPEN_DIALOG | FDS_SAVEAS_DIALOG;

// The owner as the host sees it: a known window, or none.
HWND OwnerFor(HWND hwndOwner)
{
    return pm::win::Find(hwndOwner) ? hwndOwner : NULLHANDLE;
}

pm::MessageBoxIcon IconFor(ULONG flStyle)
{
    switch (flStyle & kMessageBoxIcon) {
    case 0:
        return pm::MessageBoxIcon::None;
    case MB_ICONEXCLAMATION:
        return pm::MessageBoxIcon::Warning;
    case MB_ICONHAND:
        return pm::MessageBoxIcon::Error;
    default:
        assert(false && "message box icon style not supported");
        return pm::MessageBoxIcon::None;
    }
}

// The buttons of a message box style, left to right, with the one Enter presses and the one
// Escape presses. MB_OK and MB_ENTER show one button, which is both; MB_YESNOCANCEL asks a
// question whose first answer is the default and whose Cancel leaves it unanswered; MB_YESNO
// asks one that must be answered, Yes by Enter and No by Escape. Other sets are not supported
// and show OK.
struct ButtonSet {
    std::vector<pm::MessageBoxButton> buttons;
    pm::MessageBoxButton defaultButton;
    pm::MessageBoxButton escapeButton;
};

ButtonSet ButtonsFor(ULONG flStyle)
{
    using pm::MessageBoxButton;
    switch (flStyle & kMessageBoxButtons) {
    case MB_ENTER:
        return {{MessageBoxButton::Enter}, MessageBoxButton::Enter, MessageBoxButton::Enter};
    case MB_YESNOCANCEL:
        return {{MessageBoxButton::Yes, MessageBoxButton::No, MessageBoxButton::Cancel},
                MessageBoxButton::Yes,
                MessageBoxButton::Cancel};
    case MB_YESNO:
        return {{MessageBoxButton::Yes, MessageBoxButton::No},
                MessageBoxButton::Yes,
                MessageBoxButton::No};
    case MB_OK:
        return {{MessageBoxButton::Ok}, MessageBoxButton::Ok, MessageBoxButton::Ok};
    default:
        assert(false && "message box button set not supported");
        return {{MessageBoxButton::Ok}, MessageBoxButton::Ok, MessageBoxButton::Ok};
    }
}

ULONG ResultFor(pm::MessageBoxButton button)
{
    switch (button) {
    case pm::MessageBoxButton::Ok:
        return MBID_OK;
    case pm::MessageBoxButton::Enter:
        return MBID_ENTER;
    case pm::MessageBoxButton::Yes:
        return MBID_YES;
    case pm::MessageBoxButton::No:
        return MBID_NO;
    case pm::MessageBoxButton::Cancel:
        return MBID_CANCEL;
    }
    return MBID_ERROR;
}

std::optional<std::string> TextOrNothing(PCSZ psz)
{
    return psz ? std::optional<std::string>(psz) : std::nullopt;
}

static_assert(CCHMAXPATH == PATH_MAX, "szFullFile holds every path the system opens");

// Stores a chosen path when it fits szFullFile with its terminating zero; otherwise refuses it
// (DID_CANCEL, FDS_ERR_PATH_TOO_LONG) and leaves in szFullFile its beginning marked as cut, for
// a message to name it by: a cut path is never handed on as the chosen one.
void StoreChosenPath(FILEDLG& fild, const std::string& path)
{
    if (path.size() + 1 > sizeof(fild.szFullFile)) {
        constexpr std::string_view kCut = "...";
        const std::size_t cbKept = sizeof(fild.szFullFile) - kCut.size() - 1;
        std::memcpy(fild.szFullFile, path.data(), cbKept);
        std::memcpy(fild.szFullFile + cbKept, kCut.data(), kCut.size());
        fild.szFullFile[cbKept + kCut.size()] = '\0';
        fild.lReturn = DID_CANCEL;
        fild.lSRC = FDS_ERR_PATH_TOO_LONG;
        return;
    }
    std::memcpy(fild.szFullFile, path.c_str(), path.size() + 1);
    fild.lReturn = DID_OK;
    fild.lSRC = FDS_SUCCESSFUL;
}

} // namespace

// Returns the button the person pressed. A null caption shows "Error".
ULONG WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG, ULONG flStyle)
{
    ButtonSet set = ButtonsFor(flStyle);
    pm::MessageBoxRequest request{
        OwnerFor(hwndOwner), pszText ? pszText : "", pszCaption ? pszCaption : "Error",
        IconFor(flStyle),    std::move(set.buttons), set.defaultButton,
        set.escapeButton};
    const pm::MessageBoxButton pressed = pm::ActiveHost().MessageBox(request);
    assert(std::find(request.buttons.begin(), request.buttons.end(), pressed) !=
           request.buttons.end());
    return ResultFor(pressed);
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
    assert((pfild->fl & ~kFileDialogFlags) == 0);
    pfild->lSRC = FDS_SUCCESSFUL;
    pfild->lReturn = 0;
    pm::FileDialogRequest request{
        OwnerFor(hwndOwner),
        (pfild->fl & FDS_SAVEAS_DIALOG) != 0,
        (pfild->fl & FDS_CENTER) != 0,
        TextOrNothing(pfild->pszTitle),
        TextOrNothing(pfild->pszOKButton),
        std::string(pfild->szFullFile, strnlen(pfild->szFullFile, sizeof(pfild->szFullFile))),
        {},
        0,
    };
    for (PAPSZ papsz = pfild->papszITypeList; papsz != nullptr && *papsz != nullptr; ++papsz) {
        if (pfild->pszIType == *papsz) {
            request.initialType = request.types.size();
        }
        request.types.emplace_back(*papsz);
    }
    const pm::FileDialogResult result = pm::ActiveHost().FileDialog(request);
    if (!result.shown) {
        pfild->lSRC = FDS_ERR_NOT_SHOWN;
        return NULLHANDLE;
    }
    if (result.path) {
        if (pfild->papszITypeList != nullptr && result.type < request.types.size()) {
            pfild->pszIType = pfild->papszITypeList[result.type];
        }
        StoreChosenPath(*pfild, *result.path);
    } else {
        pfild->lReturn = DID_CANCEL;
    }
    return pm::Handles().Reserve();
}
