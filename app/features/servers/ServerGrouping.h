#pragma once
// The server list as people see it: locations (a place of one country) and
// countries, built from the backend's flat list, and the search over them that
// matches names in any UI language with or without accents. Pure functions of
// their arguments and of the current UI language; the callers recompute them on
// every rebuild.
#include "app/core/models/ServerModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace qx {

// One location, made from the first server with its key.
struct Loc {
    std::string flag;           // flagEmoji of the country code
    std::string countryName;    // localizedCountry, the server's country name as fallback
    std::string state;          // the place exactly as the server gives it; may be empty
    std::string countryCode;    // as the model holds it (lower case)
    std::string key;            // "code|place" or "code|country": ServerModel::locKey
    std::string serverCountry;  // the server's own country name
    bool blockedHere = false;   // every server with this key is blocked here

    bool operator==(const Loc&) const = default;
};

// One country with its locations.
struct CountryGroup {
    std::string flag;
    std::string countryName;
    std::string countryCode;
    std::vector<Loc> locations;
    bool blockedHere = false;  // every server of the country is blocked here

    bool operator==(const CountryGroup&) const = default;
};

// The flag emoji of a two-letter code (trimmed, upper-cased); the white flag unless exactly two UTF-16 units.
std::string flagEmoji(std::string_view code);

// The folded search form: lower-cased, trimmed, accents and combining marks removed, Arabic/Farsi letters unified.
std::string deaccent(std::string_view text);

// Locations in order of first appearance, then unblocked first, then by country name (UTF-16 order); stable.
std::vector<Loc> groupLocations(const std::vector<ServerModel>& servers);

// Countries: unblocked first, newest createdAt first, then by country name; stable.
std::vector<CountryGroup> groupCountries(const std::vector<ServerModel>& servers);

// The largest createdAt text among servers (plain text order), "" for none.
std::string newestOf(const std::vector<ServerModel>& servers);

// Whether loc matches a query already folded by deaccent (trimmed here): the whole query in one candidate
// name, or each of its words in some candidate.
bool locMatches(const Loc& loc, std::string_view query);

// A folded query split once for many locations: the trimmed whole and its words ("·" counts as a space).
struct LocQuery {
    explicit LocQuery(std::string_view foldedQuery);
    std::string whole;
    std::vector<std::string> pieces;
};

// The folded names a location is found by (in the current UI language).
std::vector<std::string> searchNames(const Loc& loc);
// locMatches over names made by searchNames.
bool namesMatch(const std::vector<std::string>& names, const LocQuery& query);

// Locations with their search names, made once per list and UI language, so that a keystroke only
// compares texts.
class LocationIndex {
public:
    LocationIndex() = default;
    explicit LocationIndex(std::vector<Loc> locations);
    const std::vector<Loc>& locations() const { return locs_; }
    // The locations that match the folded query, in order: locMatches of each.
    std::vector<Loc> matching(std::string_view foldedQuery) const;

private:
    std::vector<Loc> locs_;
    std::vector<std::vector<std::string>> names_;
};

// a < b in UTF-16 code-unit order (which differs from UTF-8 byte order above U+FFFF).
bool lessUtf16(std::string_view a, std::string_view b);

}  // namespace qx
