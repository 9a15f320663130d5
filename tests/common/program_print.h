// Printers for the program's cells, beside the platform's records, so that a failed expectation
// in the program's tests shows the values it compared.
#pragma once

#include "header.h"
#include "pm_print.h"

#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const HEXINDEX& hi)
{
    return os << "(" << hi.c << ", " << hi.r << ")";
}
