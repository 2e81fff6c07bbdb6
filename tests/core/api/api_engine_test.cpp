// The request engine against loopback TLS servers: retries, fallback hosts, the
// main-host probe, session recovery, TLS and redirects.
#include "tests/core/api/ApiTestSupport.h"

#include <algorithm>

using namespace qx;
using namespace qx::apitest;

namespace {

// One row of the retry table. The defaults describe a GET on a fresh connection with no tunnel
// change, a main host that resets the socket and a second host that answers, so a row names just
// what differs. The main-host fields are tested in the order cut body, redirect, no answer, reset,
// and the first that applies wins.
struct Scenario {
    // Becomes the gtest parameter name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    bool primeReuse = false;      // a success on the pooled connection 10 s before
    bool retryable = true;        // GET (retryable) or a pooled POST (not)
    // Places the request relative to the 8 s window a tunnel change opens: 3,000 and 7,500 fall
    // inside it, 30,000 well outside. Empty means no change was reported at all.
    std::optional<std::int64_t> sinceChange;  // ms since a tunnel change, when any
    bool mainNeverAnswers = false;            // else the main host resets the socket
    bool mainCutsBody = false;                // or sends a 200 with half its body and closes
    bool mainFailsOnlyFirst = false;          // reset only the first attempt
    const char* mainRedirectsTo = nullptr;    // or redirects: "self" (a loop) or "cms" (another origin)
    bool secondUntrusted = false;             // the second host fails with TLS
    bool secondFails = false;
    // Expected attempts in order, as label@host: "1" is the first try, "lai" the repeat after a
    // failure on a reused connection, "cho1" and "cho2" the tries after a wait inside the window.
    // "fb" is a fallback outside the window and "fb1" one inside it.
    std::vector<std::string> labels;
    bool ok = true;
    bool sticky = false;  // the second host stays in use afterwards
    // Stays empty on success, and also when the failure is not a TransportError, since the type
    // name is read through that cast.
    std::string error;    // type of the error raised
};

class Retry : public ApiNet, public ::testing::WithParamInterface<Scenario> {};

}  // namespace

// Scripts both hosts, optionally warms the pooled connection and reports a tunnel change, then
// sends a single request. The attempt labels show the path taken; the result, the error type and
// the host left in use show what it led to.
TEST_P(Retry, LabelsAndStickyHost) {
    const Scenario sc = GetParam();
    // Declared outside the if so that the server is still listening when the request below reaches
    // it.
    std::unique_ptr<TlsTestServer> untrusted;
    if (sc.secondUntrusted) {
        untrusted = std::make_unique<TlsTestServer>(true);
        ASSERT_TRUE(untrusted->start());
        // The second host alone is swapped. The main host keeps its scripted failure, and the
        // attempt on this extra server is listed as "fb@other".
        Deployment d = Deployment::current();
        d.apiHost2 = untrusted->hostPort().toStdString();
        Deployment::setCurrent(d);
    }
    // With priming, the main host must answer once before it starts to fail, so the flag is raised
    // after the warm-up instead of here.
    bool failing = !sc.primeReuse;
    // The flag is captured by reference and read on each request, so flipping it between two
    // attempts changes the next answer.
    main->routeAny([&](const HttpRequest& rq) {
        if (failing && sc.mainCutsBody) return HttpResponse::cut(ok(json::array({"jp|Tokyo", "jp|Osaka"})));
        if (failing && sc.mainRedirectsTo) {
            const bool self = std::string(sc.mainRedirectsTo) == "self";
            HttpResponse r = HttpResponse::text(302, "");
            // Keeping the request target makes "self" point back at the very URL just asked for,
            // which is what turns the redirect into a loop.
            r.headers.append({"Location", "https://" + (self ? main : cms)->hostPort() + rq.target});
            return r;
        }
        if (failing) return sc.mainNeverAnswers ? never() : HttpResponse::reset();
        return ok(json::array());
    });
    second->routeAny([&](const HttpRequest&) { return sc.secondFails ? HttpResponse::reset() : ok(json::array()); });

    // Ten seconds is well under the 35 s after which a connection is no longer reused, so the next
    // request goes out on the warm socket. The warm-up is a GET even in the POST rows.
    if (sc.primeReuse) {
        ASSERT_TRUE(run(api->getFavorites()).value.has_value());
        clock.advance(10'000);
        failing = true;
    }
    if (sc.mainFailsOnlyFirst)
        onLine = [&](const std::string& l) {
            // The log line of the failed first attempt is the signal to heal the main host. It
            // arrives before the next attempt is sent, so "lai" or "cho1" already finds a working
            // server.
            if (l.find(" l=1") != std::string::npos && l.find("kq=ok") == std::string::npos) failing = false;
        };
    // The clock moves after the notice, so the request starts exactly sinceChange ms into or past
    // the window.
    if (sc.sinceChange) {
        api->vpnDoiTrangThai(true, false);
        clock.advance(*sc.sinceChange);
    }
    // Leaves the warm-up request's line out of the labels compared below.
    const std::size_t from = lines.size();
    bool okResult = false;
    std::string error;
    if (sc.retryable) {
        auto r = run(api->getFavorites());
        okResult = r.value.has_value();
        if (auto e = r.errorAs<TransportError>()) error = e->typeName();
    } else {
        auto r = runVoid(api->addFavorite("jp|Tokyo"));
        okResult = r.value.has_value();
        if (auto e = r.errorAs<TransportError>()) error = e->typeName();
    }
    std::vector<std::string> labels;
    for (const auto& a : attempts(from)) labels.push_back(a);
    EXPECT_EQ(labels, sc.labels);
    EXPECT_EQ(okResult, sc.ok);
    EXPECT_EQ(error, sc.error);
    // Read from the current deployment, because a row with an untrusted second host has replaced
    // it. A fallback that failed, or one made inside the window, must not become the host in use.
    EXPECT_EQ(ApiConfig::apiHost() == Deployment::current().apiHost2, sc.sticky);
}

// At 3,000 ms a reset allows two waits, giving 1, cho1, cho2, fb1; at 7,500 ms there is room for
// one, giving 1, cho1, fb1. A timeout or a POST skips the waits but still goes to the second host.
// When both hosts fail, the main host's error is raised: SocketException, even where the second
// failed with TLS. Designated initializers must follow the declaration order of the fields.
INSTANTIATE_TEST_SUITE_P(
    Engine, Retry,
    ::testing::Values(
        Scenario{.name = "reused_socket_error_repeats_once", .primeReuse = true, .mainFailsOnlyFirst = true,
                 .labels = {"1@main", "lai@main"}},
        Scenario{.name = "reused_socket_error_post_not_repeated", .primeReuse = true, .retryable = false,
                 .labels = {"1@main", "fb@second"}, .sticky = true},
        Scenario{.name = "inside_window_waits_then_fallback_not_sticky", .sinceChange = 3'000,
                 .labels = {"1@main", "cho1@main", "cho2@main", "fb1@second"}},
        Scenario{.name = "inside_window_rescued_by_first_wait", .sinceChange = 3'000, .mainFailsOnlyFirst = true,
                 .labels = {"1@main", "cho1@main"}},
        Scenario{.name = "window_ends_after_one_wait", .sinceChange = 7'500,
                 .labels = {"1@main", "cho1@main", "fb1@second"}},
        Scenario{.name = "outside_window_fallback_sticks", .sinceChange = 30'000, .labels = {"1@main", "fb@second"},
                 .sticky = true},
        Scenario{.name = "no_window_fallback_sticks", .labels = {"1@main", "fb@second"}, .sticky = true},
        Scenario{.name = "timeout_inside_window_no_waits", .sinceChange = 3'000, .mainNeverAnswers = true,
                 .labels = {"1@main", "fb1@second"}},
        Scenario{.name = "post_inside_window_no_waits", .retryable = false, .sinceChange = 3'000,
                 .labels = {"1@main", "fb1@second"}},
        // A status line followed by a broken transfer is a network error, not an answer.
        Scenario{.name = "cut_body_goes_to_fallback", .mainCutsBody = true, .labels = {"1@main", "fb@second"},
                 .sticky = true},
        Scenario{.name = "reused_cut_body_repeats_once", .primeReuse = true, .mainCutsBody = true,
                 .mainFailsOnlyFirst = true, .labels = {"1@main", "lai@main"}},
        Scenario{.name = "cut_body_inside_window_waits", .sinceChange = 3'000, .mainCutsBody = true,
                 .mainFailsOnlyFirst = true, .labels = {"1@main", "cho1@main"}},
        // Redirect errors (a loop, another origin, which is never followed) are network errors too.
        Scenario{.name = "redirect_loop_goes_to_fallback", .mainRedirectsTo = "self",
                 .labels = {"1@main", "fb@second"}, .sticky = true},
        Scenario{.name = "reused_redirect_loop_repeats_once", .primeReuse = true, .mainRedirectsTo = "self",
                 .labels = {"1@main", "lai@main", "fb@second"}, .sticky = true},
        Scenario{.name = "redirect_loop_inside_window_waits", .sinceChange = 3'000, .mainRedirectsTo = "self",
                 .labels = {"1@main", "cho1@main", "cho2@main", "fb1@second"}},
        Scenario{.name = "redirect_elsewhere_goes_to_fallback", .mainRedirectsTo = "cms",
                 .labels = {"1@main", "fb@second"}, .sticky = true},
        Scenario{.name = "all_hosts_fail_first_error", .secondUntrusted = true, .labels = {"1@main", "fb@other"},
                 .ok = false, .error = "SocketException"},
        Scenario{.name = "all_hosts_fail_after_reuse", .primeReuse = true, .secondFails = true,
                 .labels = {"1@main", "lai@main", "fb@second"}, .ok = false, .error = "SocketException"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure on a reused socket retires that connection and repeats the request on a new one. The
// old connection is kept for 20 s before it is closed.
TEST_F(ApiNet, ReusedFailureRetiresAndForceClosesTwentySecondsLater) {
    bool failing = false;
    main->routeAny([&](const HttpRequest&) { return failing ? HttpResponse::reset() : ok(json::array()); });
    ASSERT_TRUE(run(api->getFavorites()).value);
    ASSERT_TRUE(run(api->getFavorites()).value);
    EXPECT_EQ(main->acceptedConnections(), 1);  // the second request reused the socket
    const std::size_t from = lines.size();
    clock.advance(10'000);
    failing = true;
    // Matches the first attempt and not the repeat, whose label is "lai", so the main host
    // recovers exactly between the two.
    onLine = [&](const std::string& l) {
        if (l.find(" l=1") != std::string::npos) failing = false;
    };
    ASSERT_TRUE(run(api->getFavorites()).value);
    const auto a = attempts(from);
    // Fatal on purpose: the lines indexed below are the two attempts only if there are exactly
    // two.
    ASSERT_EQ(a.size(), 2u);
    // kn=dunglai marks an attempt on a reused connection and kn=moi one on a new connection, so
    // the pair proves the repeat did not go back to the broken socket.
    EXPECT_NE(lines[from].find("kn=dunglai"), std::string::npos) << lines[from];
    EXPECT_NE(lines.back().find("kn=moi"), std::string::npos) << lines.back();
    EXPECT_EQ(api->retiredConnections(), 1u);
    // Both sides of the limit: at 19,999 ms the retired connection is still counted, and one more
    // millisecond makes 20,000 and drops it.
    clock.advance(19'999);
    EXPECT_EQ(api->retiredConnections(), 1u);
    clock.advance(1);
    EXPECT_EQ(api->retiredConnections(), 0u);
}

// Tests both sides of the limit: a gap of 34,999 ms still reuses the connection, a gap of exactly
// 35,000 ms opens a new one. Reuse therefore needs a gap strictly below 35,000 ms.
TEST_F(ApiNet, ReuseEndsThirtyFiveSecondsAfterLastSuccess) {
    main->routeAny([&](const HttpRequest&) { return ok(json::array()); });
    ASSERT_TRUE(run(api->getFavorites()).value);
    clock.advance(34'999);
    ASSERT_TRUE(run(api->getFavorites()).value);
    EXPECT_NE(lines.back().find("kn=dunglai"), std::string::npos) << lines.back();
    clock.advance(35'000);
    ASSERT_TRUE(run(api->getFavorites()).value);
    EXPECT_NE(lines.back().find("kn=moi"), std::string::npos) << lines.back();
}

// A profile request on a reused connection gives up after about 5 s and is repeated, so a socket
// that died silently costs the user little time.
TEST_F(ApiNet, ProfileFirstTryShortOnReusedConnection) {
    store->tok = "t";
    bool hold = false;
    main->routeAny([&](const HttpRequest&) {
        // Lowered before returning, so exactly one request hangs and the repeat gets the profile.
        if (hold) {
            hold = false;
            return never();
        }
        return ok(json{{"user", {{"id", "u1"}}}});
    });
    ASSERT_TRUE(run(api->getProfile()).value);
    hold = true;
    const std::int64_t t0 = clock.monotonicMs();
    auto r = run(api->getProfile());
    ASSERT_TRUE(r.value);
    EXPECT_EQ(r.value->id, "u1");
    // The last two log lines belong to the second call: its timed-out try and the repeat.
    const auto a = attempts(lines.size() - 2);
    EXPECT_EQ(a, (std::vector<std::string>{"1@main", "lai@main"}));
    EXPECT_NE(lines[lines.size() - 2].find("kq=TimeoutException"), std::string::npos);
    // At least 5,000 ms shows the first try was given its short limit; under 6,000 ms shows the
    // repeat followed without another long wait.
    EXPECT_GE(clock.monotonicMs() - t0, 5'000);
    EXPECT_LT(clock.monotonicMs() - t0, 6'000);
}

// After a rescue the second host stays in use. Once ten minutes have passed, an ordinary request
// also starts a probe of the main host, and a good answer to that probe switches back. The request
// itself is still served by the second host.
TEST_F(ApiNet, ProbeReturnsToMainHost) {
    bool mainDown = true;
    main->routeAny([&](const HttpRequest&) { return mainDown ? HttpResponse::reset() : ok(json::array()); });
    second->routeAny([&](const HttpRequest&) { return ok(json::array()); });
    ASSERT_TRUE(run(api->getFavorites()).value);
    // Everything below depends on the second host having become sticky, hence the fatal check.
    ASSERT_EQ(ApiConfig::apiHost(), second->hostPort().toStdString());
    mainDown = false;

    // Within ten minutes of the rescue: no probe, the second host answers.
    clock.advance(60'000);
    std::size_t from = lines.size();
    ASSERT_TRUE(run(api->getFavorites()).value);
    EXPECT_EQ(attempts(from), std::vector<std::string>{"1@second"});

    // With the 60,000 ms above this makes 660,000 ms since the rescue, past the 600,000 ms limit.
    clock.advance(600'000);
    // Drops the main host's earlier requests, so the count of one below refers to this round.
    main->clearRequests();
    from = lines.size();
    ASSERT_TRUE(run(api->getFavorites()).value);
    // run() returns with the request, while the probe may still be on its way; the events are
    // pumped until the switch has happened.
    ASSERT_TRUE(pumpUntil([&] { return ApiConfig::apiHost() == main->hostPort().toStdString(); }, 3000));
    auto a = attempts(from);
    std::sort(a.begin(), a.end());  // the probe runs beside the request
    EXPECT_EQ(a, (std::vector<std::string>{"1@second", "dochinh@main"}));
    // The probe is a plain read of the configuration: it carries the device id but neither a
    // content type nor an authorization header.
    const auto probe = main->requestsTo("/quorvex/api/app/v3/config");
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_TRUE(probe[0].header("Content-Type").isEmpty());
    EXPECT_TRUE(probe[0].header("Authorization").isEmpty());
    EXPECT_EQ(probe[0].header("deviceId"), "dev-0001");
    bool sawChange = false;
    // Searched among all lines, because the probe and the request finish in no fixed order.
    for (const auto& l : lines)
        if (l == "QXAPI doi_host tu=" + second->hostPort().toStdString() + " sang=" + main->hostPort().toStdString())
            sawChange = true;
    EXPECT_TRUE(sawChange);
}

// A probe belongs to the tunnel generation it started in. If that changes before the answer
// arrives, the answer says nothing about the current network and must not switch the host.
TEST_F(ApiNet, ProbeResultDroppedWhenTunnelChangesMeanwhile) {
    bool mainDown = true;
    main->routeAny([&](const HttpRequest& r) {
        // The delay holds back the probe's answer alone, leaving time to report a tunnel change
        // between its request and its result.
        if (r.path == "/quorvex/api/app/v3/config") {
            auto resp = ok(json::object());
            resp.delayMs = 150;
            return resp;
        }
        return mainDown ? HttpResponse::reset() : ok(json::array());
    });
    second->routeAny([&](const HttpRequest&) { return ok(json::array()); });
    ASSERT_TRUE(run(api->getFavorites()).value);
    mainDown = false;
    clock.advance(600'001);
    ASSERT_TRUE(run(api->getFavorites()).value);
    // Once the main host has received the probe, the notice below is certain to fall after its
    // start.
    ASSERT_TRUE(pumpUntil([&] { return main->requestsTo("/quorvex/api/app/v3/config").size() == 1; }, 3000));
    api->vpnDoiTrangThai(false, true);  // a new tunnel generation while the probe runs
    // Waits for the probe's own log line. Checking the host earlier would pass simply because no
    // answer had come yet.
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& l : lines)
            if (l.find("l=dochinh") != std::string::npos) return true;
        return false;
    }, 3000));
    EXPECT_EQ(ApiConfig::apiHost(), second->hostPort().toStdString());
}

// Two conditions hold a due probe back, and each is tested alone: first a tunnel that is up, then
// the window after a change.
TEST_F(ApiNet, ProbeNeedsTunnelOffAndNoWindow) {
    bool mainDown = true;
    main->routeAny([&](const HttpRequest&) { return mainDown ? HttpResponse::reset() : ok(json::array()); });
    second->routeAny([&](const HttpRequest&) { return ok(json::array()); });
    ASSERT_TRUE(run(api->getFavorites()).value);
    mainDown = false;
    api->vpnDoiTrangThai(true, false);  // tunnel up
    // More than ten minutes since the rescue, so time is no longer the obstacle and the tunnel
    // must be what stops the probe.
    clock.advance(700'000);
    std::size_t from = lines.size();
    ASSERT_TRUE(run(api->getFavorites()).value);
    EXPECT_EQ(attempts(from), std::vector<std::string>{"1@second"});
    // Tunnel down clears the probe time, but the 8 s window holds the probe back.
    api->vpnDoiTrangThai(true, true);
    from = lines.size();
    ASSERT_TRUE(run(api->getFavorites()).value);
    EXPECT_EQ(attempts(from), std::vector<std::string>{"1@second"});
    // Exactly 8,000 ms after the notice the window is over. Nothing but the time has changed since
    // the last request, so it was the window that held the probe.
    clock.advance(8'000);
    from = lines.size();
    ASSERT_TRUE(run(api->getFavorites()).value);
    ASSERT_TRUE(pumpUntil([&] { return ApiConfig::apiHost() == main->hostPort().toStdString(); }, 3000));
    auto a = attempts(from);
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (std::vector<std::string>{"1@second", "dochinh@main"}));
}

// The host given by configuration becomes the main host, here after its spaces are trimmed. When
// it fails, the first built-in host is tried next, ahead of the second.
TEST_F(ApiNet, ConfigHostFailsFallsBackToDefaultFirst) {
    ApiConfig::setApiHost(" " + cms->hostPort().toStdString() + " ");
    cms->routeAny([&](const HttpRequest&) { return HttpResponse::reset(); });
    main->routeAny([&](const HttpRequest&) { return ok(json::array()); });
    ASSERT_TRUE(run(api->getFavorites()).value);
    EXPECT_EQ(attempts(), (std::vector<std::string>{"1@cms", "fb@main"}));
    // The rescue changes the host in use but leaves the configured main host as it was, so the two
    // now differ.
    EXPECT_EQ(ApiConfig::apiHost(), main->hostPort().toStdString());
    EXPECT_EQ(ApiConfig::hostChinh(), cms->hostPort().toStdString());
}

TEST_F(ApiNet, RescueOnMainHostItselfDropsFallback) {
    // Main host is the second built-in host's list neighbour: a rescue landing on
    // the main host clears the fallback instead of setting it.
    ApiConfig::setApiHost(second->hostPort().toStdString());
    ApiConfig::dungDuPhong(cms->hostPort().toStdString());
    EXPECT_EQ(ApiConfig::apiHost(), cms->hostPort().toStdString());
    // The host named here equals the main host, so there is nothing to fall back to and the stored
    // fallback is emptied.
    ApiConfig::dungDuPhong(second->hostPort().toStdString());
    EXPECT_FALSE(ApiConfig::fallbackInUse().has_value());
}

// ---- session recovery ----

TEST_F(ApiNet, AnonymousSessionRecoversAndRepeatsWithNewToken) {
    // Expected course: the profile request with "old" gets a 401, the store is cleared once, an
    // anonymous login fetches "new", and the profile request is sent again with it.
    store->tok = "old";
    api->isAnonymous = [] { return true; };
    main->route("POST", "/quorvex/api/user/v2/auth/anonymousUser",
                [](const HttpRequest&) { return ok(json{{"accessToken", "new"}}); });
    main->routeAny([](const HttpRequest& r) {
        // Answers by token and not by count, so success is possible only if the repeat really
        // carries the new token.
        if (r.header("Authorization") == "Bearer new") return ok(json{{"user", {{"id", "u9"}}}});
        return HttpResponse::text(401, "Unauthorized");
    });
    auto r = run(api->getProfile());
    ASSERT_TRUE(r.value) << (r.error ? describeError(r.error) : "");
    EXPECT_EQ(r.value->id, "u9");
    EXPECT_EQ(store->tok.value_or("<none>"), "new");
    EXPECT_EQ(store->clears, 1);
    const auto profile = main->requestsTo("/quorvex/api/user/v3/profile");
    ASSERT_EQ(profile.size(), 2u);
    EXPECT_EQ(profile[0].header("Authorization"), "Bearer old");
    EXPECT_EQ(profile[1].header("Authorization"), "Bearer new");
    const auto login = main->requestsTo("/quorvex/api/user/v2/auth/anonymousUser");
    ASSERT_EQ(login.size(), 1u);
    // The login must not present the rejected token.
    EXPECT_TRUE(login[0].header("Authorization").isEmpty());
    EXPECT_EQ(bodyOf(login[0])["deviceType"], "desktop");
}

// Two requests meet a 401 together. The first to arrive runs the session-lost handler and waits
// for it; the other fails without calling it again.
TEST_F(ApiNet, SignedInSessionLostOnceForConcurrent401) {
    store->tok = "old";
    int lost = 0;
    // The handler holds a copy, yet resolving this one releases the task it returned: the copies
    // share one state.
    Deferred<void> release;
    api->isAnonymous = [] { return false; };
    api->onSessionLost = [&lost, release]() -> Task<void> {
        ++lost;
        return release.task();
    };
    main->routeAny([](const HttpRequest&) {
        return HttpResponse::json(401, R"({"success":false,"message":"expired","code":"AUTH"})");
    });
    auto a = std::make_shared<Result<UserModel>>();
    auto b = std::make_shared<Result<std::vector<std::string>>>();
    captureInto(api->getProfile(), a);
    captureInto(api->getFavorites(), b);
    // Either request may get its answer first, so the condition accepts one finished result
    // without saying which.
    ASSERT_TRUE(pumpUntil([&] { return lost == 1 && (a->done || b->done); }, 3000));
    EXPECT_FALSE(a->done && b->done);  // the first is still waiting for the session-lost handler
    release.resolve();
    ASSERT_TRUE(pumpUntil([&] { return a->done && b->done; }, 3000));
    EXPECT_EQ(lost, 1);
    // Both callers get the backend's own message and code, since this 401 came with a proper
    // envelope.
    for (const auto& e : {a->errorAs<ApiException>(), b->errorAs<ApiException>()}) {
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), "expired");
        EXPECT_EQ(e->status(), 401);
        EXPECT_EQ(e->code(), "AUTH");
        EXPECT_TRUE(e->fromBackend());
    }
    EXPECT_EQ(main->requests().size(), 2u);  // no repeat
}

// A bare text 401 has no message or code to pass on, so the client supplies its own translated
// text and SESSION_EXPIRED. The token is removed and the handler runs once.
TEST_F(ApiNet, PlainUnauthorizedBodyGivesSessionExpired) {
    store->tok = "old";
    int lost = 0;
    api->onSessionLost = [&lost]() -> Task<void> {
        ++lost;
        co_return;
    };
    main->routeAny([](const HttpRequest&) { return HttpResponse::text(401, "Unauthorized"); });
    auto r = run(api->getFavorites());
    auto e = r.errorAs<ApiException>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "tr:err_session_expired");
    EXPECT_EQ(e->code(), "SESSION_EXPIRED");
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(store->tok.has_value());
}

// A 401 to these two calls is simply raised. Recovery would show up as a handler call or a cleared
// store, and both counters stay at zero.
TEST_F(ApiNet, DeleteAndUnauthorizedRequestsNeverRecover) {
    store->tok = "old";
    int lost = 0;
    api->onSessionLost = [&lost]() -> Task<void> {
        ++lost;
        co_return;
    };
    main->routeAny([](const HttpRequest&) { return HttpResponse::text(401, "Unauthorized"); });
    EXPECT_TRUE(runVoid(api->removeFavorite("k")).errorAs<ApiException>());
    EXPECT_TRUE(run(api->sendOtp("a@b.c")).errorAs<ApiException>());
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(store->clears, 0);
}

// The login answers but brings no token, so there is nothing to repeat the request with: it is
// sent once, and the caller sees the error of the original 401.
TEST_F(ApiNet, FailedAnonymousReloginKeepsFirstAnswer) {
    store->tok = "old";
    api->isAnonymous = [] { return true; };
    main->routeAny([](const HttpRequest& r) {
        if (r.path.endsWith("/anonymousUser")) return ok(json::object());  // no token
        return HttpResponse::text(401, "Unauthorized");
    });
    auto e = run(api->getFavorites()).errorAs<ApiException>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), "SESSION_EXPIRED");
    EXPECT_EQ(main->requestsTo("/quorvex/api/user/v3/favorites").size(), 1u);
}

// ---- TLS, redirects, headers ----

TEST_F(ApiNet, UntrustedCertificateIsNeverAccepted) {
    // Both hosts point at this server, so no fallback can turn the refusal into a success.
    TlsTestServer bad(true);
    ASSERT_TRUE(bad.start());
    Deployment d = Deployment::current();
    d.apiHost = bad.hostPort().toStdString();
    d.apiHost2 = bad.hostPort().toStdString();
    Deployment::setCurrent(d);
    bad.routeAny([](const HttpRequest&) { return ok(json::array()); });
    auto r = run(api->getFavorites());
    auto e = r.errorAs<TransportError>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), TransportError::Kind::Tls);
    // A TLS failure is kept apart from network errors, so callers can tell a refused certificate
    // from a lost connection.
    EXPECT_FALSE(e->isNetwork());
    // The handshake ends before any HTTP is sent, so the server sees neither path nor headers.
    EXPECT_TRUE(bad.requests().empty());
}

// The answer names another host while a token is stored. The request must fail, and the token may
// appear neither at the other host nor in the log.
TEST_F(ApiNet, TokenNeverFollowsRedirectToAnotherHost) {
    store->tok = "secret-token";
    main->routeAny([&](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(302, "");
        r.headers.append({"Location", "https://" + cms->hostPort() + "/steal"});
        return r;
    });
    cms->routeAny([](const HttpRequest&) { return ok(json::array()); });
    auto r = run(api->getFavorites());
    EXPECT_FALSE(r.value);
    // Also holds when the other host received nothing at all, which is the expected case for a
    // redirect to another origin.
    for (const auto& req : cms->requests()) EXPECT_TRUE(req.header("Authorization").isEmpty());
    for (const auto& l : lines) EXPECT_EQ(l.find("secret-token"), std::string::npos) << l;
}

// The main host resets the request, so both a failed first attempt and its fallback are recorded
// and compared: the retry must rebuild the same headers and path.
TEST_F(ApiNet, FixedHeadersOnEveryAttempt) {
    store->tok = "tk";
    main->routeAny([](const HttpRequest&) { return HttpResponse::reset(); });
    second->routeAny([](const HttpRequest&) { return ok(json::array()); });
    ASSERT_TRUE(run(api->getFavorites()).value);
    ASSERT_FALSE(second->requests().empty());
    std::vector<HttpRequest> all = main->requests();
    all.insert(all.end(), second->requests().begin(), second->requests().end());
    for (const auto& r : all) {
        EXPECT_EQ(r.header("deviceId"), "dev-0001");
        EXPECT_EQ(r.header("os"), "windows");
        EXPECT_EQ(r.header("version"), "0.0.36");
        EXPECT_EQ(r.header("deviceName"), "PC-Lab");
        EXPECT_EQ(r.header("deviceType"), "desktop");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Authorization"), "Bearer tk");
        EXPECT_EQ(r.target, "/quorvex/api/user/v3/favorites");
    }
}

// Contrasts gentle retiring with a full renewal. The first sets the pooled connection aside and
// leaves the one-shot running; the second closes retired and one-shot connections at once.
TEST_F(ApiNet, RenewReplacesEverythingAtOnce) {
    main->routeAny([&](const HttpRequest&) { return never(); });
    second->routeAny([](const HttpRequest&) { return ok(json::object()); });
    auto r = std::make_shared<Result<std::string>>();
    captureInto(api->sendOtp("a@b.c"), r);  // one-shot, held by the server
    ASSERT_TRUE(pumpUntil([&] { return main->requests().size() == 1; }, 3000));
    EXPECT_EQ(api->oneShotConnections(), 1u);
    // Counts the pooled connection alone; the one-shot is tracked separately.
    api->nghiHuuKetNoi();
    EXPECT_EQ(api->retiredConnections(), 1u);
    api->lamMoiKetNoi();
    held = 0;
    EXPECT_EQ(api->retiredConnections(), 0u);
    // The held one-shot failed at once; the fallback attempt has its own one-shot.
    ASSERT_FALSE(lines.empty());
    // One again, not zero: the count now refers to the connection opened for the fallback attempt.
    EXPECT_EQ(api->oneShotConnections(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return r->done; }, 3000));
    // The closed one-shot counts as a client error: the fallback host was tried.
    EXPECT_NE(lines[0].find("kq=ClientException"), std::string::npos) << lines[0];
    EXPECT_EQ(attempts(), (std::vector<std::string>{"1@main", "fb@second"}));
}

// The log shows ":id" in place of the device id and the bare path of the server list, while the
// real request still carries the id.
TEST_F(ApiNet, DebugLineHidesDeviceIdAndQuery) {
    store->tok = "t";
    main->routeAny([](const HttpRequest&) { return ok(nullptr); });
    ASSERT_TRUE(runVoid(api->deleteDevice("abc/../x?y")).value);
    ASSERT_TRUE(run(api->getServers("vn")).value);
    // rfind with position 0 tests for a prefix: nothing may stand between the path and " h=".
    EXPECT_EQ(lines[0].rfind("QXAPI p=/user/v2/devices/:id h=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("abc"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("QXAPI p=/user/v3/server h=", 0), 0u) << lines[1];
    const auto del = main->requests().at(0);
    // The slashes become %2F and the question mark %3F, so the id stays a single path segment and
    // can neither climb to another path nor start a query.
    EXPECT_EQ(del.target, "/quorvex/api/user/v2/devices/abc%2F..%2Fx%3Fy");
}

TEST_F(ApiNet, RetiringLetsRunningRequestFinish) {
    main->routeAny([](const HttpRequest&) {
        auto r = ok(json::array({"a"}));
        // Keeps the request running long enough to be retired midway.
        r.delayMs = 40;
        return r;
    });
    auto r = std::make_shared<Result<std::vector<std::string>>>();
    captureInto(api->getFavorites(), r);
    ASSERT_TRUE(pumpUntil([&] { return main->requests().size() == 1; }, 3000));
    api->nghiHuuKetNoi();  // gentle: the running request is not cut
    ASSERT_TRUE(pumpUntil([&] { return r->done; }, 3000));
    ASSERT_TRUE(r->value);
    EXPECT_EQ(*r->value, std::vector<std::string>{"a"});
    EXPECT_EQ(attempts(), std::vector<std::string>{"1@main"});
    // The next request runs on the new pooled connection: a new socket.
    ASSERT_TRUE(run(api->getFavorites()).value);
    // The success just before would normally allow reuse, so a second accepted socket shows that
    // the retired connection was not taken again.
    EXPECT_EQ(main->acceptedConnections(), 2);
    EXPECT_NE(lines.back().find("kn=moi"), std::string::npos);
}
