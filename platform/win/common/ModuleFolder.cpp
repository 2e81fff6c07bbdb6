#include "platform/win/common/ModuleFolder.h"

#include "platform/win/common/Utf16.h"

#include <windows.h>

#include <string>

namespace qx::win {

std::string modulePathOf(const void* address) {
    HMODULE module = nullptr;
    // A null address would name the program itself.
    if (!address ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return {};
    // Long paths: grow the buffer until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    return narrow(path);
}

std::string moduleFolderOf(const void* address) {
    const std::string path = modulePathOf(address);
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace qx::win
