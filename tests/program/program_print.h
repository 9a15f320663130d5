// Printers for the program's value types (cells and points), so that a failed expectation in the
// module tests shows the values it compared.
#pragma once

#include "header.h"

#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const HEXINDEX& hi)
{
    return os << "(" << hi.c << ", " << hi.r << ")";
}

inline std::ostream& operator<<(std::ostream& os, const POINTL& ptl)
{
    return os << "(" << ptl.x << ", " << ptl.y << ")";
}
