// The program's resource table: the generated pictures, the menu bar and the two dialog
// templates, looked up by type and identifier through PmFindResource.
#include "resources.h"

#include "dialog.h"

#include <vector>

const RESOURCEMODULE& ProgramResources()
{
    static const std::vector<RESOURCE> aresTable = [] {
        const std::span<const RESOURCE> pictures = PictureResources();
        std::vector<RESOURCE> table(pictures.begin(), pictures.end());
        table.push_back({RT_MENU, ID_RESOURCE, &mtMainMenu, sizeof mtMainMenu});
        table.push_back({RT_DIALOG, IDD_ABOUT, &dlgAbout, sizeof dlgAbout});
        table.push_back({RT_DIALOG, IDD_TARGET, &dlgTarget, sizeof dlgTarget});
        table.push_back({RT_DIALOG, IDD_EXPLAIN, &dlgExplain, sizeof dlgExplain});
        return table;
    }();
    static const RESOURCEMODULE module = {aresTable.data(), aresTable.size()};
    return module;
}
