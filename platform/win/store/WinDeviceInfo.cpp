#include "platform/win/store/WinDeviceInfo.h"

#include "platform/win/store/WinComputerName.h"

namespace qx {

Task<std::string> WinDeviceInfo::computerName() {
    std::string name = winComputerName();  // raises when the system does not say
    co_return name;
}

}  // namespace qx
