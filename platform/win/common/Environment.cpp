// Environment values through the wide API, converted once to UTF-8.
#include "platform/ports/Environment.h"
#include "platform/win/common/Utf16.h"

#include <windows.h>

namespace qx {

std::string environmentValue(const char* name) {
    const std::wstring wideName = win::widen(name);
    if (wideName.empty()) return {};
    std::wstring value(256, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {  // the value may grow between two calls
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            return win::narrow(value);
        }
        value.assign(n, L'\0');
    }
    return {};
}

}  // namespace qx
