/*
 * Reports the fault knobs as JSON and changes them from a JSON object. apply() builds the new
 * state in a copy and assigns it only after the last member has passed, so a bad member leaves the
 * knobs as they were. toJson() uses the names apply() accepts, but leaves out expireSessions,
 * which is an action and not a stored knob.
 */
#include "sim/backend/SimFaults.h"

namespace qx::sim {

nlohmann::ordered_json SimFaults::toJson() const {
    return {{"latencyMs", latencyMs},
            {"errorRate", errorRate},
            {"mainDown", mainDown},
            {"refuseRegistration", refuseRegistration},
            {"refusedServers", refusedServers},
            {"tokenTtlMs", tokenTtlMs}};
}

std::string SimFaults::apply(const nlohmann::json& c, bool* expireSessions) {
    if (!c.is_object()) return "the body must be a JSON object";
    SimFaults next = *this;
    for (const auto& [key, v] : c.items()) {
        if (key == "latencyMs") {
            if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 600'000)
                return "latencyMs must be an integer from 0 to 600000";
            next.latencyMs = v.get<std::int64_t>();
        } else if (key == "errorRate") {
            if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1) return "errorRate must be from 0 to 1";
            next.errorRate = v.get<double>();
        } else if (key == "mainDown" || key == "refuseRegistration" || key == "expireSessions") {
            if (!v.is_boolean()) return key + " must be true or false";
            if (key == "mainDown") next.mainDown = v.get<bool>();
            if (key == "refuseRegistration") next.refuseRegistration = v.get<bool>();
            // Written only when the member is present, so the caller must set a starting value. A
            // null pointer skips it.
            if (key == "expireSessions" && expireSessions) *expireSessions = v.get<bool>();
        } else if (key == "refusedServers") {
            if (!v.is_array()) return "refusedServers must be a list of server ids";
            // The new list replaces the old one: after ["a"], sending ["b"] leaves only b, and []
            // refuses no server by id.
            next.refusedServers.clear();
            for (const auto& id : v) {
                if (!id.is_string()) return "refusedServers must be a list of server ids";
                next.refusedServers.insert(id.get<std::string>());
            }
        } else if (key == "tokenTtlMs") {
            if (!v.is_number_integer() || v.get<std::int64_t>() < 0) return "tokenTtlMs must be an integer of at least 0";
            next.tokenTtlMs = v.get<std::int64_t>();
        } else {
            return "unknown fault: " + key;
        }
    }
    *this = next;
    // An empty text means success, also for an object without members.
    return {};
}

}  // namespace qx::sim
