#pragma once
// The translated text of a key. Models and the backend client take it as a value
// so they stay independent of where translations live; an empty lookup gives the
// key itself.
#include <functional>
#include <string>

namespace qx {

using TextLookup = std::function<std::string(const std::string& key)>;

inline std::string lookupText(const TextLookup& tr, const std::string& key) { return tr ? tr(key) : key; }

}  // namespace qx
