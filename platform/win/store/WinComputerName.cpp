#include "platform/win/store/WinComputerName.h"

#include <windows.h>

#include <stdexcept>

namespace qx {

std::string winComputerName() {
    DWORD size = 0;
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) throw std::runtime_error("computer name unavailable");
    std::wstring name(size, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size))
        throw std::runtime_error("computer name unavailable");
    name.resize(size);
    if (name.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace qx
