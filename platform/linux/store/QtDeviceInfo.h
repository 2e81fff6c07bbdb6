#pragma once
// Device information here: the host name stands in for the Windows computer name.
#include "app/core/store/DeviceInfoService.h"

namespace qx {

class QtDeviceInfo final : public DeviceInfoService {
public:
    Task<std::string> computerName() override;
};

}  // namespace qx
