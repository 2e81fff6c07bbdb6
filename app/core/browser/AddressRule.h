#pragma once
// The browser's address rule: what the address field's text loads, the web
// search of a text, and the home page.
#include <optional>
#include <string>

namespace qx::browser {

// The URL that text loads; nullopt for a text that is empty after trimming.
// "http://" / "https://" (case-sensitive) as typed; a text with a space is a
// search; a text with a "." gets "https://"; anything else is a search.
std::optional<std::string> addressRuleUrl(const std::string& text);

// The search page ("/search") on the host of the built-in home page, with the
// text in "q" encoded as a URI component.
std::string webSearchUrl(const std::string& text, const std::string& builtInHome);

// The home page: configured trimmed, or builtInHome when that is empty.
std::string homeUrl(const std::string& configured, const std::string& builtInHome);

}  // namespace qx::browser
