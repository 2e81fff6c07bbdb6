#include "runner/win/Utf8.h"
#include "platform/win/common/Utf16.h"

#include <windows.h>
#include <shellapi.h>

namespace qx::runner {

std::string ToUtf8(const wchar_t* text) { return text == nullptr ? std::string() : win::narrow(text); }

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
