// Printers for the platform's records, so that a failed expectation shows the values it compared.
#pragma once

#include "pm/pmtypes.h"

#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const POINTL& ptl)
{
    return os << "(" << ptl.x << ", " << ptl.y << ")";
}

inline std::ostream& operator<<(std::ostream& os, const RECTL& rcl)
{
    return os << "{" << rcl.xLeft << ", " << rcl.yBottom << ", " << rcl.xRight << ", " << rcl.yTop
              << "}";
}

inline std::ostream& operator<<(std::ostream& os, const SIZEL& sizl)
{
    return os << sizl.cx << " x " << sizl.cy;
}
