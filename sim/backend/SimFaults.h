#pragma once
// Fault knobs, set by flags at start and changed at run time through
// POST /_sim/faults with a JSON object of the members to change.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>

namespace qx::sim {

struct SimFaults {
    std::int64_t latencyMs = 0;      // added before every answer (control endpoints excepted)
    double errorRate = 0;            // share of backend requests answered with 500
    bool mainDown = false;           // the main port refuses connections
    bool refuseRegistration = false; // every registration answers SERVER_UNAVAILABLE
    std::set<std::string> refusedServers;  // only these server ids refuse
    std::int64_t tokenTtlMs = 0;     // sessions older than this are refused (0 = never)

    nlohmann::ordered_json toJson() const;
    // Applies the members present; "expireSessions": true is an action the caller
    // performs (*expireSessions is set). Returns an error text for a bad member.
    std::string apply(const nlohmann::json& changes, bool* expireSessions);
};

}  // namespace qx::sim
