// The user's profile, kept by the host under "application/key" names.
#include "host.h"

#include "pm/pmshl.h"

#include <cctype>
#include <charconv>
#include <string>

namespace {

// Checks for null before reading the first character, so callers may pass their pointers
// unchecked.
bool Named(PCSZ psz)
{
    return psz != nullptr && *psz != '\0';
}

} // namespace

LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault)
{
    if (hini != HINI_USERPROFILE || !Named(pszApp) || !Named(pszKey)) {
        return sDefault;
    }
    const std::optional<std::string> value =
        pm::ActiveHost().QuerySetting(std::string(pszApp) + "/" + pszKey);
    if (!value) {
        return sDefault;
    }
    const char* first = value->data();
    const char* last = first + value->size();
    // Trimmed by hand because from_chars skips no leading blanks; the cast keeps isspace defined
    // for bytes that are negative as char.
    while (first < last && std::isspace(static_cast<unsigned char>(*first))) {
        ++first;
    }
    while (last > first && std::isspace(static_cast<unsigned char>(last[-1]))) {
        --last;
    }
    LONG l = 0;
    const auto [end, ec] = std::from_chars(first, last, l);
    // The whole trimmed text must be one number that fits a LONG: " 42 " gives 42, but "42x",
    // "+42", blanks alone or an overflow give sDefault.
    return ec == std::errc{} && end == last && first != last ? l : sDefault;
}

// FALSE means either a refused profile or name, with the host never asked, or a failed write.
BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData)
{
    if (hini != HINI_USERPROFILE || !Named(pszApp) || !Named(pszKey)) {
        return FALSE;
    }
    return pm::ActiveHost().WriteSetting(std::string(pszApp) + "/" + pszKey,
                                         pszData != nullptr ? pszData : "")
               ? TRUE
               : FALSE;
}
