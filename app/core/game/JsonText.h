#pragma once
// Lenient readings of untrusted JSON shared by the catalog and latency parsers.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qx::gamejson {

// The text form of a JSON value: strings as they are, numbers and booleans in
// decimal, null as empty text, lists and objects as compact JSON.
std::string jsonText(const nlohmann::json& v);

// The member's text form, or empty text when the object lacks it.
std::string memberText(const nlohmann::json& obj, const char* key);

// Strips leading and trailing Unicode white space (and the byte-order mark) from
// UTF-8 text.
std::string trimUnicode(std::string_view s);

// Keeps the first of each exact duplicate, in order.
std::vector<std::string> uniqueInOrder(const std::vector<std::string>& items);

}  // namespace qx::gamejson
