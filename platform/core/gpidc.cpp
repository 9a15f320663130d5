// Device contexts: memory contexts that a presentation space is made on, and each window's one
// context, which answers DevQueryCaps like the display.
#include "gpi_internal.h"
#include "gpifaults.h"
#include "gpiobjects.h"
#include "host.h"

#include <unordered_map>

namespace pm {
namespace {

using gpi::DeviceContext;

// The window contexts by window; guarded by the handle table's lock.
std::unordered_map<HWND, HDC>& WindowContexts()
{
    static auto* contexts = new std::unordered_map<HWND, HDC>;
    return *contexts;
}

} // namespace

HDC OpenWindowDC(HWND hwnd)
{
    if (hwnd == NULLHANDLE) {
        return NULLHANDLE;
    }
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    auto& contexts = WindowContexts();
    const auto it = contexts.find(hwnd);
    if (it != contexts.end()) {
        return it->second;
    }
    auto dc = std::make_shared<DeviceContext>();
    dc->hwnd = hwnd;
    const HDC hdc = table.Add(guard, std::move(dc));
    if (hdc != NULLHANDLE) {
        contexts.emplace(hwnd, hdc);
    }
    return hdc;
}

} // namespace pm

using pm::Handles;
using pm::HandleTable;
using pm::gpi::DeviceContext;

HDC DevOpenDC(HAB, LONG lType, PCSZ, LONG, PDEVOPENDATA, HDC)
{
    if (lType != OD_MEMORY || !pm::gpi::CallAllowed(pm::gpi::GpiStep::OpenDC, NULLHANDLE, 0)) {
        return NULLHANDLE;
    }
    return Handles().Add(std::make_shared<DeviceContext>());
}

// Returns 1 when the context is closed; 0 for an unknown one or one whose presentation space
// still exists.
HDC DevCloseDC(HDC hdc)
{
    if (!pm::gpi::CallAllowed(pm::gpi::GpiStep::CloseDC, hdc, 0)) {
        return NULLHANDLE;
    }
    HandleTable& table = Handles();
    const HandleTable::Guard guard = table.Lock();
    const DeviceContext* dc = table.Find<DeviceContext>(guard, hdc);
    if (dc == nullptr || dc->associated != NULLHANDLE) {
        return NULLHANDLE;
    }
    if (dc->hwnd != NULLHANDLE) {
        pm::WindowContexts().erase(dc->hwnd);
    }
    table.Remove(guard, DeviceContext::kHandleKind, hdc);
    return 1;
}

BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray)
{
    if (alArray == nullptr || lStart != CAPS_COLORS || lCount != 1) {
        return FALSE;
    }
    {
        HandleTable& table = Handles();
        const HandleTable::Guard guard = table.Lock();
        if (table.Find<DeviceContext>(guard, hdc) == nullptr) {
            return FALSE;
        }
    }
    alArray[0] = pm::ActiveHost().ColorCount();
    return TRUE;
}
