#include "app/features/servers/ServersView.h"

#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Places.h"
#include "app/core/i18n/TextFold.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppState.h"

#include <cstring>

namespace qx {

void ServersViewState::selectTab(int index) {
    tab = index;
    openCountry.reset();
}

void ServersViewState::closeSearch() {
    searchOpen = false;
    searchText.clear();
}

void ServersViewState::toggleSearch() {
    if (searchOpen)
        closeSearch();
    else
        openSearch();
}

bool ServersViewState::back() {
    if (searchOpen) {
        closeSearch();
        return true;
    }
    if (openCountry) {
        openCountry.reset();
        return true;
    }
    return false;
}

std::string ServersViewState::query() const { return deaccent(searchText); }

namespace {

const std::vector<ServerModel>& serversOf(const ServersInputs& in) {
    static const std::vector<ServerModel> none;
    return in.servers ? *in.servers : none;
}

const CountryGroup* findCountry(const std::vector<CountryGroup>& countries, const std::string& code) {
    for (const auto& c : countries)
        if (c.countryCode == code) return &c;
    return nullptr;
}

}  // namespace

namespace {

// A 64-bit digest of what the groupings read of each server; a changed list changes it.
class Digest {
public:
    void add(std::string_view s) {
        word(s.size());
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            word(w);
        }
        std::uint64_t last = 0;
        std::memcpy(&last, s.data() + i, s.size() - i);
        word(last);
    }
    void word(std::uint64_t w) {
        h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ULL;
        h_ ^= h_ >> 29;
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0x84222325CBF29CE4ULL;
};

std::uint64_t digestOf(const std::vector<ServerModel>& servers) {
    Digest d;
    d.word(servers.size());
    for (const ServerModel& s : servers) {
        d.add(s.countryCode);
        d.add(s.country);
        d.add(s.state);
        d.add(s.createdAt);
        d.word(s.blockedHere ? 1 : 0);
    }
    return d.value();
}

}  // namespace

void ServerGroups::track(const std::vector<ServerModel>& servers) {
    const std::uint64_t fp = digestOf(servers);
    const std::string_view lang = gLang();
    servers_ = &servers;
    if (fp == fingerprint_ && lang == lang_ && (countries_ || locations_)) return;
    fingerprint_ = fp;
    lang_ = std::string(lang);
    countries_.reset();
    locations_.reset();
}

const std::vector<CountryGroup>& ServerGroups::countries() {
    if (!countries_) {
        static const std::vector<ServerModel> none;
        countries_ = groupCountries(servers_ ? *servers_ : none);
        ++groupings_;
    }
    return *countries_;
}

const LocationIndex& ServerGroups::locations() {
    if (!locations_) {
        static const std::vector<ServerModel> none;
        locations_ = LocationIndex(groupLocations(servers_ ? *servers_ : none));
        ++groupings_;
    }
    return *locations_;
}

bool shouldRequestServers(const ServersInputs& in, const ServersViewState& st) {
    return serversOf(in).empty() && !st.loadRequested;
}

ServersView buildServersView(const ServersInputs& in, const ServersViewState& st) {
    ServerGroups groups;
    return buildServersView(in, st, groups);
}

ServersView buildServersView(const ServersInputs& in, const ServersViewState& st, ServerGroups& groups) {
    const auto& servers = serversOf(in);
    groups.track(servers);
    ServersView v;
    const std::string query = st.query();
    const bool typed = !query.empty();
    const bool fieldEmpty = trimmed(st.searchText).empty();

    // The country list is needed by the header (tab 1, a country open, nothing typed) and by the content.
    static const std::vector<CountryGroup> noCountries;
    const std::vector<CountryGroup>& countries =
        st.tab == ServersViewState::kAll && (!typed || fieldEmpty) ? groups.countries() : noCountries;

    const CountryGroup* open = nullptr;
    if (st.tab == ServersViewState::kAll && st.openCountry) open = findCountry(countries, *st.openCountry);
    if (open && fieldEmpty) {
        v.countryHeader = true;
        v.headCode = open->countryCode;
        v.headName = open->countryName;
        v.searchButton = true;
    } else {
        v.searchButton = st.tab != ServersViewState::kOptimal;
    }
    v.searchField = st.searchOpen && st.tab != ServersViewState::kOptimal;

    if (st.tab == ServersViewState::kOptimal) {
        v.content = ServersContent::optimal;
        return v;
    }
    if (in.loadingServers && servers.empty()) {
        v.content = ServersContent::spinner;
        return v;
    }
    if (st.tab == ServersViewState::kAll && !typed && !st.openCountry) {
        v.content = ServersContent::countries;
        v.countries = countries;
        v.emptyText = std::string(tr("no_server"));
        v.entranceKey = "countries:" + std::to_string(v.countries.size());
        return v;
    }

    v.content = ServersContent::locations;
    if (typed) {
        v.locations = groups.locations().matching(query);
    } else if (st.tab == ServersViewState::kFavourites) {
        static const std::set<std::string> noFavourites;
        const auto& favs = in.favorites ? *in.favorites : noFavourites;
        if (!favs.empty())
            for (const auto& loc : groups.locations().locations())
                if (favs.count(loc.key)) v.locations.push_back(loc);
    } else if (open) {
        v.locations = open->locations;
    }
    v.emptyText = std::string(tr(st.tab == ServersViewState::kFavourites ? "no_fav_location" : "no_location"));
    v.entranceKey = "locations:" + st.openCountry.value_or("") + ":" + std::to_string(st.tab) + ":" +
                    std::to_string(v.locations.size());
    return v;
}

std::string locLabel(const Loc& loc) {
    return placeLabel(loc.countryCode, loc.countryName, loc.state, loc.serverCountry);
}

std::string optimalLabel(const ServerModel& s) {
    return placeLabel(s.countryCode, localizedCountry(s.countryCode, s.country), s.state, s.country);
}

std::string optimalFlag(const ServerModel& s) {
    if (s.countryCode.empty()) return "\U0001F3F3\uFE0F";
    return countryFlag(s.countryCode);
}

LatencyPill latencyPill(int ms) {
    constexpr std::uint32_t kTeal = 0xFF27C2A8, kYellow = 0xFFFFD66B, kOrange = 0xFFFF8F6B, kGrey = 0xFF6B7A90;
    if (ms >= kNoAnswerMs) return {kGrey, false, "\u2014"};
    if (ms <= 0) return {kTeal, true, {}};  // listed while connected: nothing measured
    const std::string text = std::to_string(ms) + " ms";
    if (ms < 90) return {kTeal, true, text};
    if (ms < 180) return {kYellow, true, text};
    return {kOrange, true, text};
}

bool fastestTag(const std::vector<OptimalServer>& rows, std::size_t index) {
    if (index != 0 || rows.empty()) return false;
    const auto& r = rows.front();
    return r.ms < kNoAnswerMs && !r.server.blockedHere && r.ms >= 1 && r.ms <= 89;
}

LocationPick pickForLocation(const std::optional<ServerModel>& picked) {
    LocationPick p;
    if (!picked) return p;
    p.server = picked;
    p.warnBlocked = picked->blockedHere;
    return p;
}

}  // namespace qx
