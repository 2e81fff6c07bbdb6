#pragma once
// The one way tests and the gallery reach the application state's private parts:
// they stage a state through these references instead of through public fields.
#include "app/core/state/AppState.h"

namespace qx {

struct AppStateTestAccess {
    // ---- Session ----
    static bool& loggedIn(AppState& s) { return s.session_.loggedIn_; }
    static bool& anonymous(AppState& s) { return s.session_.anonymous_; }
    static std::optional<UserModel>& user(AppState& s) { return s.session_.user_; }
    static std::optional<std::string>& otpId(AppState& s) { return s.session_.otpId_; }

    // ---- Server catalogue ----
    static std::vector<ServerModel>& servers(AppState& s) { return s.catalogue_.servers_; }
    static std::set<std::string>& favorites(AppState& s) { return s.catalogue_.favorites_; }
    static std::string& homeCountry(AppState& s) { return s.catalogue_.homeCountry_; }
    static std::string& realIp(AppState& s) { return s.catalogue_.realIp_; }
    static std::string& ip(AppState& s) { return s.catalogue_.ip_; }
    static bool& autoOptimal(AppState& s) { return s.catalogue_.autoOptimal_; }
    static std::optional<ServerModel>& server(AppState& s) { return s.catalogue_.server_; }
    static ChoiceSource& choiceSource(AppState& s) { return s.catalogue_.choiceSource_; }
    static std::optional<ServerModel>& prewarmServer(AppState& s) { return s.catalogue_.prewarmServer_; }
    static std::optional<std::int64_t>& prewarmAt(AppState& s) { return s.catalogue_.prewarmAt_; }
    static std::optional<ChoiceSource>& prewarmSource(AppState& s) { return s.catalogue_.prewarmSource_; }
    static std::vector<std::string>& recentIds(AppState& s) { return s.catalogue_.recentIds_; }
    // Steps of the choice a test runs on their own.
    static Task<ServerCatalogue::Choice> chonBestCoNguon(AppState& s) { return s._chonBestCoNguon(); }
    static std::vector<ServerModel> dsBestTuoi(const AppState& s) { return s._dsBestTuoi(); }
    static void ghiDsBest(AppState& s, std::vector<ServerModel> list, ChoiceSource source) {
        s._ghiDsBest(std::move(list), std::move(source));
    }
    static void ghiGanDay(AppState& s, const ServerModel& server) { s._ghiGanDay(server); }

    // ---- Connection machine ----
    static VpnConn& conn(AppState& s) { return s.machine_.conn_; }
    static int& gen(AppState& s) { return s.machine_.gen_; }
    static std::optional<std::int64_t>& connectedAt(AppState& s) { return s.machine_.connectedAt_; }
    static bool& firstConnDone(AppState& s) { return s.machine_.firstConnDone_; }
    static bool& recovering(AppState& s) { return s.machine_.recovering_; }
    static TimerId& healthTimer(AppState& s) { return s.machine_.healthTimer_; }
    static int& healthFails(AppState& s) { return s.machine_.healthFails_; }
    static std::optional<std::int64_t>& healthFirstFailAt(AppState& s) { return s.machine_.healthFirstFailAt_; }
    // Steps of the machine a test runs on their own.
    static Task<void> healthCheckOnce(AppState& s) { return s.machine_._healthCheckOnce(); }
    static Task<void> persistConn(AppState& s) { return s.machine_._persistConn(); }

    // ---- Routing and settings ----
    static bool& gameMode(AppState& s) { return s.routing_.gameMode_; }
    static std::set<std::string>& gameIds(AppState& s) { return s.routing_.gameIds_; }
    static bool& perApp(AppState& s) { return s.routing_.perApp_; }
    static std::set<std::string>& perAppExes(AppState& s) { return s.routing_.perAppExes_; }
    static std::optional<GameRouteDecision>& gameRoute(AppState& s) { return s.routing_.gameRoute_; }
    static std::optional<TimeMs>& gameRouteAt(AppState& s) { return s.routing_.gameRouteAt_; }
    static bool& gameRouteAuto(AppState& s) { return s.routing_.gameRouteAuto_; }
    static int& gameRouteToken(AppState& s) { return s.routing_.gameRouteToken_; }
    static bool& keepGamesInTunnel(AppState& s) { return s.routing_.keepGamesInTunnel_; }
    static bool& gamesDirectNotice(AppState& s) { return s.routing_.gamesDirectNotice_; }
    static bool& noGameRoute(AppState& s) { return s.routing_.noGameRoute_; }
    static std::optional<GameProfiles>& gameCatalog(AppState& s) { return s.routing_.gameCatalog_; }
    static std::optional<TimeMs>& gameCatalogAt(AppState& s) { return s.routing_.gameCatalogAt_; }
    static int& verifiedGen(AppState& s) { return s.routing_.verifiedGen_; }
    static bool& verifying(AppState& s) { return s.routing_.verifying_; }
    static bool& reverifyPending(AppState& s) { return s.routing_.reverifyPending_; }
    static int& skipVerifyGen(AppState& s) { return s.routing_.skipVerifyGen_; }
    static bool& killSwitch(AppState& s) { return s.routing_.killSwitch_; }
    static bool& autoConnect(AppState& s) { return s.routing_.autoConnect_; }
    static bool& adBlock(AppState& s) { return s.routing_.adBlock_; }
    static std::string& proto(AppState& s) { return s.routing_.proto_; }
    static std::string& lang(AppState& s) { return s.routing_.lang_; }

    // ---- Boot and remote configuration ----
    static bool& adblockEnabled(AppState& s) { return s.routing_.adblockEnabled_; }
    static std::vector<std::string>& adblockUrls(AppState& s) { return s.routing_.adblockUrls_; }
    static std::string& browserHome(AppState& s) { return s.routing_.browserHome_; }
    static int& maxDevices(AppState& s) { return s.routing_.maxDevices_; }
    static std::string& updateUrl(AppState& s) { return s.routing_.updateUrl_; }
    static std::string& minVersion(AppState& s) { return s.routing_.minVersion_; }
};

}  // namespace qx
