#pragma once
// A server as the backend lists it, in one line: the fixed server lists of the
// tests and the gallery pictures.
#include "app/core/models/ServerModel.h"

#include <string>

namespace qx::sim {

inline ServerModel serverRow(std::string id, std::string code, std::string place, std::string country,
                             bool blocked = false, std::string createdAt = {}) {
    ServerModel s;
    s.id = std::move(id);
    s.countryCode = std::move(code);
    s.state = std::move(place);
    s.country = std::move(country);
    s.blockedHere = blocked;
    s.createdAt = std::move(createdAt);
    return s;
}

}  // namespace qx::sim
