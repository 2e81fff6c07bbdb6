#pragma once
// The device-information service on Windows: the computer name.
#include "platform/ports/DeviceInfoService.h"

namespace qx {

class WinDeviceInfo final : public DeviceInfoService {
public:
    Task<std::string> computerName() override;
};

}  // namespace qx
