#pragma once
// The platform's device-information service: only the computer name is used.
#include "base/async/Task.h"

#include <string>

namespace qx {

class DeviceInfoService {
public:
    virtual ~DeviceInfoService() = default;
    // Raises when the service cannot be reached or the query fails.
    virtual Task<std::string> computerName() = 0;
};

}  // namespace qx
