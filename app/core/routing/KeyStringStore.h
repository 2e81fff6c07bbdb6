#pragma once
// The slice of the settings store the routing state needs: text values by key.
#include "base/async/Task.h"

#include <optional>
#include <string>

namespace qx {

class KeyStringStore {
public:
    virtual ~KeyStringStore() = default;
    virtual Task<std::optional<std::string>> read(std::string key) = 0;  // none: absent
    virtual Task<void> save(std::string key, std::string value) = 0;
    virtual Task<void> remove(std::string key) = 0;
};

}  // namespace qx
