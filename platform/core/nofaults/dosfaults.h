// The fault seam of the file code in the program: no step ever fails.
#pragma once

#include "faultsteps.h"

namespace pm::dos {

// Returns 0: the step runs. Always inlined, so that not even an unoptimised program carries it.
[[gnu::always_inline]] constexpr int TakeFault(FileStep /*step*/)
{
    return 0;
}

} // namespace pm::dos
