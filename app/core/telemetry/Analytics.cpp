/*
 * Fans usage events out to an optional Firebase port and to the WinTelemetry queue. The named log
 * methods mostly build a parameter object and pass it to event(), which serves both targets;
 * logScreen reaches Firebase alone, and logLogin uses Firebase's own login call beside a queued
 * "login" event. The port and the screen observer live in one process-wide state that enable()
 * sets and clears together.
 */
#include "app/core/telemetry/Analytics.h"

#include "app/core/telemetry/WinTelemetry.h"
#include "base/numeric/CheckedSub.h"

namespace qx {

namespace {
struct State {
    std::shared_ptr<FirebaseAnalyticsPort> firebase;
    std::unique_ptr<ScreenViewObserver> observer;
};
State& state() {
    static State s;
    return s;
}

// Firebase calls are not awaited and their errors are dropped.
Task<void> quietly(Task<void> call) {
    // The task is a by-value parameter, so it lives in this coroutine's frame until the call has
    // ended.
    try {
        co_await call;
    } catch (...) {
    }
}

// The local shared_ptr keeps the port alive during f even if enable() replaces it meanwhile. The
// catch here covers an f that throws before it returns a task; quietly covers failures inside the
// task.
template <typename F>
void toFirebase(F&& f) {
    auto fb = state().firebase;
    if (!fb) return;
    try {
        quietly(f(*fb));
    } catch (...) {
    }
}
}  // namespace

EventParams withMembers(EventParams base, const EventParams& extra) {
    // A base that is not an object is replaced by an empty one, and an extra that is not an object
    // is ignored, so the result is an object in any case.
    if (!base.is_object()) base = EventParams::object();
    if (extra.is_object())
        for (auto it = extra.begin(); it != extra.end(); ++it) base[it.key()] = it.value();
    return base;
}

void ScreenViewObserver::didShow(const std::string& routeName) {
    if (!routeName.empty()) Analytics::logScreen(routeName);
}

void Analytics::enable(std::shared_ptr<FirebaseAnalyticsPort> firebase) {
    auto& s = state();
    s.firebase = std::move(firebase);
    // Without a port the observer goes too, which makes pointers obtained earlier from observer()
    // invalid. Enabling again with another port keeps the existing observer.
    if (!s.firebase) {
        s.observer.reset();
        return;
    }
    if (!s.observer) s.observer = std::make_unique<ScreenViewObserver>();
    toFirebase([](FirebaseAnalyticsPort& fb) { return fb.setUserProperty("platform", platform); });
}

// Both accessors lend a pointer that the state owns; they give null before enable().
FirebaseAnalyticsPort* Analytics::firebase() { return state().firebase.get(); }
ScreenViewObserver* Analytics::observer() { return state().observer.get(); }

void Analytics::event(const std::string& name, const EventParams& params) {
    toFirebase([&](FirebaseAnalyticsPort& fb) { return fb.logEvent(name, params); });
    // Runs whatever happened above, since toFirebase lets no exception out.
    WinTelemetry::instance().add(name, params);
}

void Analytics::logScreen(const std::string& name) {
    toFirebase([&](FirebaseAnalyticsPort& fb) { return fb.logScreenView(name, name); });
}

void Analytics::logLogin(const std::string& method) {
    toFirebase([&](FirebaseAnalyticsPort& fb) { return fb.logLogin(method); });
    WinTelemetry::instance().add("login", EventParams{{"method", method}});
}

void Analytics::logConnectTap(const std::string& src) { event("connect_tap", EventParams{{"src", src}}); }

void Analytics::logConnecting() { event("vpn_connecting"); }

void Analytics::logConnect(const std::string& country, const EventParams& metrics) {
    // Metrics are merged last, so a "country" member in them would replace the argument.
    event("vpn_connected", withMembers(EventParams{{"country", country}}, metrics));
}

void Analytics::logConnectFailed(const std::string& reason, const EventParams& extra) {
    event("vpn_connect_failed", withMembers(EventParams{{"reason", reason}}, extra));
}

void Analytics::logDisconnect(const EventParams& seconds, const EventParams& esc, const EventParams& extra,
                              const EventParams& sv) {
    // The members go out as seconds, esc, sv and then those of extra, although extra comes before
    // sv in the parameter list.
    event("vpn_disconnect", withMembers(EventParams{{"seconds", seconds}, {"esc", esc}, {"sv", sv}}, extra));
}

void Analytics::logServerSwitch(const EventParams& from, const EventParams& to, const EventParams& reason,
                                const EventParams& sv, const EventParams& sv2, const EventParams& nk,
                                const EventParams& t, const EventParams& extra) {
    event("server_switch", withMembers(EventParams{{"from", from}, {"to", to}, {"reason", reason}, {"sv", sv},
                                                   {"sv2", sv2}, {"nk", nk}, {"t", t}},
                                       extra));
}

void Analytics::logServerSelect(const std::string& country) {
    event("server_select", EventParams{{"country", country}});
}

void Analytics::logWeakNet() { event("weak_net_shown"); }

void Analytics::logWeakNetRecovered(const std::string& how) { event("weak_net_recovered", EventParams{{"how", how}}); }

void Analytics::logAccountDelete() { event("account_delete"); }

EventParams connectMetrics(std::int64_t nowMs, bool retry, std::optional<std::int64_t> startMs) {
    EventParams m = EventParams::object();
    if (startMs) {
        // Start 1000 and now 3500 give ms 2500. A clock set back, say start 5000 and now 4000,
        // gives -1000, and "ms" is then left out instead of being sent as a wrong duration.
        const std::optional<std::int64_t> ms = checkedSub(nowMs, *startMs);
        if (ms && *ms >= 0 && *ms <= 180'000) m["ms"] = *ms;
    }
    m["retry"] = retry ? 1 : 0;
    return m;
}

}  // namespace qx
