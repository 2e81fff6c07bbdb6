#pragma once
// Lenient reading of backend JSON: a member that is null counts as missing, and
// "the text of a member" is its string form (7 -> "7", 3.5 -> "3.5").
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qx::json {

using Json = nlohmann::json;

// Nesting allowed in JSON from outside: copying, printing or comparing a value
// recurses once per level, so a deeper document could overflow the stack.
inline constexpr int kMaxOutsideDepth = 64;
// Parses JSON from outside; a discarded value when the text is not JSON or holds
// a value deeper than maxDepth levels (the root is level 0, its members level 1).
Json parseOutside(std::string_view text, int maxDepth = kMaxOutsideDepth);

// The string form of a value; an empty text for null.
std::string textOf(const Json& v);
// The member of an object, or nullptr when v is not an object, the member is
// missing or it is null.
const Json* member(const Json& obj, std::string_view key);
// textOf(member), an empty text when missing.
std::string memberText(const Json& obj, std::string_view key);
// True only when the member is the JSON value true.
bool memberIsTrue(const Json& obj, std::string_view key);
// A whole number: a number's whole part (clamped to int), or a text holding a
// whole number; `fallback` otherwise.
int wholeNumber(const Json* v, int fallback = 0);
// The pieces of the two above, for readers that see numbers and texts without a Json value:
// a float's text (whole values without a fraction), a double's whole part clamped to int,
// and a text holding a whole number (blanks around it and a leading "+" allowed).
std::string floatText(double d);
int clampToInt(double d);
int wholeNumberOfText(std::string_view text, int fallback = 0);
std::string lowerAscii(std::string s);
std::string upperAscii(std::string s);
std::string trimmed(std::string_view s);

}  // namespace qx::json
