// The dialog templates as data: the About box, the modeless "Targetting" box and the "Line of
// sight" box. Positions
// and sizes are in dialog units; every window is visible and both frames have a title bar only.
#include "resources.h"

#include "dialog.h"
#include "pm/pmwin.h"

#include <iterator>

namespace {

// Three constant arrays describe the dialogs, the frame as entry 0 and its items after it, and the
// templates at the end pair an array with its length for ProgramResources to list. An entry gives
// class, identifier, text, x, y, width, height, style and frame flags, with y counted upward from
// the bottom edge. Items that are filled in at run time carry an IDT_ identifier; fixed texts
// share kNoId, so an identifier cannot single one of them out.
constexpr LONG kNoId = -1;
constexpr ULONG kText = WS_VISIBLE | SS_TEXT;

// The right-hand texts end at x 253, ten units short of the frame's 263: 125 + 128 and 97 + 156
// both give it. The SS_FGNDFRAME box spans 103 to 253 by 113 to 154, and so encloses the
// description at 113 to 243 by 117 to 149.
const DLGITEMTEMPLATE adlgAbout[] = {
    {WC_FRAME, IDD_ABOUT, "Zandrel", -22, -13, 263, 162,
     WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | FS_MOUSEALIGN, FCF_TITLEBAR},
    {WC_BUTTON, DID_OK, "OK", 6, 4, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT,
     0},
    {WC_STATIC, kNoId, "#1", 20, 127, 21, 16, WS_VISIBLE | SS_ICON, 0},
    {WC_STATIC, kNoId, "Zandrel " ZANDREL_VERSION, 125, 95, 128, 8, kText | DT_CENTER, 0},
    {WC_STATIC, kNoId, "Terrain, a unit and lines of sight", 97, 86, 156, 8, kText | DT_CENTER, 0},
    {WC_STATIC, kNoId,
     "Paint a hex battlefield, walk a combat unit across it and measure lines of sight.", 113, 117,
     130, 32, kText | DT_CENTER | DT_WORDBREAK, 0},
    {WC_STATIC, kNoId, "", 103, 113, 150, 41, WS_VISIBLE | SS_FGNDFRAME, 0},
    {WC_STATIC, kNoId, "Zandrel team", 5, 61, 35, 36, kText | DT_LEFT | DT_WORDBREAK, 0},
    {WC_STATIC, kNoId, "Trademarks: names of products here belong to their owners.", 105, 58, 148,
     19, kText | DT_RIGHT | DT_WORDBREAK, 0},
    {WC_STATIC, kNoId, "Qt is a trademark of The Qt Company Ltd.", 142, 26, 111, 28,
     kText | DT_RIGHT | DT_WORDBREAK, 0},
    {WC_STATIC, kNoId, "All rights reserved", 139, 14, 114, 10, kText | DT_RIGHT | DT_WORDBREAK, 0},
    {WC_STATIC, kNoId, "Made with Qt", 105, 7, 148, 8, kText | DT_LEFT, 0},
    {WC_STATIC, kNoId, "Read README.md in", 5, 44, 108, 10, kText | DT_LEFT | DT_WORDBREAK, 0},
    {WC_STATIC, kNoId, "/usr/share/doc/zandrel", 5, 36, 108, 10, kText | DT_LEFT | DT_WORDBREAK, 0},
    {WC_STATIC, kNoId, "and man 6 zandrel", 5, 25, 108, 10, kText | DT_LEFT | DT_WORDBREAK, 0},
};

// Label and readout pairs, top row first as y falls from 28 to 5. The readouts start empty, and
// AccessReadouts takes an empty range to mean there is nothing to tell.
const DLGITEMTEMPLATE adlgTarget[] = {
    {WC_FRAME, IDD_TARGET, "Targetting", 33, 28, 95, 38,
     WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_BORDER | FS_SCREENALIGN, FCF_TITLEBAR},
    {WC_STATIC, kNoId, "Range:", 4, 28, 32, 8, kText | DT_LEFT | DT_TOP, 0},
    {WC_STATIC, IDT_RANGE, "", 40, 28, 43, 8, kText, 0},
    {WC_STATIC, kNoId, "Angle:", 4, 17, 28, 8, kText | DT_LEFT | DT_TOP | WS_GROUP, 0},
    {WC_STATIC, IDT_ANGLE, "", 36, 17, 43, 8, kText, 0},
    {WC_STATIC, kNoId, "Visibility:", 4, 5, 40, 8, kText | DT_LEFT | DT_TOP | WS_GROUP, 0},
    {WC_STATIC, IDT_VISIBILITY, "", 48, 5, 43, 8, kText, 0},
};

// Why a target is hidden: the blocking cell, and every cell of the walk with what it adds.
const DLGITEMTEMPLATE adlgExplain[] = {
    {WC_FRAME, IDD_EXPLAIN, "Line of sight", 33, 28, 150, 200,
     WS_CLIPSIBLINGS | WS_SAVEBITS | FS_BORDER | FS_SCREENALIGN, FCF_TITLEBAR},
    {WC_STATIC, IDT_BLOCKED, "", 4, 186, 142, 8, kText | DT_LEFT | DT_TOP, 0},
    {WC_STATIC, IDT_CELLS, "", 4, 4, 142, 178, kText | DT_LEFT | DT_TOP | DT_WORDBREAK, 0},
};

} // namespace

// The length comes from the array, so an added item is counted without further change.
const DLGTEMPLATE dlgAbout = {adlgAbout, std::size(adlgAbout)};
const DLGTEMPLATE dlgTarget = {adlgTarget, std::size(adlgTarget)};
// This frame has no WS_VISIBLE, unlike the other two, though its items have it.
const DLGTEMPLATE dlgExplain = {adlgExplain, std::size(adlgExplain)};
