// The system locale name, the one platform-specific piece of the language code.
#include "app/core/i18n/DeviceLang.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QLocale>
#endif

namespace qx {

std::string systemLocaleName() {
#ifdef _WIN32
    wchar_t buf[LOCALE_NAME_MAX_LENGTH] = {};
    const int n = GetUserDefaultLocaleName(buf, LOCALE_NAME_MAX_LENGTH);
    std::string out;
    // Locale names are ASCII ("id-ID"); anything else is not a language we know.
    for (int i = 0; i + 1 < n; ++i) out += buf[i] < 0x80 ? static_cast<char>(buf[i]) : '?';
    return out;
#else
    return QLocale::system().name().toStdString();
#endif
}

}  // namespace qx
