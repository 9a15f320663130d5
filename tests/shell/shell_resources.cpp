// The resource table for the start-up tests: the program's own table, or the same table with one
// part left out, chosen by the test before it runs the program. The suite is linked with the
// linker's wrapping of ProgramResources (its mangled symbol), so that the platform's lookups come
// here while the program's own table stays reachable as the "real" one.
#include "shell_resources.h"

#include "dialog.h"
#include "pm/pmres.h"

#include <algorithm>
#include <iterator>
#include <vector>

// Only the names are C's (they are the ones the linker's --wrap gives); the functions keep the
// wrapped function's C++ type, a reference return that clang warns C does not know.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
const RESOURCEMODULE& __real__Z16ProgramResourcesv();
const RESOURCEMODULE& __wrap__Z16ProgramResourcesv();
}
// NOLINTEND(bugprone-reserved-identifier)
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace shell {

static Resources resourcesChosen = Resources::All;

void UseResources(Resources resources)
{
    resourcesChosen = resources;
}

} // namespace shell

namespace {

bool IsKept(shell::Resources resources, const RESOURCE& res)
{
    switch (resources) {
    case shell::Resources::All:
        return true;
    case shell::Resources::NoPictures:
        return res.type != RT_BITMAP && res.type != RT_POINTER;
    case shell::Resources::NoMenu:
        return res.type != RT_MENU;
    case shell::Resources::NoInfoBox:
        return res.type != RT_DIALOG || res.id != IDD_TARGET;
    }
    return true;
}

std::vector<RESOURCE> MakeTable(shell::Resources resources)
{
    const RESOURCEMODULE& program = __real__Z16ProgramResourcesv();
    std::vector<RESOURCE> table;
    std::copy_if(program.items, program.items + program.count, std::back_inserter(table),
                 [resources](const RESOURCE& res) { return IsKept(resources, res); });
    return table;
}

} // namespace

// Each table is built once and lives for the whole run, like the program's own.
const RESOURCEMODULE& __wrap__Z16ProgramResourcesv() // NOLINT(bugprone-reserved-identifier)
{
    static const std::vector<RESOURCE> aresTables[] = {
        MakeTable(shell::Resources::All), MakeTable(shell::Resources::NoPictures),
        MakeTable(shell::Resources::NoMenu), MakeTable(shell::Resources::NoInfoBox)};
    static RESOURCEMODULE amodules[std::size(aresTables)];
    const auto i = static_cast<std::size_t>(shell::resourcesChosen);
    amodules[i] = RESOURCEMODULE{aresTables[i].data(), aresTables[i].size()};
    return amodules[i];
}
