/*
 * Drives server choice, list loading, geo lookup and favourites against a scripted backend and
 * prober, on a hand-moved clock that makes delays exact. A test fills the fakes first, then either
 * finishes a task with run() or leaves it pending with start() and moves the clock itself. run()
 * moves the clock as far as the task needs, so elapsed time is read before and after it.
 * AppStateTestAccess writes internal state directly, which lets a test be "connected" without a
 * real connect.
 */
#include "tests/core/state/AppStateFixture.h"

namespace qx::test {
namespace {

using ServersTest = AppStateFixture;

std::vector<std::string> ids(const std::vector<ServerModel>& list) {
    std::vector<std::string> out;
    for (auto& s : list) out.push_back(s.id);
    return out;
}

// ---- TCP race ----

TEST_F(ServersTest, RaceSkipsBlockedAndBreaksTiesByBackendOrder) {
    AppState& s = make();
    AppStateTestAccess::homeCountry(s) = "vn";
    backend->bestServers = {srv("A", "sg"), srv("B", "sg"), srv("C", "sg", 10, true)};
    backend->bestCc = "sg";
    // C would win at 20 ms if it were probed, so the result shows that blocked servers are left
    // out before the race. A and B tie at 80 ms, and A wins by coming first in bestServers.
    prober->msByHost = {{"10.0.0.A", 80}, {"10.0.0.B", 80}, {"10.0.0.C", 20}};
    const std::int64_t t0 = clock.elapsed();
    auto r = run(AppStateTestAccess::chonBestCoNguon(s));
    ASSERT_TRUE(r.first);
    EXPECT_EQ(r.first->id, "A");
    EXPECT_EQ(clock.elapsed() - t0, 80);  // raced in parallel
    EXPECT_EQ(prober->probed, (std::vector<std::string>{"10.0.0.A:8443", "10.0.0.B:8443"}));
    EXPECT_EQ(prober->maxInFlight, 2);
    EXPECT_EQ(ids(s.bestList()), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_TRUE(r.second);
    // The fields are the backend's country and the home country, both in capitals, then "b" for a
    // backend list or "f" for the local fallback, then 1 if the tunnel was on.
    EXPECT_EQ(*r.second, (ChoiceSource{"SG", "VN", "b", 0}));
    EXPECT_EQ(s.bestListSource(), r.second);
}

TEST_F(ServersTest, RaceOrdersByTime) {
    AppState& s = make();
    backend->bestServers = {srv("A"), srv("B"), srv("C")};
    // B has no entry and so never answers. C wins at 40 ms although the backend put it last; A and
    // B follow in an order that fits both the backend's order and their times.
    prober->msByHost = {{"10.0.0.A", 300}, {"10.0.0.C", 40}};
    auto r = run(AppStateTestAccess::chonBestCoNguon(s));
    EXPECT_EQ(r.first->id, "C");
    EXPECT_EQ(ids(s.bestList()), (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(ServersTest, RaceWithNoAnswerTakesBackendFirstAfterOneSecond) {
    AppState& s = make();
    backend->bestServers = {srv("A"), srv("B")};
    const std::int64_t t0 = clock.elapsed();
    // With no times set, no probe answers, so the choice waits out the whole limit and the
    // backend's order decides.
    auto r = run(AppStateTestAccess::chonBestCoNguon(s));
    EXPECT_EQ(r.first->id, "A");
    EXPECT_EQ(clock.elapsed() - t0, 1000);
    EXPECT_EQ(ids(s.bestList()), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ServersTest, SilentServersDoNotDelayTheChoiceAndTheListIsCompletedLater) {
    AppState& s = make();
    backend->bestServers = {srv("A"), srv("B"), srv("C"), srv("D", "sg", 10, true)};
    prober->msByHost = {{"10.0.0.B", 20}, {"10.0.0.C", 300}};  // A never answers
    const std::int64_t t0 = clock.elapsed();
    auto r = run(AppStateTestAccess::chonBestCoNguon(s));
    ASSERT_TRUE(r.first);
    EXPECT_EQ(r.first->id, "B");
    EXPECT_LE(clock.elapsed() - t0, 22);  // not the second A would have cost
    // The list is usable as soon as B wins at 20 ms: the winner first, then the unfinished A and C
    // in backend order, then the blocked D.
    EXPECT_EQ(ids(s.bestList()), (std::vector<std::string>{"B", "A", "C", "D"}));  // A and C still running
    clock.advance(1'000);
    // At 1,020 ms C has answered (300 ms) and A has run out of time, so C moves ahead of A. D was
    // not raced and stays last.
    EXPECT_EQ(ids(s.bestList()), (std::vector<std::string>{"B", "C", "A", "D"}));
    EXPECT_EQ(s.bestListSource(), r.second);
}

TEST_F(ServersTest, ALaterChoiceKeepsItsListWhenAnEarlierRaceEnds) {
    AppState& s = make();
    backend->bestServers = {srv("A"), srv("B")};
    prober->msByHost = {{"10.0.0.B", 20}};
    // This returns at 20 ms with B, while its probe of A stays open until the one second limit.
    auto first = run(AppStateTestAccess::chonBestCoNguon(s));
    EXPECT_EQ(first.first->id, "B");
    backend->bestServers = {srv("C")};
    auto second = run(AppStateTestAccess::chonBestCoNguon(s));
    EXPECT_EQ(second.first->id, "C");
    clock.advance(1'000);  // the first race's silent A ends now
    // Had the first race written its final order when it ended, the list would hold B and A here
    // instead of C.
    EXPECT_EQ(ids(s.bestList()), std::vector<std::string>{"C"});
}

TEST_F(ServersTest, RaceAllBlockedRacesAll) {
    AppState& s = make();
    // Blocked servers are left out only while an unblocked one remains. Here none does, so both
    // are probed and B wins with 30 ms against 90.
    backend->bestServers = {srv("A", "sg", 1, true), srv("B", "sg", 1, true)};
    prober->msByHost = {{"10.0.0.A", 90}, {"10.0.0.B", 30}};
    auto r = run(AppStateTestAccess::chonBestCoNguon(s));
    EXPECT_EQ(r.first->id, "B");
    EXPECT_EQ(prober->probed.size(), 2u);
}

TEST_F(ServersTest, SinglePreferredServerIsNotRaced) {
    AppState& s = make();
    // With the blocked A set aside only B is left, so there is nothing to compare and no probe is
    // sent. The list still keeps A, moved behind B.
    backend->bestServers = {srv("A", "sg", 1, true), srv("B")};
    auto r = run(AppStateTestAccess::chonBestCoNguon(s));
    EXPECT_EQ(r.first->id, "B");
    EXPECT_TRUE(prober->probed.empty());
    EXPECT_EQ(ids(s.bestList()), (std::vector<std::string>{"B", "A"}));
}

TEST_F(ServersTest, BackendFailureFallsBackToLeastLoaded) {
    AppState& s = make();
    AppStateTestAccess::homeCountry(s) = "vn";
    // Server 2 has the lowest load, 5, but is blocked. Of the rest, 3 and 4 tie at 10 and 1 has
    // 30, so the pick must fall on 3 or 4.
    AppStateTestAccess::servers(s) = {srv("1", "sg", 30), srv("2", "sg", 5, true), srv("3", "sg", 10),
                                      srv("4", "sg", 10)};
    backend->throwOn("getBestServers", apiError("down"));
    std::set<std::string> seen;
    // Repeated because the pick between equals is random. At even odds, twenty runs that all gave
    // the same server would happen about twice in a million.
    for (int i = 0; i < 20; ++i) {
        auto r = run(AppStateTestAccess::chonBestCoNguon(s));
        ASSERT_TRUE(r.first);
        seen.insert(r.first->id);
        EXPECT_EQ(*r.second, (ChoiceSource{"-", "VN", "f", 0}));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"3", "4"}));  // lowest load, not blocked, at random
    // An empty best list falls back the same way.
    backend->stopThrowing("getBestServers");
    // bestServers was not filled in this test, so the backend now answers without an error but
    // with no servers.
    auto r = run(AppStateTestAccess::chonBestCoNguon(s));
    EXPECT_EQ(r.second->src, "f");
}

TEST_F(ServersTest, ManualChoiceWins) {
    AppState& s = make();
    // A location chosen by hand ends the choice early: the backend is not asked, and no source is
    // recorded because no list was used.
    s.selectLocation(srv("M"));
    EXPECT_FALSE(s.autoOptimal());
    auto r = run(AppStateTestAccess::chonBestCoNguon(s));
    EXPECT_EQ(r.first->id, "M");
    EXPECT_FALSE(r.second);
    EXPECT_EQ(backend->count("getBestServers"), 0);
    EXPECT_EQ(s.pickServer()->id, "M");
    s.setAutoOptimal();
    EXPECT_TRUE(s.autoOptimal());
    EXPECT_FALSE(s.server());
    EXPECT_EQ(run(s.pickBestServer()), std::nullopt);  // nothing offered, nothing loaded
}

TEST_F(ServersTest, TunnelOnIsRecordedInSource) {
    AppState& s = make();
    AppStateTestAccess::conn(s) = VpnConn::on;
    // "usa" is not a two-letter code, so it is recorded as "-". The backend's country is not set
    // here and gives "-" as well.
    AppStateTestAccess::homeCountry(s) = "usa";
    backend->bestServers = {srv("A")};
    auto r = run(AppStateTestAccess::chonBestCoNguon(s));
    EXPECT_EQ(*r.second, (ChoiceSource{"-", "-", "b", 1}));
}

// ---- Best list, source parameters ----

TEST_F(ServersTest, SourceParametersAndAge) {
    AppState& s = make();
    // Before any list is stored the age is -1, which cannot be mistaken for the age of a list just
    // written.
    EXPECT_EQ(s.nguonDsThamSo().dump(), R"({"src":"m","oc":"-","cc":"-","tn":0,"bh":0,"nb":0,"ag":-1})");
    AppStateTestAccess::ghiDsBest(s, {srv("A"), srv("B", "sg", 1, true)}, ChoiceSource{"SG", "VN", "b", 0});
    // The list was stored with 0 in the last field and the choice source now has 1. The tn of 1
    // below therefore comes from the choice source, not from the list's own.
    AppStateTestAccess::choiceSource(s) = ChoiceSource{"SG", "VN", "b", 1};
    clock.advance(37'000);
    // The reported age is coarser than the clock: 37 s comes out as 30. The nb of 2 counts the
    // blocked server too.
    EXPECT_EQ(s.nguonDsThamSo().dump(), R"({"src":"b","oc":"VN","cc":"SG","tn":1,"bh":1,"nb":2,"ag":30})");
    EXPECT_EQ(AppStateTestAccess::dsBestTuoi(s).size(), 2u);
    // Advances add up, so the 37 s already spent are subtracted to land on exactly 600,000 ms. The
    // limit is inclusive, and one millisecond more empties the result.
    clock.advance(600'000 - 37'000);
    EXPECT_EQ(AppStateTestAccess::dsBestTuoi(s).size(), 2u);  // 600 s old is still fresh
    clock.advance(1);
    EXPECT_TRUE(AppStateTestAccess::dsBestTuoi(s).empty());
}

TEST_F(ServersTest, Cc2) {
    // The result is two capital letters or "-". Blanks are trimmed before the length is judged, so
    // " vn " passes, while a digit, a third letter or an empty text gives the dash.
    EXPECT_EQ(AppState::_cc2(" vn "), "VN");
    EXPECT_EQ(AppState::_cc2("v1"), "-");
    EXPECT_EQ(AppState::_cc2("vnm"), "-");
    EXPECT_EQ(AppState::_cc2(""), "-");
}

// ---- Server list ----

TEST_F(ServersTest, LoadWhileLoadingSharesTheRunningLoad) {
    AppState& s = make();
    backend->serverList = {srv("1"), srv("2")};
    backend->favoriteKeys = {"sg|Singapore"};
    // Holding the answer keeps the first load running while the second call arrives. The second
    // then waits for the same request and ends with it, which is why one request serves both.
    backend->holdOn("getServers");
    auto first = start(s.loadServers());
    auto second = start(s.loadServers());
    clock.runPending();
    EXPECT_TRUE(s.loadingServers());
    EXPECT_FALSE(second.isReady());
    backend->release("getServers");
    clock.runPending();
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(s.servers().size(), 2u);
    EXPECT_EQ(s.favorites(), (std::set<std::string>{"sg|Singapore"}));
    EXPECT_FALSE(s.loadingServers());
    EXPECT_EQ(backend->count("getServers"), 1);
}

TEST_F(ServersTest, LoadFromBeforeSignOutDoesNotLand) {
    AppState& s = make();
    run(s.loginAnonymous());
    backend->serverList = {srv("old")};
    backend->holdOn("getServers");
    auto load = start(s.loadServers());
    clock.runPending();
    run(s.logout());
    // The flag drops with the sign-out itself, although the request is still held.
    EXPECT_FALSE(s.loadingServers());
    backend->release("getServers");
    backend->answerNormally("getServers");
    clock.runPending();
    // The task still ends, so whoever waits for it is not left hanging, but its answer "old" is
    // dropped because the session it was asked for is over.
    EXPECT_TRUE(load.isReady());
    EXPECT_TRUE(s.servers().empty());
    // The next account loads its own list.
    backend->serverList = {srv("new")};
    run(s.loadServers());
    EXPECT_EQ(ids(s.servers()), std::vector<std::string>{"new"});
}

TEST_F(ServersTest, LoadFailureKeepsListAndPrewarmsWhenOff) {
    AppState& s = make();
    backend->serverList = {srv("1")};
    backend->bestServers = {srv("B")};
    run(s.loadServers());
    // The prewarm choice may still be pending when the load returns, so it is run out before its
    // result is read.
    clock.runPending();
    ASSERT_TRUE(s.prewarmServer());
    EXPECT_EQ(s.prewarmServer()->id, "B");
    EXPECT_EQ(s.prewarmAt(), clock.nowMs());
    EXPECT_EQ(s.prewarmSource()->src, "b");
    backend->throwOn("getServers", apiError("down"));
    backend->throwOn("getFavorites", apiError("down"));
    AppStateTestAccess::favorites(s) = {"x"};
    // Both requests fail, yet the task ends without an error and the earlier list and favourites
    // stay. "x" was put in beforehand so that its survival can be seen.
    run(s.loadServers());
    EXPECT_EQ(ids(s.servers()), std::vector<std::string>{"1"});
    EXPECT_EQ(s.favorites(), std::set<std::string>{"x"});
}

TEST_F(ServersTest, ListWithoutCountryWhileConnectedReloadsOnceGeoKnown) {
    AppState& s = make();
    AppStateTestAccess::conn(s) = VpnConn::connecting;
    backend->serversByCountry["vn"] = {srv("v", "vn")};
    backend->serverList = {srv("any")};
    // No country is known and the tunnel is not off, so the general list is taken and marked for
    // another load.
    run(s.loadServers());
    EXPECT_TRUE(s.serversNeedCountry());
    // Geo answers while the tunnel is not up yet: the home country is learned.
    backend->geo = GeoIp{"5.6.7.8", "vn", "Vietnam", ""};
    run(s.loadGeo());
    // Learning the country starts the second load, which loadGeo does not wait for. It replaces
    // "any" with the list for "vn".
    clock.runPending();
    EXPECT_EQ(s.homeCountry(), "vn");
    EXPECT_EQ(s.realIp(), "5.6.7.8");
    EXPECT_EQ(ids(s.servers()), std::vector<std::string>{"v"});
}

// ---- Geo ----

TEST_F(ServersTest, GeoWhileConnectedRetriesUntilTheTunnelShows) {
    AppState& s = make();
    // The lookup will return this same address, which means the request did not leave through the
    // tunnel. Such an answer is not taken over but asked for again.
    AppStateTestAccess::realIp(s) = "5.6.7.8";
    AppStateTestAccess::ip(s) = "shown";
    AppStateTestAccess::conn(s) = VpnConn::on;
    backend->geo = GeoIp{"5.6.7.8", "vn", "Vietnam", ""};
    auto r = start(s.loadGeo());
    // Pairs of time since the start and lookups made by then. The waits grow as 2, 4, 6 and 8 s,
    // giving lookups at 0, 2, 6, 12 and 20 s; the entry at 1999 proves the first wait is not cut
    // short.
    const std::pair<std::int64_t, int> timeline[] = {{0, 1}, {1999, 1}, {2000, 2}, {6000, 3}, {12000, 4}, {20000, 5}};
    std::int64_t at = 0;
    for (auto [t, calls] : timeline) {
        clock.advance(t - at);
        at = t;
        EXPECT_EQ(backend->count("getGeoIp"), calls) << "at " << t;
    }
    clock.advance(60'000);
    EXPECT_EQ(backend->count("getGeoIp"), 5);
    EXPECT_TRUE(r.isReady());
    EXPECT_EQ(s.ip(), "shown");
    EXPECT_EQ(s.realIp(), "5.6.7.8");
}

TEST_F(ServersTest, GeoRetryStopsWhenDisconnectedAndTakesTunnelAddress) {
    AppState& s = make();
    AppStateTestAccess::realIp(s) = "5.6.7.8";
    AppStateTestAccess::homeCountry(s) = "vn";
    AppStateTestAccess::conn(s) = VpnConn::on;
    // The first answer equals the real address and causes a retry. The second, two seconds later,
    // differs from it and is taken as the tunnel's.
    backend->geoQueue = {GeoIp{"5.6.7.8", "vn", "", ""}, GeoIp{"9.9.9.9", "sg", "", ""}};
    auto r = start(s.loadGeo());
    clock.advance(2000);
    EXPECT_EQ(s.ip(), "9.9.9.9");
    EXPECT_EQ(s.ipCountry(), "sg");
    EXPECT_EQ(s.homeCountry(), "vn");  // learned only while no tunnel is up
    EXPECT_EQ(s.realIp(), "5.6.7.8");

    // Off before the retry: no further lookups.
    backend->geoQueue = {GeoIp{"5.6.7.8", "vn", "", ""}};
    auto r2 = start(s.loadGeo());
    AppStateTestAccess::conn(s) = VpnConn::off;
    clock.advance(30'000);
    // Two lookups from the first half and one from r2. Its retry, due after 2 s, finds the tunnel
    // off and gives up.
    EXPECT_EQ(backend->count("getGeoIp"), 3);
    // An empty answer changes nothing.
    backend->geo = GeoIp{};
    run(s.loadGeo());
    EXPECT_EQ(s.ip(), "9.9.9.9");
}

// ---- Local picks, optimal list ----

TEST_F(ServersTest, PickInLocation) {
    AppState& s = make();
    AppStateTestAccess::servers(s) = {srv("1", "sg", 5, false, "", "West"), srv("2", "sg", 1, true, "", "West"),
                 srv("3", "sg", 9, false, "", "West"), srv("4", "sg", 0, false, "", "East")};
    // In West, server 2 has the lowest load (1) but is blocked, and 4 (0) lies in East. That
    // leaves 1 with load 5 ahead of 3 with 9.
    EXPECT_EQ(s.pickInLoc(s.servers()[0].locKey())->id, "1");
    EXPECT_EQ(s.pickInLoc("jp|Tokyo"), std::nullopt);
    AppStateTestAccess::servers(s) = {srv("2", "sg", 1, true, "", "West"), srv("5", "sg", 0, true, "", "West")};
    EXPECT_EQ(s.pickInLoc(s.servers()[0].locKey())->id, "5");  // all blocked: all count
}

TEST_F(ServersTest, OptimalListWhileConnectedAndMeasured) {
    AppState& s = make();
    backend->optimalList = {srv("A", "sg", 1, true), srv("B"), srv("C")};
    AppStateTestAccess::conn(s) = VpnConn::on;
    // While connected nothing is probed: the rows keep the backend's order with the blocked A
    // moved to the end, and their times read 0.
    auto rows = run(s.measureOptimal());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].server.id, "B");
    EXPECT_EQ(rows[1].server.id, "C");
    EXPECT_EQ(rows[2].server.id, "A");
    for (auto& r : rows) EXPECT_EQ(r.ms, 0);
    EXPECT_TRUE(prober->probed.empty());
    EXPECT_EQ(s.optimalSource(), (ChoiceSource{"-", "-", "b", 1}));

    // Cached for 60 s, then measured.
    clock.advance(59'999);
    run(s.measureOptimal());
    EXPECT_EQ(backend->count("getOptimalList"), 1);
    AppStateTestAccess::conn(s) = VpnConn::off;
    prober->msByHost = {{"10.0.0.A", 10}, {"10.0.0.C", 50}};
    // Passing true gives measured rows although the cached list is still within its 60 s.
    rows = run(s.measureOptimal(true));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].server.id, "C");
    EXPECT_EQ(rows[0].ms, 50);
    EXPECT_EQ(rows[1].server.id, "B");
    EXPECT_EQ(rows[1].ms, kNoAnswerMs);
    // Unlike the race, this measures blocked servers as well. A has the best time, 10 ms, yet
    // stays behind B, which did not answer at all.
    EXPECT_EQ(rows[2].server.id, "A");
    EXPECT_EQ(rows[2].ms, 10);
    // The cache survives being handed out.
    ASSERT_TRUE(s.optimalCache());
    EXPECT_EQ(s.optimalCache()->size(), 3u);
}

TEST_F(ServersTest, OptimalListFailureUsesCacheElseLocalList) {
    AppState& s = make();
    AppStateTestAccess::servers(s) = {srv("L")};
    backend->holdOn("getOptimalList");
    auto rows = run(s.measureOptimal());  // 4 s bound, then the local list
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].server.id, "L");
    EXPECT_EQ(s.optimalSource()->src, "f");
    backend->release("getOptimalList");
    backend->answerNormally("getOptimalList");
    backend->throwOn("getOptimalList", apiError("down"));
    // With the local list emptied, a fallback to it would give no rows, so the row returned below
    // can only come from the cache.
    AppStateTestAccess::servers(s).clear();
    rows = run(s.measureOptimal(true));
    EXPECT_EQ(rows.size(), 1u);  // the cache
}

// ---- Favourites, recent ----

TEST_F(ServersTest, FavouritesAreOptimistic) {
    AppState& s = make();
    // The favourite stays even though the backend refuses it: the change is made locally and not
    // taken back. Each toggle notifies once.
    backend->throwOn("addFavorite", apiError("down"));
    run(s.toggleFavorite("sg|West"));
    EXPECT_EQ(s.favorites(), std::set<std::string>{"sg|West"});
    run(s.toggleFavorite("sg|West"));
    EXPECT_TRUE(s.favorites().empty());
    EXPECT_EQ(backend->favoriteOps, (std::vector<std::string>{"+sg|West", "-sg|West"}));
    EXPECT_EQ(notifications, 2);
}

TEST_F(ServersTest, RecentServersNewestFirstAtMostThree) {
    AppState& s = make();
    AppStateTestAccess::recentIds(s) = {"a", "b", "c"};
    // A server used again moves to the front and is not entered twice. The new "d" then pushes out
    // the oldest, "c".
    AppStateTestAccess::ghiGanDay(s, srv("b"));
    EXPECT_EQ(s.recentIds(), (std::vector<std::string>{"b", "a", "c"}));
    AppStateTestAccess::ghiGanDay(s, srv("d"));
    EXPECT_EQ(s.recentIds(), (std::vector<std::string>{"d", "b", "a"}));
    // A default-built server is not recorded, as the stored value below confirms.
    AppStateTestAccess::ghiGanDay(s, ServerModel{});
    EXPECT_EQ(s.recentIds().size(), 3u);
    clock.runPending();
    EXPECT_EQ(stored("qx_recent_servers"), R"(["d","b","a"])");
    AppStateTestAccess::servers(s) = {srv("a"), srv("d")};
    // Ids without a loaded server are skipped, here "b". The order is that of the recent ids, not
    // that of the server list.
    EXPECT_EQ(ids(s.recentServers()), (std::vector<std::string>{"d", "a"}));
}

}  // namespace
}  // namespace qx::test
