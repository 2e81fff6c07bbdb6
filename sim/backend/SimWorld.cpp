/*
 * Builds a set of servers from a place table and a seed, then rates them for a caller's country.
 * Each drawn trait depends on the seed and a tag with the server's index, so the same arguments
 * give the same world, while reordering the table gives places other ids and keys. No method here
 * changes the lists after construction, which keeps the returned pointers usable while the world
 * lives. Rankings add a load supplied by the caller to a delay worked out from distance.
 */
#include "sim/backend/SimWorld.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qx::sim {

namespace {

// One row stands for count servers at a place, 30 over the whole table. cc must be a code from
// makeCountries, since the constructor uses the country it looks up without a test.
struct Place {
    const char* cc;
    const char* state;
    int count;
};

// Where the service has servers; place names as the location tables spell them.
const Place kPlaces[] = {
    {"vn", "Hanoi", 2},         {"vn", "Ho Chi Minh City", 2},
    {"sg", "Singapore", 2},     {"jp", "Tokyo", 3},
    {"hk", "Kowloon", 2},       {"th", "Bangkok", 2},
    {"my", "Kuala Lumpur", 1},  {"id", "Jakarta", 1},
    {"ph", "Metro Manila", 1},  {"us", "Los Angeles, California", 2},
    {"us", "New York", 1},      {"us", "Dallas, Texas", 1},
    {"gb", "London", 2},        {"de", "Hesse", 2},
    {"fr", "Île-de-France", 2}, {"nl", "North Holland", 2},
    {"au", "New South Wales", 1}, {"br", "São Paulo", 1},
};

// The order matters: a country's position plus one becomes the third number of its servers'
// addresses, so new countries belong at the end if existing addresses are to stay.
std::vector<SimCountry> makeCountries() {
    return {
        {"vn", "Vietnam", 21.03, 105.85, "HAN", "Hanoi"},
        {"sg", "Singapore", 1.35, 103.82, "SIN", "Singapore"},
        {"jp", "Japan", 35.68, 139.69, "NRT", "Tokyo"},
        {"hk", "Hong Kong", 22.32, 114.17, "HKG", "Hong Kong"},
        {"th", "Thailand", 13.76, 100.50, "BKK", "Bangkok"},
        {"my", "Malaysia", 3.14, 101.69, "KUL", "Kuala Lumpur"},
        {"id", "Indonesia", -6.21, 106.85, "CGK", "Jakarta"},
        {"ph", "Philippines", 14.60, 120.98, "MNL", "Manila"},
        {"us", "United States", 37.77, -100.0, "LAX", "Los Angeles"},
        {"gb", "United Kingdom", 51.51, -0.13, "LHR", "London"},
        {"de", "Germany", 50.11, 8.68, "FRA", "Frankfurt am Main"},
        {"fr", "France", 48.86, 2.35, "CDG", "Paris"},
        {"nl", "Netherlands", 52.37, 4.90, "AMS", "Amsterdam"},
        {"au", "Australia", -33.87, 151.21, "SYD", "Sydney"},
        {"br", "Brazil", -23.55, -46.63, "GRU", "São Paulo"},
    };
}

std::string isoDate(int daysAfter20240101, int secondOfDay) {
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    long z = 19723 + daysAfter20240101 + 719468;  // 2024-01-01 is day 19723
    // Years start in March here, which puts the leap day at the end; an era is 400 years of 146097
    // days. Argument 0 gives z = 739191, era 5, day 8706 of the era and year 23 in it, so y is
    // 2023.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month 0 is March. The example goes on with day 306 of the year, mp 10, d 1 and m 1; January
    // and February belong to the next calendar year, so the output adds one and prints 2024-01-01.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04ld-%02u-%02uT%02d:%02d:%02d.000Z", y + (m <= 2), m, d, secondOfDay / 3600,
                  secondOfDay / 60 % 60, secondOfDay % 60);
    return buf;
}

}  // namespace

// Haversine formula on a sphere of 6371 km radius, with arguments in degrees. The squared sines
// make it take the short way across the 180th meridian without special handling.
double distanceKm(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    const double dLat = (lat2 - lat1) * kRad, dLon = (lon2 - lon1) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 6371.0 * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

SimWorld::SimWorld(std::uint64_t seed, const std::string& qgxMode, int serverNet)
    : seed_(seed), countries_(makeCountries()) {
    int index = 0;
    int countryNo = 0;
    std::string lastCc;
    for (const Place& p : kPlaces) {
        // Rows of the same country share one number, its position in countries_ counted from 1, so
        // "vn" is 1 and "sg" is 2.
        if (p.cc != lastCc) {
            lastCc = p.cc;
            countryNo = 0;
            for (std::size_t i = 0; i < countries_.size(); ++i)
                if (countries_[i].code == p.cc) countryNo = static_cast<int>(i) + 1;
        }
        const SimCountry* c = country(p.cc);
        for (int k = 0; k < p.count; ++k, ++index) {
            const std::string tag = "server/" + std::to_string(index);
            SimServer s;
            s.index = index;
            s.id = deriveHex(seed, tag + "/id", 12);  // 24 hex digits
            s.country = c->name;
            s.countryCode = c->code;
            s.state = p.state;
            // index runs on over all places, so the last number is unique by itself. The first
            // Tokyo server has index 6 and Japan is third, which with serverNet 81 gives
            // 127.81.3.16.
            s.ipAddress = "127." + std::to_string(serverNet) + "." + std::to_string(countryNo) + "." + std::to_string(10 + index);
            // One 32-bit value feeds several traits through different shifts, so changing a shift
            // or a divisor alters the worlds that existing seeds give.
            const std::uint32_t h = deriveU32(seed, tag + "/traits");
            s.adblockReady = h % 2 == 0;
            // Gives 8 to 87.
            s.baseLoad = 8 + static_cast<int>((h >> 8) % 80);
            // Most servers are a year or two old; a few went up this month.
            const int day = (h >> 16) % 9 == 0 ? 1065 + static_cast<int>((h >> 20) % 10)
                                               : static_cast<int>((h >> 16) % 900);
            // day is 1065 to 1074 for about one server in nine and 0 to 899 for the others; the
            // time of day is drawn separately.
            s.createdAt = isoDate(day, static_cast<int>(deriveU32(seed, tag + "/time") % 86400));
            const std::uint32_t j = deriveU32(seed, tag + "/place");
            // Scatters servers around the country's point by -1.00 to +0.99 degrees. The cast
            // comes before the subtraction because an unsigned 50 - 100 would wrap to a huge
            // number.
            s.lat = c->lat + (static_cast<int>(j % 200) - 100) / 100.0;
            s.lon = c->lon + (static_cast<int>((j >> 8) % 200) - 100) / 100.0;
            s.wgKey = x25519FromSeed(seed, tag + "/wg");
            s.realityKey = x25519FromSeed(seed, tag + "/reality");
            s.realityShortId = deriveHex(seed, tag + "/sid", 4);
            // "reality" turns this on for all servers and "mixed" for about a third; any other
            // mode leaves it off.
            s.offersReality = qgxMode == "reality" || (qgxMode == "mixed" && (h >> 24) % 3 == 0);
            // Gives 64500 to 64509, which keeps clear of the 64496 that SimPublic reports for the
            // home network.
            s.asn = 64500 + static_cast<int>((h >> 4) % 10);
            servers_.push_back(std::move(s));
        }
    }
}

const SimServer* SimWorld::server(const std::string& id) const {
    for (const auto& s : servers_)
        if (s.id == id) return &s;
    return nullptr;
}

const SimCountry* SimWorld::country(const std::string& code) const {
    for (const auto& c : countries_)
        if (c.code == code) return &c;
    return nullptr;
}

// A caller of unknown country or in the server's own country is not blocked. For the rest about
// one pair in ten is, and the answer for a pair stays the same on every call because it comes from
// the seed.
bool SimWorld::blockedFor(const SimServer& s, const std::string& callerCc) const {
    if (callerCc.empty() || callerCc == s.countryCode) return false;
    return deriveU32(seed_, "blocked/" + callerCc + "/" + s.id) % 10 == 0;
}

int SimWorld::rttFrom(const std::string& callerCc, const SimServer& s) const {
    const SimCountry* c = country(callerCc);
    // The same delay for every server, so for an unknown country the ranking follows load alone.
    if (!c) return 150;
    // Light in fibre plus routing detours: about 1 ms per 100 km of great circle, both ways.
    return 4 + static_cast<int>(distanceKm(c->lat, c->lon, s.lat, s.lon) / 100.0 * 1.4);
}

// The lowest score comes first. A server at 18 ms with load 50 scores 48 and falls behind one at
// 40 ms with load 10, which scores 46. load is called once per server before sorting, so a
// changing load can't upset the comparison, and the stable sort keeps table order between equal
// scores.
std::vector<const SimServer*> SimWorld::ranked(const std::string& callerCc, const LoadOf& load) const {
    std::vector<std::pair<double, const SimServer*>> scored;
    for (const auto& s : servers_) scored.push_back({rttFrom(callerCc, s) + 0.6 * load(s), &s});
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const SimServer*> out;
    for (const auto& [score, s] : scored) out.push_back(s);
    return out;
}

// The head of the same ranking that optimal cuts at ten, so with equal loads these four also lead
// that list.
std::vector<const SimServer*> SimWorld::best(const std::string& callerCc, const LoadOf& load) const {
    auto r = ranked(callerCc, load);
    if (r.size() > 4) r.resize(4);
    return r;
}

std::vector<const SimServer*> SimWorld::optimal(const std::string& callerCc, const LoadOf& load) const {
    auto r = ranked(callerCc, load);
    if (r.size() > 10) r.resize(10);
    return r;
}

// load is passed in, so the reply can show a current figure instead of baseLoad. blockedHere
// depends on the caller, so the result must not be reused for another country.
nlohmann::ordered_json SimWorld::serverJson(const SimServer& s, const std::string& callerCc, int load) const {
    return {{"id", s.id},
            {"country", s.country},
            {"countryCode", s.countryCode},
            {"state", s.state},
            {"ipAddress", s.ipAddress},
            {"adblockReady", s.adblockReady},
            {"load", load},
            {"createdAt", s.createdAt},
            {"blockedHere", blockedFor(s, callerCc)}};
}

}  // namespace qx::sim
