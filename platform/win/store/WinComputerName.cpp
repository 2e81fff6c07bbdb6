#include "platform/win/store/WinComputerName.h"

#include "platform/win/common/Utf16.h"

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
    return win::narrow(name);
}

}  // namespace qx
