#include "app/features/tray/TrayFlyoutModel.h"

#include "app/core/i18n/Places.h"
#include "app/core/i18n/Translate.h"
#include "app/features/servers/ServersView.h"

#include <cmath>
#include <cstdio>

namespace qx {

std::string formatElapsed(std::int64_t ms) {
    const std::int64_t s = ms > 0 ? ms / 1000 : 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return buf;
}

FlyoutStatus flyoutStatus(VpnConn conn, double progress) {
    if (conn == VpnConn::on) return {std::string(tr("protected")), FlyoutTone::protectedTone};
    if (conn == VpnConn::connecting) {
        const long pct = std::lround(progress * 100);
        return {std::string(tr("connecting")) + " " + std::to_string(pct) + "%", FlyoutTone::connecting};
    }
    return {std::string(tr("not_connected")), FlyoutTone::neutral};
}

FlyoutTone flyoutDot(VpnConn conn) {
    if (conn == VpnConn::on) return FlyoutTone::protectedTone;
    if (conn == VpnConn::connecting) return FlyoutTone::connecting;
    return FlyoutTone::neutral;
}

std::optional<ServerModel> shownServer(VpnConn conn, const std::optional<ServerModel>& lastTarget,
                                       const std::optional<ServerModel>& server) {
    if ((conn == VpnConn::on || conn == VpnConn::connecting) && lastTarget) return lastTarget;
    return server;
}

namespace {
std::string labelOf(const ServerModel& s) {
    return placeLabel(s.countryCode, localizedCountry(s.countryCode, s.country), s.state, s.country);
}
}  // namespace

std::string serverTitle(const std::optional<ServerModel>& server) {
    return server ? labelOf(*server) : std::string(tr("optimal_server"));
}

std::string ipLine(VpnConn conn, const std::string& ip, std::optional<std::int64_t> connectedAtMs,
                   std::int64_t nowMs) {
    const bool on = conn == VpnConn::on;
    std::string line = std::string(tr(on ? "new_ip" : "your_ip")) + ": " + (ip.empty() ? "\u2014" : ip);
    if (on && connectedAtMs) line += "  \u00B7  " + formatElapsed(nowMs - *connectedAtMs);
    return line;
}

std::vector<FlyoutRow> flyoutServerRows(const std::vector<ServerModel>& servers,
                                        const std::vector<ServerModel>& recent, bool autoOptimal,
                                        const std::string& searchText) {
    using K = FlyoutRow::Kind;
    std::vector<FlyoutRow> rows;
    const std::string query = deaccent(searchText);
    if (query.empty()) {
        FlyoutRow optimal;
        optimal.kind = K::optimal;
        optimal.label = std::string(tr("optimal_server"));
        optimal.chosen = autoOptimal;
        rows.push_back(std::move(optimal));
        if (!recent.empty()) {
            rows.push_back({K::recentLabel, std::string(tr("tray_recent"))});
            for (const auto& s : recent) {
                FlyoutRow r;
                r.kind = K::recent;
                r.label = labelOf(s);
                r.countryCode = s.countryCode;
                r.flag = flagEmoji(s.countryCode);
                r.server = s;
                rows.push_back(std::move(r));
            }
            rows.push_back({K::divider});
        }
    }
    for (auto& loc : groupLocations(servers)) {
        if (!locMatches(loc, query)) continue;
        FlyoutRow r;
        r.kind = K::location;
        r.label = locLabel(loc);  // as the server list labels it
        r.countryCode = loc.countryCode;
        r.flag = loc.flag;
        r.loc = std::move(loc);
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace qx
