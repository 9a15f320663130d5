// The resource table for the start-up tests: the program's own resources, or the same table
// with one part missing, chosen by the test before it runs the program.
#include "shell_resources.h"

#include "dialog.h"
#include "resources.h"

#include <iterator>
#include <vector>

namespace shell {

static Resources resourcesChosen = Resources::All;

void UseResources(Resources resources)
{
    resourcesChosen = resources;
}

} // namespace shell

namespace {

std::vector<RESOURCE> MakeTable(shell::Resources resources)
{
    std::vector<RESOURCE> table;
    if (resources != shell::Resources::NoPictures) {
        const std::span<const RESOURCE> pictures = PictureResources();
        table.assign(pictures.begin(), pictures.end());
    }
    if (resources != shell::Resources::NoMenu) {
        table.push_back({RT_MENU, ID_RESOURCE, &mtMainMenu, sizeof mtMainMenu});
    }
    table.push_back({RT_DIALOG, IDD_ABOUT, &dlgAbout, sizeof dlgAbout});
    if (resources != shell::Resources::NoInfoBox) {
        table.push_back({RT_DIALOG, IDD_TARGET, &dlgTarget, sizeof dlgTarget});
    }
    return table;
}

} // namespace

// Each table is built once and lives for the whole run, like the program's own.
const RESOURCEMODULE& ProgramResources()
{
    static const std::vector<RESOURCE> aresTables[] = {
        MakeTable(shell::Resources::All), MakeTable(shell::Resources::NoPictures),
        MakeTable(shell::Resources::NoMenu), MakeTable(shell::Resources::NoInfoBox)};
    static RESOURCEMODULE amodules[std::size(aresTables)];
    const auto i = static_cast<std::size_t>(shell::resourcesChosen);
    amodules[i] = RESOURCEMODULE{aresTables[i].data(), aresTables[i].size()};
    return amodules[i];
}
