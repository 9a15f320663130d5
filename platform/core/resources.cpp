// Looks resources up by type and identifier in the table the program binds in,
// ProgramResources(). Calls that take an HMODULE of NULLHANDLE come here.
#include "pm/pmres.h"

const RESOURCE* PmFindResource(ULONG type, ULONG id)
{
    const RESOURCEMODULE& module = ProgramResources();
    for (std::size_t i = 0; i < module.count; ++i) {
        const RESOURCE& resource = module.items[i];
        if (resource.type == type && resource.id == id) {
            return &resource;
        }
    }
    return nullptr;
}
