#include "runner/win/Utf8.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace qx::runner {

std::string ToUtf8(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') return {};
    const int length = static_cast<int>(std::wcslen(text));
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    const int written =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr, nullptr);
    if (written <= 0) return {};
    utf8.resize(static_cast<std::size_t>(written));
    return utf8;
}

std::vector<std::string> ArgumentsAsUtf8() {
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr) return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(split[i]));
    LocalFree(split);
    return arguments;
}

}  // namespace qx::runner
