// Everything the program calls of the platform layer.
#pragma once

#include "pm/pmdos.h"
#include "pm/pmfiledlg.h"
#include "pm/pmgpi.h"
#include "pm/pmres.h"
#include "pm/pmshl.h"
#include "pm/pmtypes.h"
#include "pm/pmwin.h"
