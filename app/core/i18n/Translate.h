#pragma once
// Translated texts by key, in the current language (gLang).
#include <span>
#include <string>
#include <string_view>

namespace qx {

// The text of key in gLang, else the English text, else the key itself.
// A hit is a view into static data; a missing key returns the argument, so keep it alive while using the result.
std::string_view tr(std::string_view key);
// tr as an owned string (safe to keep whatever the key's lifetime).
inline std::string trString(std::string_view key) { return std::string(tr(key)); }

// The text of key in the language at index lang (same fallbacks as tr).
std::string_view trIn(std::string_view key, int lang);

// Whether the translation table has key.
bool hasTrKey(std::string_view key);

// tr with every occurrence of placeholder (e.g. "{n}") replaced by value.
std::string trWith(std::string_view key, std::string_view placeholder, std::string_view value);

// Replaces every occurrence of from in text by to.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

namespace detail {
// The choice among one row's texts: the entry at lang when it exists and is not empty; else, for a row of more
// than one entry, the English entry (even empty); else the key.
std::string_view pickText(std::span<const std::string_view> row, int lang, std::string_view key);
}  // namespace detail

}  // namespace qx
