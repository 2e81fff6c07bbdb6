#pragma once
// Network memory: network key -> integer, persisted as one JSON object.
#include "base/async/Combinators.h"
#include "app/core/routing/KeyStringStore.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qx {

class NetMemory {
public:
    using Map = std::map<std::string, std::int64_t>;
    static constexpr const char* kStoreKey = "qx_netmem";

    explicit NetMemory(KeyStringStore& store) : store_(store) {}

    // The cached map, or the first load's result (one load, shared by all callers).
    Task<Map> _nap();
    // Forgets one key; saves the rest only when the key was there.
    Task<void> xoa(std::string key);
    // Forgets everything (memory first, then the stored value).
    Task<void> xoaHet();

    // Decodes the stored text; anything unreadable is an empty map.
    static Map decode(const std::optional<std::string>& text);

private:
    Task<Map> _docDia(std::uint64_t epoch);

    KeyStringStore& store_;
    std::optional<Map> cache_;
    SharedResult<Map> pending_;
    std::uint64_t epoch_ = 0;  // raised by xoaHet: an older load must not fill the cache
};

}  // namespace qx
