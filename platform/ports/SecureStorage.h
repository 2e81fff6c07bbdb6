#pragma once
#include "base/async/Task.h"
#include "platform/ports/PluginRegistrar.h"

#include <map>
#include <optional>
#include <string>

namespace qx {

// The encrypted key-value store of the platform. Operations raise on platform
// errors; the settings store above it turns a failed read into "absent".
class SecureStorage : public Plugin {
public:
    virtual Task<std::optional<std::string>> read(std::string key) = 0;
    virtual Task<void> write(std::string key, std::string value) = 0;
    virtual Task<void> remove(std::string key) = 0;
    virtual Task<std::map<std::string, std::string>> readAll() = 0;
    virtual Task<void> removeAll() = 0;
};

}  // namespace qx
