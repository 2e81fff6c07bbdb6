// The server list screen's view state and builds without widgets: back, search
// and tabs together, the content rules, the latency pills and the fastest tag,
// and what a tap on a location leads to.
#include "app/core/i18n/Translate.h"
#include "app/features/servers/ServersView.h"
#include "LangGuard.h"

#include "sim/fakes/ServerRows.h"

#include <gtest/gtest.h>

namespace {

using qx::OptimalServer;
using qx::ServerModel;
using qx::ServersContent;
using qx::ServersInputs;
using qx::ServersViewState;

using qx::sim::serverRow;

std::vector<std::string> keys(const std::vector<qx::Loc>& locs) {
    std::vector<std::string> out;
    for (const auto& l : locs) out.push_back(l.key);
    return out;
}

class ServersViewTest : public ::testing::Test {
protected:
    LangGuard lang{"en"};
    std::vector<ServerModel> servers{serverRow("1", "de", "Berlin", "Germany"), serverRow("2", "de", "Frankfurt", "Germany"),
                                     serverRow("3", "jp", "Tokyo", "Japan"), serverRow("4", "vn", "Hanoi", "Vietnam")};
    std::set<std::string> favourites{"jp|Tokyo"};
    ServersInputs in() const { return {&servers, &favourites, false, true}; }
    std::string text(const char* key) const { return std::string(qx::tr(key)); }
};

TEST_F(ServersViewTest, BackClosesTheSearchFirstThenTheCountryThenLetsThePopThrough) {
    ServersViewState st;
    st.selectTab(ServersViewState::kAll);
    st.openCountry = "de";
    st.toggleSearch();
    st.searchText = "tok";
    ASSERT_TRUE(st.back());
    EXPECT_FALSE(st.searchOpen);
    EXPECT_EQ(st.searchText, "");
    EXPECT_EQ(st.openCountry, "de");
    ASSERT_TRUE(st.back());
    EXPECT_FALSE(st.openCountry);
    EXPECT_FALSE(st.back());
}

TEST_F(ServersViewTest, AQueryOverAnOpenCountryShowsMatchesOfAllCountriesUnderTheTabRow) {
    ServersViewState st;
    st.selectTab(ServersViewState::kAll);
    st.openCountry = "de";
    auto v = buildServersView(in(), st);
    EXPECT_TRUE(v.countryHeader);
    EXPECT_EQ(v.headName, "Germany");
    EXPECT_EQ(keys(v.locations), (std::vector<std::string>{"de|Berlin", "de|Frankfurt"}));

    st.openSearch();
    st.searchText = " Tok ";
    v = buildServersView(in(), st);
    EXPECT_FALSE(v.countryHeader);
    EXPECT_TRUE(v.searchField);
    EXPECT_EQ(keys(v.locations), (std::vector<std::string>{"jp|Tokyo"}));

    st.searchText.clear();  // the open country comes back
    v = buildServersView(in(), st);
    EXPECT_TRUE(v.countryHeader);
    EXPECT_EQ(v.locations.size(), 2u);
}

TEST_F(ServersViewTest, TabsCloseTheCountryButKeepTheSearchWhichTabZeroIgnores) {
    ServersViewState st;
    st.selectTab(ServersViewState::kAll);
    st.openCountry = "de";
    st.openSearch();
    st.searchText = "viet";
    st.selectTab(ServersViewState::kOptimal);
    EXPECT_FALSE(st.openCountry);
    EXPECT_TRUE(st.searchOpen);
    EXPECT_EQ(st.searchText, "viet");
    auto v = buildServersView(in(), st);
    EXPECT_EQ(v.content, ServersContent::optimal);
    EXPECT_FALSE(v.searchField);
    EXPECT_FALSE(v.searchButton);

    // Favourites with a query: every match, favourite or not; nothing found says "no favourites".
    st.selectTab(ServersViewState::kFavourites);
    v = buildServersView(in(), st);
    EXPECT_TRUE(v.searchField);
    EXPECT_EQ(keys(v.locations), (std::vector<std::string>{"vn|Hanoi"}));
    st.searchText = "zzz";
    v = buildServersView(in(), st);
    EXPECT_TRUE(v.locations.empty());
    EXPECT_EQ(v.emptyText, text("no_fav_location"));
    st.searchText.clear();
    v = buildServersView(in(), st);
    EXPECT_EQ(keys(v.locations), (std::vector<std::string>{"jp|Tokyo"}));
}

TEST_F(ServersViewTest, ContentRules) {
    ServersViewState st;
    st.selectTab(ServersViewState::kAll);
    auto v = buildServersView(in(), st);
    EXPECT_EQ(v.content, ServersContent::countries);
    EXPECT_EQ(v.countries.size(), 3u);
    EXPECT_EQ(v.emptyText, text("no_server"));

    // Loading an empty list: the spinner; the optimal tab never shows it.
    std::vector<ServerModel> none;
    ServersInputs loading{&none, &favourites, true, true};
    EXPECT_EQ(buildServersView(loading, st).content, ServersContent::spinner);
    EXPECT_EQ(buildServersView(loading, ServersViewState{}).content, ServersContent::optimal);

    // An open country that left the reloaded list: the tab row and "no location".
    st.openCountry = "fr";
    v = buildServersView(in(), st);
    EXPECT_FALSE(v.countryHeader);
    EXPECT_EQ(v.content, ServersContent::locations);
    EXPECT_TRUE(v.locations.empty());
    EXPECT_EQ(v.emptyText, text("no_location"));
    st.selectTab(ServersViewState::kAll);
    EXPECT_EQ(buildServersView(in(), st).content, ServersContent::countries);
}

TEST_F(ServersViewTest, TheListIsRequestedOnceAndOnlyWhileEmpty) {
    std::vector<ServerModel> none;
    ServersViewState st;
    EXPECT_FALSE(shouldRequestServers(in(), st));
    EXPECT_TRUE(shouldRequestServers({&none, &favourites, false, true}, st));
    st.loadRequested = true;
    EXPECT_FALSE(shouldRequestServers({&none, &favourites, false, true}, st));
}

TEST_F(ServersViewTest, EntranceKeyFollowsRowCountTabAndCountry) {
    ServersViewState st;
    st.selectTab(ServersViewState::kAll);
    const auto countries = buildServersView(in(), st).entranceKey;
    st.openCountry = "de";
    const auto de = buildServersView(in(), st).entranceKey;
    EXPECT_NE(countries, de);
    favourites.insert("de|Berlin");  // a heart changes no row count
    EXPECT_EQ(buildServersView(in(), st).entranceKey, de);
    servers.push_back(serverRow("5", "de", "Munich", "Germany"));
    EXPECT_NE(buildServersView(in(), st).entranceKey, de);
}

// Groupings kept between builds give the views of fresh builds, and are made again only when the
// list (even changed in place) or the language changed.
TEST_F(ServersViewTest, KeptGroupingsGiveFreshViewsAndRegroupOnlyOnChange) {
    servers.push_back(serverRow("5", "VN", "Hà Nội", "Việt Nam"));
    servers.push_back(serverRow("6", "de", "München", "Germany", true));
    qx::ServerGroups kept;
    ServersViewState st;
    st.selectTab(ServersViewState::kAll);
    st.toggleSearch();
    const auto same = [&](const ServersViewState& state) {
        const qx::ServersView fresh = qx::buildServersView(in(), state);
        const qx::ServersView v = qx::buildServersView(in(), state, kept);
        EXPECT_EQ(v.countries, fresh.countries);
        EXPECT_EQ(v.locations, fresh.locations);
        EXPECT_EQ(v.countryHeader, fresh.countryHeader);
        EXPECT_EQ(v.headName, fresh.headName);
        EXPECT_EQ(v.entranceKey, fresh.entranceKey);
        // The old way: every location of a fresh grouping tried against the query.
        if (!state.query().empty()) {
            std::vector<qx::Loc> want;
            for (const auto& l : qx::groupLocations(servers))
                if (qx::locMatches(l, state.query())) want.push_back(l);
            EXPECT_EQ(v.locations, want) << state.searchText;
        }
    };
    for (const char* typed : {"", "g", "ge", "Germ", "MÜN", "ha noi", "Việt", "viet nam", "xyz", " "}) {
        st.searchText = typed;
        same(st);
    }
    st.searchText.clear();
    st.openCountry = "de";
    same(st);
    const int grouped = kept.groupings();
    EXPECT_EQ(grouped, 2);  // the countries and the locations, once each
    for (const int tab : {ServersViewState::kFavourites, ServersViewState::kAll}) {
        st.selectTab(tab);
        same(st);
    }
    EXPECT_EQ(kept.groupings(), grouped);

    servers[2].state = "Osaka";  // in place: the same vector, other content
    st.searchText = "osaka";
    same(st);
    EXPECT_GT(kept.groupings(), grouped);
    const int afterEdit = kept.groupings();
    {
        LangGuard vi("vi");
        st.searchText = "nhat";
        same(st);
        EXPECT_GT(kept.groupings(), afterEdit);
    }
}

TEST(LatencyPill, GradesTheMeasuredTime) {
    struct Case {
        int ms;
        std::uint32_t color;
        bool answered;
        std::string text;
    };
    const Case cases[] = {
        {0, 0xFF27C2A8, true, ""},           {1, 0xFF27C2A8, true, "1 ms"},
        {89, 0xFF27C2A8, true, "89 ms"},     {90, 0xFFFFD66B, true, "90 ms"},
        {179, 0xFFFFD66B, true, "179 ms"},   {180, 0xFFFF8F6B, true, "180 ms"},
        {99998, 0xFFFF8F6B, true, "99998 ms"}, {99999, 0xFF6B7A90, false, "\u2014"},
        {150000, 0xFF6B7A90, false, "\u2014"},
    };
    for (const auto& c : cases) {
        const auto p = qx::latencyPill(c.ms);
        EXPECT_EQ(p.color, c.color) << c.ms;
        EXPECT_EQ(p.answered, c.answered) << c.ms;
        EXPECT_EQ(p.text, c.text) << c.ms;
    }
}

TEST(FastestTag, FirstRowOnlyMeasuredUnblockedAndUnder90) {
    auto rows = [](int ms, bool blocked) {
        std::vector<OptimalServer> r{{serverRow("a", "de", "", "Germany", blocked), ms},
                                     {serverRow("b", "de", "", "Germany"), 5}};
        return r;
    };
    EXPECT_TRUE(qx::fastestTag(rows(89, false), 0));
    EXPECT_TRUE(qx::fastestTag(rows(1, false), 0));
    EXPECT_FALSE(qx::fastestTag(rows(89, false), 1));  // never a later row
    EXPECT_FALSE(qx::fastestTag(rows(90, false), 0));
    EXPECT_FALSE(qx::fastestTag(rows(0, false), 0));  // listed while connected
    EXPECT_FALSE(qx::fastestTag(rows(99999, false), 0));
    EXPECT_FALSE(qx::fastestTag(rows(20, true), 0));  // blocked here
    EXPECT_FALSE(qx::fastestTag({}, 0));
}

TEST(LocationPick, AGoneLocationIsNotReplacedByAnotherServer) {
    EXPECT_FALSE(qx::pickForLocation(std::nullopt).server);
    const auto blocked = qx::pickForLocation(serverRow("x", "jp", "Tokyo", "Japan", true));
    ASSERT_TRUE(blocked.server);
    EXPECT_EQ(blocked.server->id, "x");
    EXPECT_TRUE(blocked.warnBlocked);
    EXPECT_FALSE(qx::pickForLocation(serverRow("y", "jp", "Tokyo", "Japan")).warnBlocked);
}

TEST(RowLabels, PlaceLabelsAndTheWhiteFlagForNoCode) {
    LangGuard lang("en");
    EXPECT_EQ(qx::optimalFlag(serverRow("a", "", "", "")), "\U0001F3F3\uFE0F");
    EXPECT_EQ(qx::optimalFlag(serverRow("a", "de", "", "")), "\U0001F1E9\U0001F1EA");
    EXPECT_EQ(qx::optimalLabel(serverRow("a", "de", "Berlin", "Deutschland")), "Germany \u00B7 Berlin");
    qx::Loc loc;
    loc.countryCode = "de";
    loc.countryName = "Germany";
    loc.state = "";
    loc.serverCountry = "Germany";
    EXPECT_EQ(qx::locLabel(loc), "Germany");
}

}  // namespace
