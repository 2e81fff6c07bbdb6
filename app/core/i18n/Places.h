#pragma once
// Localized country and place names of server locations, and the label "country · place".
#include <string>
#include <string_view>

namespace qx {

// The name of region code in gLang, else in English, else fallback when not empty, else the code as given.
std::string localizedCountry(std::string_view code, std::string_view fallback = {});
// The English name of region code, else fallback.
std::string countryNameEn(std::string_view code, std::string_view fallback = {});

// The name of the place in gLang ("" when the place is hidden); an unknown place is shown as sent, trimmed.
std::string localizedPlace(std::string_view code, std::string_view place, std::string_view country = {});
// The English name of the place ("" when hidden); an unknown place is returned trimmed.
std::string placeNameEn(std::string_view code, std::string_view place);

// label, " · " and the localized place; just the label when the place is empty, hidden or equal to it;
// just the place when the label is empty.
std::string placeLabel(std::string_view code, std::string_view label, std::string_view place,
                       std::string_view country = {});

// "code|place", both trimmed and lower-cased: the key of the place table.
std::string placeKey(std::string_view code, std::string_view place);

namespace detail {
// A place that is never shown: empty, one of the hidden keys, the country argument, or any of the 23 names of the
// code's country (so a place that is just its country's name, in any language, shows nothing).
bool placeHidden(std::string_view code, std::string_view place, std::string_view country);
}  // namespace detail

}  // namespace qx
