/*
 * Checks how the application state starts up and picks up work it finds already under way, using
 * fake storage, backend, tunnel and virtual clock from the fixture. Tests that call boot() first
 * fill storage and the configure hooks, because boot reads settings, session and tunnel stage
 * while it runs; the others build a state with make() and run a single operation on it. Results
 * are read back from the state, from the stored keys and from the call counts of the fakes. The
 * configuration tests also touch the API host in ApiConfig, which lives outside the state object,
 * so the order of steps within a test matters.
 */
#include "app/core/config/Deployment.h"
#include "app/core/i18n/Translate.h"
#include "tests/core/state/AppStateFixture.h"

namespace qx::test {
namespace {

using Json = nlohmann::json;
using BootTest = AppStateFixture;

// ---- Remote configuration ----

struct ConfigCase {
    const char* name;
    const char* config;
    // Expected from both adblockEnabled() and canUseAdBlock(), which have to agree in these rows.
    bool adblockEnabled;
    int maxDevices;
};

// Pins how loosely typed values are read. Ad blocking goes off for a real JSON false but not for
// the text "false", null or a wrong shape. The device limit accepts numeric text and cuts
// fractions, so "5" gives 5 and 7.9 gives 7, while zero, negative or unreadable values fall back
// to 10.
TEST_F(BootTest, AppConfigTypingRules) {
    const ConfigCase cases[] = {
        {"adblock false", R"({"adblock":{"enabled":false}})", false, 10},
        {"adblock text false", R"({"adblock":{"enabled":"false"}})", true, 10},
        {"adblock absent", R"({"maxDevices":3})", true, 3},
        {"adblock null", R"({"adblock":{"enabled":null}})", true, 10},
        {"adblock not a map", R"({"adblock":false})", true, 10},
        {"devices text", R"({"maxDevices":"5"})", true, 5},
        {"devices zero", R"({"maxDevices":0})", true, 10},
        {"devices negative", R"({"maxDevices":-1})", true, 10},
        {"devices garbage", R"({"maxDevices":"x"})", true, 10},
        {"devices real", R"({"maxDevices":7.9})", true, 7},
    };
    // Each row asks make() for a state of its own, because rows with an absent or unusable key
    // expect the built-in value and not the one loaded by the row before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppState& s = make();
        backend->appConfig = Json::parse(c.config);
        run(s.loadAppConfig());
        EXPECT_EQ(s.adblockEnabled(), c.adblockEnabled);
        EXPECT_EQ(s.canUseAdBlock(), c.adblockEnabled);
        EXPECT_EQ(s.maxDevices(), c.maxDevices);
    }
}

TEST_F(BootTest, AppConfigListsTextsAndUpdate) {
    AppState& s = make();
    backend->appConfig = Json::parse(R"({
        "adblock": {"urls": ["*ads*", "", 7, " spaced "]},
        "browserHome": "  https://start.example  ",
        "appUpdate": {"windows": {"min": " 0.0.40 ", "url": " https://dl.example/setup.exe ", "latest": "9"}},
        "reviewPrompt": true})");
    run(s.loadAppConfig());
    // List entries are kept as written: the empty one is dropped, the number 7 becomes the text
    // "7", and " spaced " keeps its blanks. The single texts checked below are trimmed instead.
    EXPECT_EQ(s.adblockUrls(), (std::vector<std::string>{"*ads*", "7", " spaced "}));
    EXPECT_EQ(s.browserHome(), "https://start.example");
    EXPECT_EQ(s.minVersion(), "0.0.40");
    EXPECT_EQ(s.updateUrl(), "https://dl.example/setup.exe");
    EXPECT_TRUE(s.mustUpdate());
    EXPECT_EQ(s.storeUrl(), "https://dl.example/setup.exe");
    // Several values changed in this load, yet listeners are told once.
    EXPECT_EQ(notifications, 1);

    // A later configuration without these keys falls back to the built-in values.
    backend->appConfig = Json::parse(R"({"browserHome": "   ", "appUpdate": {"windows": "x"}})");
    // A non-empty configuration replaces what the previous one set, so a missing key resets its
    // value. A home page of blanks trims to nothing and counts as missing, and a "windows" entry
    // that is not a map yields neither minimum version nor address.
    run(s.loadAppConfig());
    EXPECT_EQ(s.browserHome(), Deployment::current().browserHome);
    EXPECT_TRUE(s.adblockUrls().empty());
    EXPECT_EQ(s.minVersion(), "");
    EXPECT_FALSE(s.mustUpdate());
    EXPECT_EQ(s.storeUrl(), "https://" + Deployment::current().webHost + "/downloads/Quorvex-Setup.exe");

    // Addresses that are not web addresses are not opened.
    backend->appConfig = Json::parse(
        R"({"browserHome": "file:///C:/Users", "appUpdate": {"windows": {"url": "ms-settings:windowsupdate"}}})");
    run(s.loadAppConfig());
    EXPECT_EQ(s.browserHome(), Deployment::current().browserHome);
    EXPECT_EQ(s.storeUrl(), "https://" + Deployment::current().webHost + "/downloads/Quorvex-Setup.exe");
}

// An empty object is treated like no answer, unlike a non-empty configuration that merely lacks
// some keys: nothing is reset and nobody is notified. A failed request ends the same way, and
// run() must come back without the error.
TEST_F(BootTest, AppConfigEmptyOrFailingChangesNothing) {
    AppState& s = make();
    backend->appConfig = Json::object();
    run(s.loadAppConfig());
    EXPECT_EQ(notifications, 0);
    backend->throwOn("getAppConfig", apiError("down"));
    run(s.loadAppConfig());
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(s.adblockEnabled());
    EXPECT_EQ(s.maxDevices(), 10);
}

// The steps build on each other: the host taken in the first one is the current host for those
// that follow. The stored key is erased in between so that a later check can tell a new write from
// an old value.
TEST_F(BootTest, AppConfigApiDomain) {
    const std::string builtin = ApiConfig::defaultHost();
    AppState& s = make();

    // Different: taken, stored, announced.
    backend->appConfig = Json::parse(R"({"apiDomains":{"windows":"  API2.Example.NET "}})");
    // The configured host is trimmed and put in lower case before it is used and stored, so "
    // API2.Example.NET " becomes "api2.example.net".
    run(s.loadAppConfig());
    EXPECT_EQ(ApiConfig::hostChinh(), "api2.example.net");
    EXPECT_EQ(stored("qx_api_host"), "api2.example.net");
    EXPECT_EQ(notifications, 1);

    // Equal to the current host: nothing stored again.
    storage->data.erase("qx_api_host");
    // The backend still returns the same configuration, whose host now matches the current one
    // once normalised.
    run(s.loadAppConfig());
    EXPECT_FALSE(stored("qx_api_host"));

    // Not a bare host: ignored.
    backend->appConfig = Json::parse(R"({"apiDomains":{"windows":"evil.example/path?x=1"}})");
    run(s.loadAppConfig());
    EXPECT_EQ(ApiConfig::hostChinh(), "api2.example.net");
    EXPECT_FALSE(stored("qx_api_host"));

    // Empty while a configured host is in use: back to the built-in host.
    backend->appConfig = Json::parse(R"({"apiDomains":{"windows":""}})");
    // Going back also writes the built-in host to storage, so the next start does not return to
    // the configured one.
    run(s.loadAppConfig());
    EXPECT_EQ(ApiConfig::hostChinh(), builtin);
    EXPECT_EQ(stored("qx_api_host"), builtin);

    // Empty on the built-in host: nothing stored.
    storage->data.erase("qx_api_host");
    backend->appConfig = Json::parse(R"({"apiDomains":{"windows":7}})");
    run(s.loadAppConfig());
    EXPECT_FALSE(stored("qx_api_host"));
}

TEST(MustUpdate, ComparesThreeParts) {
    const std::pair<const char*, bool> cases[] = {
        {"0.0.37", true}, {"0.1", true},   {"0.0.36", false}, {"0.0.36.9", false}, {"0.0.x", false},
        {" 1 . 0 ", true}, {"0.0.35", false}, {"", false},
    };
    for (auto [min, want] : cases) {
        SCOPED_TRACE(min);
        EXPECT_EQ(AppState::versionBelow("0.0.36", min), want);
    }
}

// Each letter, in either case, becomes its regional indicator symbol: V is 21 places after A, so
// U+1F1E6 + 21 gives U+1F1FB. Two bytes are not enough, they must be ASCII letters; other input
// gives the shield.
TEST(CountryFlag, TwoLettersOrShield) {
    EXPECT_EQ(countryFlag(" vn "), "\U0001F1FB\U0001F1F3");
    EXPECT_EQ(countryFlag("Us"), "\U0001F1FA\U0001F1F8");
    EXPECT_EQ(countryFlag("usa"), "\U0001F6E1");
    EXPECT_EQ(countryFlag(""), "\U0001F6E1");
    EXPECT_EQ(countryFlag("\xC3\xA9"), "\U0001F6E1");  // one character in two bytes
}

// ---- Boot ----

TEST_F(BootTest, BootReadsSettingsAndKeepsRoutingExclusive) {
    put("qx_lang", "de");
    put("qx_game_on", "1");
    put("qx_game_ids", R"(["g1","g2"])");
    put("qx_perapp_on", "1");
    put("qx_perapp_exe", R"(["a.exe"])");
    put("qx_killswitch", "0");
    put("qx_proto", "wireguard");
    put("qx_recent_servers", R"(["x","y"])");
    put("qx_first_conn", "1");
    AppState& s = boot();
    EXPECT_EQ(s.lang(), "de");
    EXPECT_EQ(gLang(), "de");
    // Both routing modes were stored as on, but they exclude each other: per-app routing wins and
    // game mode is switched off. The correction is written back to storage, while the chosen game
    // ids survive.
    EXPECT_FALSE(s.gameMode());
    EXPECT_TRUE(s.perApp());
    EXPECT_EQ(s.gameIds(), (std::set<std::string>{"g1", "g2"}));
    EXPECT_EQ(s.perAppExes(), (std::set<std::string>{"a.exe"}));
    EXPECT_EQ(stored("qx_game_on"), "0");
    EXPECT_EQ(stored("qx_perapp_on"), "1");
    EXPECT_FALSE(s.killSwitch());
    EXPECT_TRUE(s.adBlock());  // on when unset
    EXPECT_EQ(s.proto(), "wireguard");
    EXPECT_EQ(s.recentIds(), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(s.firstConnDone());
    EXPECT_FALSE(s.loggedIn());
    EXPECT_EQ(backend->count("getAppConfig"), 1);
    // The session hooks reach the state.
    AppStateTestAccess::anonymous(s) = true;
    // The flag is set after boot has finished, so the hook has to read the state at the moment of
    // the call.
    EXPECT_TRUE(backend->hooks.isAnonymous());
}

TEST_F(BootTest, BootLanguageFallsBackToSystemAndStoredHostApplies) {
    // A stored language that is not supported gives way to the system language. The stored API
    // host is trimmed before use.
    put("qx_lang", "xx");
    put("qx_api_host", "  stored.example.org ");
    systemLang = "fr";
    AppState& s = boot();
    EXPECT_EQ(s.lang(), "fr");
    EXPECT_EQ(ApiConfig::hostChinh(), "stored.example.org");
}

TEST_F(BootTest, BootProfileRefusedEndsSession) {
    put("qx_token", "tok");
    put("qx_anon", "0");
    // Set before boot() because the profile is requested during start-up. This 401 is marked as
    // coming from the backend itself, which makes it a refusal: the token is removed, manual login
    // is recorded and the server list is not requested.
    configureBackend = [](FakeBackend& b) { b.throwOn("getProfile", apiError("Unauthorized", 401, "", true)); };
    AppState& s = boot();
    EXPECT_FALSE(s.loggedIn());
    EXPECT_FALSE(stored("qx_token"));
    EXPECT_EQ(stored("qx_login_manual"), "1");
    EXPECT_EQ(backend->count("getServers"), 0);
}

TEST_F(BootTest, BootProfileErrorsThatAreNotRefusalsKeepSession) {
    // None of these proves that the session was refused: the 403 did not come from the backend,
    // the 500 did but reports a server failure, and the last is a plain network error. The token
    // must survive each of them.
    const std::pair<const char*, std::exception_ptr> cases[] = {
        {"403 not from backend", apiError("proxy", 403, "", false)},
        {"500 from backend", apiError("oops", 500, "", true)},
        {"network", std::make_exception_ptr(std::runtime_error("net"))},
    };
    for (const auto& [name, err] : cases) {
        SCOPED_TRACE(name);
        put("qx_token", "tok");
        put("qx_anon", "0");
        configureBackend = [err](FakeBackend& b) { b.throwOn("getProfile", err); };
        AppState& s = boot();
        EXPECT_TRUE(s.loggedIn());
        EXPECT_EQ(stored("qx_token"), "tok");
        state.reset();
    }
}

TEST_F(BootTest, BootProfileTimeOutKeepsSessionAndLoadsServers) {
    put("qx_token", "tok");
    put("qx_anon", "0");
    configureBackend = [](FakeBackend& b) {
        b.holdOn("getProfile");
        b.serverList = {srv("1")};
    };
    // Started by hand, since the test has to look at the unfinished boot between two clock steps.
    SharedResult<AppState*> r = start(AppState::boot(deps()));
    // Boot waits at most 6 seconds for the profile: at 5,999 ms it is still pending, and one more
    // millisecond lets it finish without an answer.
    clock.advance(5'999);
    EXPECT_FALSE(r.isReady());
    clock.advance(1);
    ASSERT_TRUE(r.isReady());
    // The state takes ownership of the pointer that boot returns.
    state.reset(wait(r));
    clock.runPending();
    EXPECT_TRUE(state->loggedIn());
    EXPECT_FALSE(state->user());
    EXPECT_EQ(state->servers().size(), 1u);
    EXPECT_EQ(backend->count("getGeoIp"), 1);
    backend->release("getProfile");
}

// An anonymous session keeps its login and still loads servers, but has no profile or favourites
// to ask for.
TEST_F(BootTest, BootAnonymousSessionSkipsProfile) {
    put("qx_token", "tok");
    put("qx_anon", "1");
    AppState& s = boot();
    EXPECT_TRUE(s.loggedIn());
    EXPECT_TRUE(s.anonymous());
    EXPECT_EQ(backend->count("getProfile"), 0);
    EXPECT_EQ(backend->count("getServers"), 1);
    EXPECT_EQ(backend->count("getFavorites"), 0);
}

// ---- Adoption of a running tunnel ----

TEST_F(BootTest, BootAdoptsRunningTunnelWithRecord) {
    const ServerModel sv = srv("77", "sg");
    // The start time is given as a real number and is cut to whole milliseconds, so the .9
    // disappears.
    put("qx_conn", R"({"s":)" + sv.toJson().dump() + R"(,"at":1700000000123.9})");
    configureTunnel = [](FakeTunnel& t) { t.running = true; };
    AppState& s = boot();
    EXPECT_EQ(s.conn(), VpnConn::on);
    ASSERT_TRUE(s.server());
    EXPECT_EQ(s.server()->id, "77");
    EXPECT_EQ(s.connectedAt(), 1700000000123);
    EXPECT_EQ(tunnel->count("refreshStage"), 1);
}

// A running tunnel is enough to be on; the record merely adds details. An unusable server discards
// the whole record, even with a valid time of 5 beside it, whereas an unusable time still leaves
// the server.
TEST_F(BootTest, AdoptionRecordVariants) {
    const std::string sv = srv("5").toJson().dump();
    struct Case {
        const char* name;
        std::optional<std::string> record;
        bool server;
        std::optional<TimeMs> at;
    };
    const Case cases[] = {
        {"no record", std::nullopt, false, std::nullopt},
        {"empty", std::string(), false, std::nullopt},
        {"not json", std::string("{oops"), false, std::nullopt},
        {"s not a map", std::string(R"({"s":"x","at":5})"), false, std::nullopt},
        {"bad at", R"({"s":)" + sv + R"(,"at":"yesterday"})", true, std::nullopt},
        {"good", R"({"s":)" + sv + R"(,"at":42})", true, TimeMs{42}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's record, so that "no record" means an absent key, distinct from
        // "empty", where the key exists with empty text.
        storage->data.erase("qx_conn");
        if (c.record) put("qx_conn", *c.record);
        AppState& s = make();
        tunnel->running = true;
        run(s.nhanHamLucMo());
        EXPECT_EQ(s.conn(), VpnConn::on);
        EXPECT_EQ(s.server().has_value(), c.server);
        EXPECT_EQ(s.connectedAt(), c.at);
        state.reset();
    }
}

// Adoption waits on storage, and the user may start connecting in that gap. Holding the read opens
// the gap on purpose; when adoption resumes it must notice the change and leave both conn and
// server alone.
TEST_F(BootTest, AdoptionStepsBackWhenConnectStartsDuringRecordRead) {
    put("qx_conn", R"({"s":)" + srv("5").toJson().dump() + R"(,"at":42})");
    AppState& s = make();
    tunnel->running = true;
    storage->holdOn("read");
    auto r = start(s.nhanHamLucMo());
    clock.runPending();
    ASSERT_FALSE(r.isReady());
    // A connect request begins meanwhile.
    ++AppStateTestAccess::gen(s);
    AppStateTestAccess::conn(s) = VpnConn::connecting;
    storage->release("read");
    storage->answerNormally("read");
    clock.runPending();
    ASSERT_TRUE(r.isReady());
    EXPECT_EQ(s.conn(), VpnConn::connecting);
    EXPECT_FALSE(s.server());
}

TEST_F(BootTest, NoAdoptionWithoutTunnel) {
    AppState& s = make();
    run(s.nhanHamLucMo());
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_EQ(notifications, 0);
}

TEST_F(BootTest, PersistedRecordRoundTrips) {
    AppState& s = make();
    AppStateTestAccess::server(s) = srv("9", "vn");
    AppStateTestAccess::connectedAt(s) = 1234567;
    run(AppStateTestAccess::persistConn(s));
    const auto text = stored("qx_conn");
    ASSERT_TRUE(text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // Together with the next line it pins the text form: server first, then the time as a whole
    // number.
    EXPECT_EQ(text->rfind("{\"s\":", 0), 0u);
    EXPECT_NE(text->find(",\"at\":1234567}"), std::string::npos);
    // The parsed pair holds the time first and the server second, the reverse of their order in
    // the text.
    auto back = AppState::parseNhanHam(text);
    EXPECT_EQ(back.first, 1234567);
    EXPECT_EQ(back.second, s.server());
    // Without a start time nothing is written.
    storage->data.erase("qx_conn");
    AppStateTestAccess::connectedAt(s).reset();
    run(AppStateTestAccess::persistConn(s));
    EXPECT_FALSE(stored("qx_conn"));
}

// ---- Resume ----

TEST_F(BootTest, ResumeWithTunnelGoneTurnsOff) {
    AppState& s = make();
    AppStateTestAccess::conn(s) = VpnConn::on;
    AppStateTestAccess::server(s) = srv("1");
    put("qx_conn", "{}");
    tunnel->running = false;
    run(s.resyncStage());
    EXPECT_EQ(s.conn(), VpnConn::off);
    EXPECT_FALSE(stored("qx_conn"));
    // The location lookup after a lost tunnel is delayed: none has been made when the resync
    // returns, and one has by 600 ms.
    EXPECT_EQ(backend->count("getGeoIp"), 0);
    clock.advance(600);
    EXPECT_EQ(backend->count("getGeoIp"), 1);
}

TEST_F(BootTest, ResumeFindsRunningTunnelAndAdopts) {
    AppState& s = make();
    AppStateTestAccess::recovering(s) = true;
    tunnel->running = true;
    run(s.resyncStage());
    EXPECT_EQ(s.conn(), VpnConn::on);
    // With no stored record, resuming takes the current time as the start. Adoption at start-up
    // differs: there a missing record leaves the start time empty.
    EXPECT_EQ(s.connectedAt(), clock.nowMs());
    EXPECT_FALSE(s.recovering());
    EXPECT_EQ(backend->count("getGeoIp"), 1);
}

// A connect in progress owns the state, so resync returns before even asking the tunnel for its
// stage. The API side of resuming does not depend on this and still retires once.
TEST_F(BootTest, ResumeDoesNothingWhileConnecting) {
    AppState& s = make();
    AppStateTestAccess::conn(s) = VpnConn::connecting;
    run(s.resyncStage());
    EXPECT_EQ(tunnel->count("refreshStage"), 0);
    s.khiResumeApi();
    EXPECT_EQ(backend->retired, 1);
}

}  // namespace
}  // namespace qx::test
