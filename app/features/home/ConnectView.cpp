/*
 * Derives the connect screen's texts and flags from one ConnectInputs snapshot and decides which
 * one-off effects that snapshot sets off. connectView keeps nothing between calls, while
 * connectReactions compares the snapshot with the caller's ConnectMemory and then updates it, so
 * the same memory has to be passed from build to build. connectToast words the toast from in.error
 * and so needs the inputs that raised it. Texts are translated at the time of the call.
 */
#include "app/features/home/ConnectView.h"

#include "app/core/i18n/Places.h"
#include "app/core/i18n/Translate.h"
#include "app/features/servers/ServerGrouping.h"

#include <cmath>
#include <cstdio>

namespace qx {

namespace {
std::string t(std::string_view key) { return std::string(tr(key)); }
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
}  // namespace

ConnectView connectView(const ConnectInputs& in) {
    ConnectView v;
    v.disconnecting = in.conn == VpnConn::disconnecting;
    v.busy = in.conn == VpnConn::connecting || v.disconnecting;
    v.on = in.conn == VpnConn::on;
    v.progress = in.conn == VpnConn::connecting ? in.progress : 0;
    const ServerModel* s = in.server ? &*in.server : nullptr;

    // The server's country replaces the one found for the IP only while on, and only if the server
    // has a code. An empty code is caught here because flagEmoji would turn it into the white
    // flag, not the globe.
    std::string code = in.ipCountry;
    if (v.on && s && !s->countryCode.empty()) code = s->countryCode;
    v.code = lowerAscii(code);
    v.flag = code.empty() ? std::string("\U0001F310") : flagEmoji(code);
    v.address = in.ip;
    if (v.address.empty()) v.address = v.on && s ? s->ipAddress : t("getting");
    const std::string place = s ? localizedPlace(s->countryCode, s->state, s->country) : std::string();
    if (!v.on || in.gameMode || in.perApp) {
        v.label = t("your_ip");
    } else {
        v.label = t("new_ip");
        if (!place.empty()) v.label += " \u00B7 " + place;
    }

    // busy is also true while disconnecting, so disconnecting has to be tested first, here and for
    // the sub-line.
    v.headline = v.disconnecting ? t("disconnecting") : v.busy ? t("connecting") : v.on ? t("protected") : t("not_connected");
    v.shimmer = v.on;
    if (v.disconnecting) {
        v.subline = t("disconnecting");
    } else if (v.busy) {
        v.subline = in.setupText.empty() ? t("establishing") : in.setupText;
    } else {
        v.subline = v.on ? t("secure_with") : t("net_not_encrypted");
    }

    if (in.autoOptimal || !s) {
        v.pillTitle = t("optimal_server");
        v.pillSubtitle = t("optimal_sub");
    } else {
        v.pillTitle = localizedCountry(s->countryCode, s->country);
        v.pillSubtitle = place.empty() ? v.pillTitle : place;
    }
    return v;
}

ConnectReactions connectReactions(ConnectMemory& m, const ConnectInputs& in) {
    ConnectReactions r;
    const bool on = in.conn == VpnConn::on;
    // With a fresh memory, a first call that is already on sets off the on burst. Going from on to
    // disconnecting gives the off burst, and the later step to off gives none.
    if (on != m.wasOn) r.burst = on;
    m.wasOn = on;
    // An error that stays the same toasts once. Clearing it forgets the text, so the same error
    // can toast again later.
    if (!in.error) {
        m.lastError.reset();
    } else if (in.error != m.lastError) {
        m.lastError = in.error;
        r.toast = true;
    }
    if (in.gamesDirectNotice && !m.noticeShown) {
        m.noticeShown = true;
        r.dialog = true;
    } else if (!in.gamesDirectNotice) {
        m.noticeShown = false;
    }
    return r;
}

ConnectToast connectToast(const ConnectInputs& in) {
    ConnectToast toast;
    const std::string e = in.error.value_or(std::string());
    toast.message = in.conn == VpnConn::on ? e : t("connect_failed") + ": " + e;
    toast.offerOptimal = in.suggestOptimal;
    return toast;
}

long long roundHalfAway(double v) { return static_cast<long long>(std::round(v)); }

std::vector<std::string> gamesDirectLines(const std::optional<GameRouteDecision>& route) {
    std::vector<std::string> out;
    if (!route) return out;
    for (const auto& [id, c] : route->choices) {
        if (!c.tunnelMs || !c.directMs) continue;
        std::string line = trWith("game_route_direct", "{via}", std::to_string(roundHalfAway(*c.tunnelMs)));
        out.push_back(replaceAll(line, "{direct}", std::to_string(roundHalfAway(*c.directMs))));
    }
    return out;
}

std::string liveTimerText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char buf[48];
    // Only minutes and seconds wrap: 90061 gives 25:01:01. The largest 64-bit count needs 16
    // digits for its hours, which still fits the buffer.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return buf;
}

}  // namespace qx
