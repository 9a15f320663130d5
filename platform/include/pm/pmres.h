// Resources bound into the program: bitmaps and icons in their binary formats, menus and
// dialog templates as data. The program supplies one table, ProgramResources(); calls that take
// an HMODULE of NULLHANDLE look their identifiers up there.
//
// Implemented in platform/core: resources.cpp (PmFindResource), with bmpformat.cpp decoding the
// bitmap and icon bytes and winmenu.cpp and windlg.cpp reading the templates.
#pragma once

#include "pm/pmtypes.h"

inline constexpr ULONG RT_POINTER = 1; // colour icon with its monochrome mask pair
inline constexpr ULONG RT_BITMAP = 2;  // bitmap array holding one bitmap
inline constexpr ULONG RT_MENU = 3;    // MENUTEMPLATE
inline constexpr ULONG RT_DIALOG = 5;  // DLGTEMPLATE

// One item of a menu: level 0 items form the bar; the items of level n + 1 that follow an item
// of level n form its submenu. "~" marks the mnemonic letter that follows it.
struct MENUITEMTEMPLATE {
    int level;
    USHORT id;
    PCSZ text;
    USHORT attribute; // MIA_CHECKED, MIA_DISABLED
    // The key that chooses the item wherever the menu bar's window has the focus, shown beside
    // it, as "Ctrl+O" or "Ctrl+Shift+S", or several keys as "Ctrl+Shift+Z; Ctrl+Y" (the first
    // one shown); null for none.
    PCSZ shortcut = nullptr;
};
struct MENUTEMPLATE {
    const MENUITEMTEMPLATE* items;
    std::size_t count;
};

// One window of a dialog template; the first one is the dialog frame itself. Positions and
// sizes are in dialog units: a quarter of the average character width across and an eighth of
// the character height up, from the lower left corner of the parent (or of the desktop or the
// mouse pointer, with FS_SCREENALIGN or FS_MOUSEALIGN). An SS_ICON static names its icon
// resource as "#id".
struct DLGITEMTEMPLATE {
    ULONG windowClass; // WC_FRAME, WC_STATIC, WC_BUTTON
    LONG id;
    PCSZ text;
    LONG x;
    LONG y;
    LONG cx;
    LONG cy;
    ULONG style;      // WS_, SS_, DT_, BS_ and FS_ bits
    ULONG frameFlags; // FCF_ bits of the dialog frame
};
struct DLGTEMPLATE {
    const DLGITEMTEMPLATE* items;
    std::size_t count;
};

struct RESOURCE {
    ULONG type;
    ULONG id;
    const void* data; // bytes for RT_BITMAP and RT_POINTER; the template record otherwise
    std::size_t size; // size of data in bytes
};
struct RESOURCEMODULE {
    const RESOURCE* items;
    std::size_t count;
};

// Defined by the program (or a test) that links the platform layer.
const RESOURCEMODULE& ProgramResources();
// The resource of that type and identifier, or null. Any thread may call it.
const RESOURCE* PmFindResource(ULONG type, ULONG id);
