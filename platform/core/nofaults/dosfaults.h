// The fault seam of the file code in the program: no step ever fails.
#pragma once

#include "faultsteps.h"

namespace pm::dos {

// Returns 0: the step runs.
constexpr int TakeFault(FileStep /*step*/)
{
    return 0;
}

} // namespace pm::dos
