/*
 * Caches the stored network map and keeps memory and store in step when entries are forgotten. The
 * first caller starts a load that later callers share; once the cache is filled, reads no longer
 * touch the store. An epoch number ties each load to the state it began in, so clearing during a
 * load cannot bring old entries back. Store errors are swallowed throughout.
 */
#include "app/core/routing/NetMemory.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace qx {

NetMemory::Map NetMemory::decode(const std::optional<std::string>& text) {
    Map out;
    if (!text || text->empty()) return out;
    try {
        // Without exceptions, bad text parses to a discarded value, which the object check then
        // turns into an empty map.
        const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
        if (!j.is_object()) return out;
        for (const auto& [k, v] : j.items()) {
            if (k.empty() || !v.is_number()) continue;
            if (v.is_number_integer()) {
                // 18446744073709551615 would turn negative in a signed integer, so it is clamped
                // to 9223372036854775807.
                if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                    out[k] = std::numeric_limits<std::int64_t>::max();
                else
                    out[k] = v.get<std::int64_t>();
                continue;
            }
            const double d = v.get<double>();
            if (!std::isfinite(d)) continue;
            // Fractions cut toward zero; values beyond the integer range are clamped.
            const double t = std::trunc(d);
            // The bound is 2^63, one above the largest integer, so equality must clamp too:
            // casting it would be undefined. -3.7 ends as -3.
            if (t >= 9.2233720368547758e18)
                out[k] = std::numeric_limits<std::int64_t>::max();
            else if (t <= -9.2233720368547758e18)
                out[k] = std::numeric_limits<std::int64_t>::min();
            else
                out[k] = static_cast<std::int64_t>(t);
        }
    } catch (...) {
        return {};
    }
    return out;
}

namespace {
// An unreadable store reads as nothing stored.
Task<std::optional<std::string>> readOrNothing(KeyStringStore* store) {
    try {
        std::optional<std::string> text = co_await store->read(NetMemory::kStoreKey);
        co_return text;
    } catch (...) {
        co_return std::nullopt;
    }
}
}  // namespace

Task<NetMemory::Map> NetMemory::_docDia(std::uint64_t epoch) {
    const std::optional<std::string> text = co_await readOrNothing(&store_);
    Map loaded = decode(text);
    // A load begun at epoch 0 and overtaken by xoaHet sees epoch 1 here and returns the current
    // cache instead of the old text.
    if (epoch != epoch_) loaded = cache_ ? *cache_ : Map{};  // forgotten meanwhile: not kept
    else if (!cache_) cache_ = loaded;
    else loaded = *cache_;
    co_return loaded;
}

// Results are returned as copies of locals: QCoro moves from an lvalue given to
// co_return, which would empty the cache.
Task<NetMemory::Map> NetMemory::_nap() {
    if (cache_) {
        Map copy = *cache_;
        co_return copy;
    }
    if (!pending_.isValid()) pending_ = SharedResult<Map>(_docDia(epoch_));
    // A local copy keeps the load alive for this caller while xoaHet replaces pending_.
    SharedResult<Map> load = pending_;
    Map m = co_await load;
    // Another caller may have removed entries before this one resumed, so the cache outranks the
    // load's result.
    if (cache_) m = *cache_;
    co_return m;
}

Task<void> NetMemory::xoa(std::string key) {
    if (key.empty()) co_return;
    // Loading first matters because the save below rewrites the whole object: removing "a" from
    // {"a":1,"b":2} must store {"b":2}.
    co_await _nap();
    if (!cache_ || cache_->erase(key) == 0) co_return;
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : *cache_) j[k] = v;
    try {
        co_await store_.save(kStoreKey, j.dump());
    } catch (...) {
        // a failing save is ignored
    }
}

Task<void> NetMemory::xoaHet() {
    // An empty map, not an empty optional: later reads are answered from it and do not reach the
    // store while the removal is still running.
    cache_ = Map{};
    ++epoch_;
    pending_ = SharedResult<Map>();
    try {
        co_await store_.remove(kStoreKey);
    } catch (...) {
        // a failing delete is ignored
    }
}

}  // namespace qx
