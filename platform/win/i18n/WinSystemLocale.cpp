// The system locale name on Windows: the user's default locale.
#include "platform/ports/SystemLocale.h"

#include <windows.h>

namespace qx {

std::string systemLocaleName() {
    wchar_t buf[LOCALE_NAME_MAX_LENGTH] = {};
    const int n = GetUserDefaultLocaleName(buf, LOCALE_NAME_MAX_LENGTH);
    std::string out;
    // Locale names are ASCII ("id-ID"); anything else is not a language we know.
    for (int i = 0; i + 1 < n; ++i) out += buf[i] < 0x80 ? static_cast<char>(buf[i]) : '?';
    return out;
}

}  // namespace qx
