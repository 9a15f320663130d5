// The fault seams of the program: no file step ever fails and every graphics call is allowed.
// The hosts that the program links bring these in place of the hooks of dosfaults.cpp and
// gpifaults.cpp, so that the program carries no way to fail a call.
#include "dosfaults.h"
#include "gpifaults.h"

namespace pm::dos {

int TakeFault(FileStep /*step*/)
{
    return 0;
}

} // namespace pm::dos

namespace pm::gpi {

bool CallAllowed(GpiStep /*step*/, LHANDLE /*handle*/, ULONG /*id*/)
{
    return true;
}

} // namespace pm::gpi
