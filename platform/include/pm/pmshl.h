// The user's profile: small named settings that outlast a run, such as a view's zoom. Called on
// the thread of the message queue, like the window services.
//
// Implemented in platform/core/prfprofile.cpp, which hands the settings to the host (the Qt
// host keeps them with QSettings under ~/.config/zandrel/).
#pragma once

#include "pm/pmtypes.h"

using HINI = LHANDLE;
inline constexpr HINI HINI_USERPROFILE = static_cast<HINI>(-1);

// The setting pszKey of application pszApp in the user's profile read as a whole decimal number
// (leading and trailing blanks allowed); sDefault when there is none, it is no such number, or
// hini is not HINI_USERPROFILE.
LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault);
// Sets the setting pszKey of application pszApp to pszData in the user's profile, written out
// before the call returns. FALSE when hini is not HINI_USERPROFILE, a name is empty or null, or
// the profile cannot be written.
BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);
