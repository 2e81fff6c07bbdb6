#pragma once
// Device information here: the host name stands in for the Windows computer name.
#include "platform/ports/DeviceInfoService.h"

namespace qx {

class QtDeviceInfo final : public DeviceInfoService {
public:
    Task<std::string> computerName() override;
};

}  // namespace qx
