// The watch of the graphics calls in the program: every call is allowed.
#pragma once

#include "faultsteps.h"
#include "pm/pmtypes.h"

namespace pm::gpi {

// Returns true: the call runs. Always inlined, so that not even an unoptimised program carries
// it.
[[gnu::always_inline]] constexpr bool CallAllowed(GpiStep /*step*/, LHANDLE /*handle*/,
                                                  ULONG /*id*/)
{
    return true;
}

} // namespace pm::gpi
