#pragma once
// Parameters of a usage event: a JSON object whose members keep their order.
// Values are texts or integers; yes/no values are the integers 1 and 0.
#include <nlohmann/json.hpp>

namespace qx {

using EventParams = nlohmann::ordered_json;

// A copy of `base` with the members of `extra` appended (a member of the same
// name is replaced in place).
EventParams withMembers(EventParams base, const EventParams& extra);

}  // namespace qx
