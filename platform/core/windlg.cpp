// Dialogs from DLGTEMPLATE resources: layout in dialog units, modeless and modal dialogs, the
// default dialog procedure, item texts and the person's press of a push button.
#include "pm/pmres.h"
#include "winstate.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>

using pm::win::Find;
using pm::win::Window;

namespace {

// Static control types sit in the low byte of the style.
constexpr ULONG kStaticTypeMask = 0x00FF;

// Dialog units to pixels: units * charSize / den, den 4 across and 8 up, rounded down (towards
// minus infinity, so that a negative offset moves by the same steps as a positive one).
LONG DialogUnitsToPixels(LONG units, LONG charSize, LONG den)
{
    const LONG scaled = units * charSize;
    return scaled >= 0 ? scaled / den : -((-scaled + den - 1) / den);
}

RECTL LayOut(const DLGITEMTEMPLATE& item, POINTL origin, SIZEL charBox)
{
    const LONG x = origin.x + DialogUnitsToPixels(item.x, charBox.cx, 4);
    const LONG y = origin.y + DialogUnitsToPixels(item.y, charBox.cy, 8);
    return RECTL{x, y, x + DialogUnitsToPixels(item.cx, charBox.cx, 4),
                 y + DialogUnitsToPixels(item.cy, charBox.cy, 8)};
}

// "#id" names an icon resource.
ULONG IconIdFromText(PCSZ text)
{
    if (text == nullptr || text[0] != '#') {
        return 0;
    }
    ULONG id = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text + 1, end, id);
    return ec == std::errc{} && ptr == end ? id : 0;
}

bool ValidTemplate(const DLGTEMPLATE& dialogTemplate)
{
    if (dialogTemplate.count == 0 || dialogTemplate.items[0].windowClass != WC_FRAME) {
        return false;
    }
    for (std::size_t i = 1; i < dialogTemplate.count; ++i) {
        const ULONG windowClass = dialogTemplate.items[i].windowClass;
        if (windowClass != WC_STATIC && windowClass != WC_BUTTON) {
            return false;
        }
    }
    return true;
}

// Builds the dialog and its controls, sends WM_INITDLG and tells the host. A modal dialog is
// shown whatever its template says. Returns NULLHANDLE when the template is missing or holds
// a class other than the frame, statics and push buttons.
HWND CreateDialog(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                  PVOID pCreateParams, bool modal)
{
    assert(hwndParent == HWND_DESKTOP && hmod == NULLHANDLE);
    if (pm::win::St().hab == NULLHANDLE || hwndParent != HWND_DESKTOP || hmod != NULLHANDLE) {
        return NULLHANDLE;
    }
    const RESOURCE* resource = PmFindResource(RT_DIALOG, idDlg);
    if (!resource || !resource->data) {
        return NULLHANDLE;
    }
    const auto& dialogTemplate = *static_cast<const DLGTEMPLATE*>(resource->data);
    if (!ValidTemplate(dialogTemplate)) {
        return NULLHANDLE;
    }
    const SIZEL charBox = pm::ActiveHost().CharBox();
    const DLGITEMTEMPLATE& frame = dialogTemplate.items[0];
    // FS_SCREENALIGN and the desktop as parent both count from the desktop's lower left.
    const POINTL origin =
        (frame.style & FS_MOUSEALIGN) ? pm::ActiveHost().PointerPosition() : POINTL{0, 0};

    auto dialogWindow = std::make_unique<Window>();
    dialogWindow->parent = HWND_DESKTOP;
    dialogWindow->owner = Find(hwndOwner) ? hwndOwner : NULLHANDLE;
    dialogWindow->kind = pm::WindowKind::Dialog;
    dialogWindow->id = static_cast<ULONG>(frame.id);
    dialogWindow->style = frame.style;
    dialogWindow->frameFlags = frame.frameFlags;
    dialogWindow->text = frame.text ? frame.text : "";
    dialogWindow->rect = LayOut(frame, origin, charBox);
    // A box narrower than its title bar needs is made wider to the right, so that the desktop
    // shows its title whole; its controls keep their places.
    if (frame.frameFlags & FCF_TITLEBAR) {
        RECTL& rect = dialogWindow->rect;
        rect.xRight =
            std::max(rect.xRight, rect.xLeft + pm::ActiveHost().TitledWidth(dialogWindow->text));
    }
    dialogWindow->proc = pfnDlgProc ? pfnDlgProc : WinDefDlgProc;
    dialogWindow->modal = modal;
    const HWND dialog = pm::win::AddWindow(std::move(dialogWindow)).hwnd;

    for (std::size_t i = 1; i < dialogTemplate.count; ++i) {
        const DLGITEMTEMPLATE& item = dialogTemplate.items[i];
        auto control = std::make_unique<Window>();
        control->parent = dialog;
        control->kind =
            item.windowClass == WC_BUTTON ? pm::WindowKind::Button : pm::WindowKind::Static;
        control->id = static_cast<ULONG>(item.id);
        control->style = item.style;
        control->text = item.text ? item.text : "";
        control->rect = LayOut(item, POINTL{0, 0}, charBox);
        control->visible = (item.style & WS_VISIBLE) != 0;
        if (control->kind == pm::WindowKind::Static && (item.style & kStaticTypeMask) == SS_ICON) {
            control->iconId = IconIdFromText(item.text);
        }
        control->proc = WinDefWindowProc;
        pm::win::AddWindow(std::move(control));
    }

    WinSendMsg(dialog, WM_INITDLG, MPVOID, reinterpret_cast<MPARAM>(pCreateParams));
    Window* window = Find(dialog);
    if (!window) {
        return NULLHANDLE;
    }
    window->visible = !window->dismissed && (modal || (frame.style & WS_VISIBLE) != 0);
    pm::win::Announce(dialog);
    return dialog;
}

bool IsEscapePressed(MPARAM mp1, MPARAM mp2)
{
    const USHORT flags = SHORT1FROMMP(mp1);
    return (flags & KC_VIRTUALKEY) != 0 && (flags & KC_KEYUP) == 0 && SHORT2FROMMP(mp2) == VK_ESC;
}

Window* FindDialog(HWND hwnd)
{
    Window* window = Find(hwnd);
    return window && window->kind == pm::WindowKind::Dialog ? window : nullptr;
}

} // namespace

// Returns the modeless dialog, shown when its template says WS_VISIBLE, or NULLHANDLE.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams)
{
    return CreateDialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams, false);
}

// Returns the result given to WinDismissDlg, or DID_ERROR when the dialog could not be made or
// went without being dismissed. A WM_QUIT that arrives meanwhile ends the dialog with DID_ERROR
// and is posted again for the loop outside.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams)
{
    const HWND dialog =
        CreateDialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams, true);
    if (dialog == NULLHANDLE) {
        return DID_ERROR;
    }
    ULONG result = DID_ERROR;
    for (;;) {
        const Window* window = Find(dialog);
        if (!window) {
            return DID_ERROR;
        }
        if (window->dismissed) {
            result = window->result;
            break;
        }
        QMSG qmsg{};
        if (!WinGetMsg(pm::win::St().hab, &qmsg, NULLHANDLE, 0, 0)) {
            pm::win::PostToQueue(NULLHANDLE, WM_QUIT, qmsg.mp1, qmsg.mp2);
            break;
        }
        WinDispatchMsg(pm::win::St().hab, &qmsg);
    }
    pm::win::DestroyTree(dialog);
    return result;
}

// Hides the dialog; a modal one ends its WinDlgBox with usResult.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult)
{
    Window* window = FindDialog(hwndDlg);
    if (!window) {
        return FALSE;
    }
    window->dismissed = true;
    window->result = usResult;
    window->visible = false;
    window->modal = false;
    pm::win::NotifyChanged(hwndDlg);
    return TRUE;
}

// WM_COMMAND dismisses the dialog with the command's id; WM_CLOSE and the Escape key dismiss it
// with DID_CANCEL.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_COMMAND:
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return 0;
    case WM_CLOSE:
        WinDismissDlg(hwndDlg, DID_CANCEL);
        return 0;
    case WM_CHAR:
        if (IsEscapePressed(mp1, mp2)) {
            WinDismissDlg(hwndDlg, DID_CANCEL);
            return 1;
        }
        return 0;
    case WM_INITDLG:
        return 0;
    default:
        return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
    }
}

// FALSE when the dialog has no such item.
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText)
{
    return WinSetWindowText(WinWindowFromDlgItem(hwndDlg, idItem), pszText);
}

LONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer)
{
    if (pchBuffer == nullptr || cchBufferMax <= 0) {
        return 0;
    }
    const Window* item = Find(WinWindowFromDlgItem(hwndDlg, idItem));
    if (!item) {
        pchBuffer[0] = '\0';
        return 0;
    }
    const std::size_t count =
        std::min(item->text.size(), static_cast<std::size_t>(cchBufferMax) - 1);
    item->text.copy(pchBuffer, count);
    pchBuffer[count] = '\0';
    return static_cast<LONG>(count);
}

// The dialog's item, or NULLHANDLE (also when hwndDlg is no dialog).
HWND WinWindowFromDlgItem(HWND hwndDlg, ULONG idItem)
{
    return FindDialog(hwndDlg) ? WinWindowFromID(hwndDlg, idItem) : NULLHANDLE;
}

namespace pm {

// Posts the push button's WM_COMMAND (its id, CMDSRC_PUSHBUTTON) to its dialog.
void InputButton(HWND hwndButton)
{
    const win::Window* button = win::Find(hwndButton);
    if (!button || button->kind != WindowKind::Button) {
        return;
    }
    WinPostMsg(button->parent, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(button->id)),
               MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
}

} // namespace pm
