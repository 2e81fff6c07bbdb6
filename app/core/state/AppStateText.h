#pragma once
// Small text helpers of the application state.
#include "app/core/api/ApiException.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace qx::state_text {

std::string trim(const std::string& s);
std::string lower(std::string s);
std::string upper(std::string s);
// A whole optionally signed decimal integer, else none.
std::optional<long long> parseInt(const std::string& s);
// The text form of a JSON value: a string as it is, null as empty, anything else as JSON text.
std::string textOf(const nlohmann::json& v);
// The member key of obj when obj is a map, else null.
const nlohmann::json& member(const nlohmann::json& obj, const char* key);
// The backend itself refused the session (HTTP 401 or 403).
bool isAuthRejection(const ApiException& e);

}  // namespace qx::state_text
