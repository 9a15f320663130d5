// The menu bar: its tree built from a MENUTEMPLATE, the item attribute messages, and the
// person's choice of an item. Check marks are the program's state: nothing here toggles one by
// itself.
#include "winmenu.h"

#include "pm/pmres.h"
#include "winstate.h"

#include <algorithm>
#include <utility>

namespace pm::win {

bool LoadMenu(ULONG id, std::vector<MenuItem>& items)
{
    const RESOURCE* resource = PmFindResource(RT_MENU, id);
    if (!resource || !resource->data) {
        return false;
    }
    const auto& menuTemplate = *static_cast<const MENUTEMPLATE*>(resource->data);
    std::vector<MenuItem> bar;
    // levels[n] is where the next item of level n goes; an item opens level n + 1 below it.
    std::vector<std::vector<MenuItem>*> levels{&bar};
    for (std::size_t i = 0; i < menuTemplate.count; ++i) {
        const MENUITEMTEMPLATE& item = menuTemplate.items[i];
        if (item.level < 0 || static_cast<std::size_t>(item.level) >= levels.size()) {
            return false;
        }
        levels.resize(static_cast<std::size_t>(item.level) + 1);
        std::vector<MenuItem>& siblings = *levels.back();
        siblings.push_back(MenuItem{item.id,
                                    item.text ? item.text : "",
                                    item.attribute,
                                    {},
                                    item.shortcut ? item.shortcut : ""});
        levels.push_back(&siblings.back().submenu);
    }
    items = std::move(bar);
    return true;
}

// The one tree search, given write access: items is the caller's own, so the item is too.
MenuItem* FindMenuItem(std::vector<MenuItem>& items, USHORT id, bool includeSubmenus)
{
    if (includeSubmenus) {
        return const_cast<MenuItem*>(pm::FindMenuItem(std::as_const(items), id));
    }
    const auto found = std::ranges::find(items, id, &MenuItem::id);
    return found != items.end() ? &*found : nullptr;
}

// MM_SETITEMATTR: mp1 = item id | include-submenus flag << 16, mp2 = mask | value << 16; sets
// the masked bits to the value's and answers TRUE when the item exists. MM_QUERYITEMATTR: the
// same mp1, mp2 = mask; answers the item's attribute & mask. MM_SETITEMTEXT: mp1 = item id, in
// the submenus too; mp2 = the new text ("~" before the mnemonic); answers TRUE when it exists.
MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != MM_SETITEMATTR && msg != MM_QUERYITEMATTR && msg != MM_SETITEMTEXT) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    Window* menu = Find(hwnd);
    const USHORT id = SHORT1FROMMP(mp1);
    MenuItem* item = FindMenuItem(menu->menu, id, msg == MM_SETITEMTEXT || SHORT2FROMMP(mp1) != 0);
    const USHORT mask = SHORT1FROMMP(mp2);
    if (msg == MM_QUERYITEMATTR) {
        return item ? MRFROMLONG(item->attribute & mask) : 0;
    }
    if (!item) {
        return MRFROMLONG(FALSE);
    }
    if (msg == MM_SETITEMTEXT) {
        const auto* pszText = static_cast<const char*>(PVOIDFROMMP(mp2));
        item->text = pszText != nullptr ? pszText : "";
    } else {
        item->attribute =
            static_cast<USHORT>((item->attribute & ~mask) | (SHORT2FROMMP(mp2) & mask));
    }
    if (St().announced.contains(TopLevelOf(hwnd))) {
        ActiveHost().MenuItemChanged(hwnd, id);
    }
    return MRFROMLONG(TRUE);
}

} // namespace pm::win

namespace pm {

const MenuItem* FindMenuItem(const std::vector<MenuItem>& items, USHORT id)
{
    for (const MenuItem& item : items) {
        if (item.id == id) {
            return &item;
        }
        if (const MenuItem* found = FindMenuItem(item.submenu, id)) {
            return found;
        }
    }
    return nullptr;
}

// An item that exists, is not disabled and opens no submenu sends its command to the client.
bool InputMenuCommand(HWND hwndFrame, USHORT id)
{
    win::Window* menu = win::Find(WinWindowFromID(hwndFrame, FID_MENU));
    if (!menu) {
        return false;
    }
    const MenuItem* item = FindMenuItem(menu->menu, id);
    if (!item || (item->attribute & MIA_DISABLED) || !item->submenu.empty()) {
        return false;
    }
    WinPostMsg(WinWindowFromID(hwndFrame, FID_CLIENT), WM_COMMAND, MPFROMSHORT(id),
               MPFROM2SHORT(CMDSRC_MENU, 0));
    return true;
}

} // namespace pm
