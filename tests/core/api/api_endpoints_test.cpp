// Every endpoint against a loopback TLS server: method, path, authorization,
// body, pooled or one-shot connection, retry flag and what is read from the reply.
#include "app/core/telemetry/WinTelemetry.h"
#include "tests/core/api/ApiTestSupport.h"

#include <algorithm>
#include <set>

using namespace qx;
using namespace qx::apitest;

namespace {

// Awaits the call and throws its value away while exceptions pass through, so calls with different
// result types fit the single std::function type used by the tables.
template <typename T>
Task<void> drop(Task<T> t) {
    co_await t;
}

// One row of the endpoint table: a call with fixed arguments and what the server must see for it.
// oneShot means the call opens a connection of its own instead of reusing the pooled one, and
// retry means a socket error just after a tunnel change is tried again on the same host.
struct Endpoint {
    const char* name;
    std::function<Task<void>(Api&)> call;
    QByteArray method;
    QByteArray target;  // after /quorvex/api
    bool auth;
    bool oneShot;
    bool retry;
    std::set<std::string> body;  // members; empty: no body check
    // Data part of the success envelope. An empty object is enough for many calls; rows whose call
    // reads a list, a token or an id bring their own, since the call would otherwise end in an
    // error.
    json reply = json::object();
};

// Anything but an object gives an empty set, which cannot equal the non-empty sets it is compared
// with.
std::set<std::string> keysOf(const json& j) {
    std::set<std::string> out;
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it) out.insert(it.key());
    return out;
}

// Some rows pin the encoding of arguments. The country "u s&x=1" must arrive as u%20s%26x%3D1, so
// it cannot add a parameter of its own. Game ids are joined with plain commas while a comma inside
// an id becomes %2C: "a b", "c,d", "e" gives a%20b,c%2Cd,e. An empty country leaves the query out,
// and prefetch appears in the register body just when the argument is passed.
const std::vector<Endpoint>& endpoints() {
    static const std::vector<Endpoint> all = {
        {"getAppConfig", [](Api& a) { return drop(a.getAppConfig()); }, "GET", "/app/v3/config", false, false, true, {}},
        {"loginAnonymous", [](Api& a) { return drop(a.loginAnonymous()); }, "POST", "/user/v2/auth/anonymousUser",
         false, true, false, {"deviceName", "deviceType", "deviceId"}, json{{"accessToken", "t1"}}},
        {"sendOtp", [](Api& a) { return drop(a.sendOtp("a@b.c")); }, "POST", "/user/v2/auth/otp/send", false, true,
         false, {"email", "lang", "deviceId"}, json{{"id", 5}}},
        {"verifyOtp", [](Api& a) { return drop(a.verifyOtp("123", "5")); }, "POST", "/user/v2/auth/otp/verify", false,
         true, false, {"code", "id", "deviceName", "deviceType", "deviceId"}, json{{"token", "t2"}}},
        {"loginSocial", [](Api& a) { return drop(a.loginSocial("g", "google")); }, "POST", "/user/v2/auth/social",
         false, true, false, {"token", "type", "deviceId", "deviceName", "deviceType"}, json{{"accessToken", "t3"}}},
        {"linkEmail", [](Api& a) { return drop(a.linkEmail("1", "2")); }, "POST", "/user/v3/auth/link-email", true,
         true, false, {"code", "id", "deviceId"}},
        {"getProfile", [](Api& a) { return drop(a.getProfile()); }, "GET", "/user/v3/profile", true, false, true, {},
         json{{"user", {{"id", "u"}}}}},
        {"getServers", [](Api& a) { return drop(a.getServers("vn")); }, "GET", "/user/v3/server?country=vn", true,
         false, true, {}, json::array()},
        {"getServersAll", [](Api& a) { return drop(a.getServers()); }, "GET", "/user/v3/server", true, false, true, {},
         json::array()},
        {"getBestServers", [](Api& a) { return drop(a.getBestServers("")); }, "GET", "/user/v3/server/best", true,
         false, true, {}, json::array()},
        {"getOptimalList", [](Api& a) { return drop(a.getOptimalList("u s&x=1")); }, "GET",
         "/user/v3/server/best-list?country=u%20s%26x%3D1", true, false, true, {}, json::array()},
        {"getFavorites", [](Api& a) { return drop(a.getFavorites()); }, "GET", "/user/v3/favorites", true, false, true,
         {}, json::array()},
        {"addFavorite", [](Api& a) { return a.addFavorite("jp|Tokyo"); }, "POST", "/user/v3/favorites", true, false,
         false, {"key", "deviceId"}},
        {"removeFavorite", [](Api& a) { return a.removeFavorite("jp|Tokyo"); }, "DELETE", "/user/v3/favorites", true,
         false, false, {"key", "deviceId"}},
        {"registerDevice", [](Api& a) { return drop(a.registerDevice("wireguard", "PUB", "s1")); }, "POST",
         "/user/v3/device/register", true, true, false, {"publicKey", "serverId", "proto", "deviceId"}},
        {"registerDevicePrefetch",
         [](Api& a) { return drop(a.registerDevice("quorguardx", "PUB", "s1", std::string("commit"))); }, "POST",
         "/user/v3/device/register", true, true, false, {"publicKey", "serverId", "proto", "prefetch", "deviceId"}},
        {"revokeDevice", [](Api& a) { return a.revokeDevice(); }, "POST", "/user/v3/device/revoke", true, true, false,
         {"deviceId"}},
        {"getDevices", [](Api& a) { return drop(a.getDevices()); }, "GET", "/user/v2/devices", true, false, true, {},
         json::array()},
        {"deleteDevice", [](Api& a) { return a.deleteDevice("d 1/x"); }, "DELETE", "/user/v2/devices/d%201%2Fx", true,
         false, false, {"deviceId"}},
        {"deleteAccount", [](Api& a) { return a.deleteAccount(); }, "POST", "/user/v3/account/delete", true, true,
         false, {"deviceId"}},
        {"registerFcmToken", [](Api& a) { return a.registerFcmToken("fcm"); }, "POST", "/user/v3/fcm-token", false,
         false, false, {"token", "lang", "os", "deviceId"}},
        {"qrGenerate", [](Api& a) { return drop(a.qrGenerate()); }, "POST", "/user/v3/qrcode/generate", true, true,
         false, {"deviceName", "deviceType", "deviceId"}, json{{"code", "C"}, {"sessionId", "S"}}},
        {"qrPoll", [](Api& a) { return drop(a.qrPoll("S")); }, "POST", "/user/v3/qrcode/poll", true, false, true,
         {"sessionId", "deviceId"}},
        {"getGameCatalogRaw", [](Api& a) { return drop(a.getGameCatalogRaw(3)); }, "GET", "/user/v3/game/catalog?v=3",
         true, false, true, {}},
        {"getGameLatencyRaw", [](Api& a) { return drop(a.getGameLatencyRaw({"a b", "c,d", "e"})); }, "GET",
         "/user/v3/game/latency?games=a%20b,c%2Cd,e", true, false, true, {}},
    };
    return all;
}

class Endpoints : public ApiNet {
protected:
    // Reading the favorites gets a list whatever the row's reply is, because the table test uses
    // that call to warm the pool before each row. Adding and removing favorites share the path but
    // not the method, so they still get the row's reply.
    void routeReplies(const json& reply) {
        main->routeAny([reply](const HttpRequest& r) {
            if (r.path == "/quorvex/api/user/v3/favorites" && r.method == "GET") return ok(json::array());
            return ok(reply);
        });
    }
};

}  // namespace

// Calls each row twice. The first call checks the request itself against a healthy server; the
// second lets the main host drop connections right after a tunnel change and reads from the debug
// log which attempts were made.
TEST_F(Endpoints, Table) {
    for (const auto& e : endpoints()) {
        SCOPED_TRACE(e.name);
        // Set again for each row and before the second call, because some rows change the store: a
        // login saves the token from its reply and deleting the account clears it.
        store->tok = "tok";
        routeReplies(e.reply);
        ASSERT_TRUE(run(api->getFavorites()).value);  // a warm pooled socket
        main->clearRequests();
        // Taken after the warm-up call, whose socket is then idle in the pool. A pooled call
        // leaves the count as it is, and a one-shot call raises it by exactly one.
        const int before = main->acceptedConnections();
        auto r = runVoid(e.call(*api));
        EXPECT_TRUE(r.value) << (r.error ? describeError(r.error) : "");
        ASSERT_EQ(main->requests().size(), 1u);
        const auto& req = main->requests()[0];
        EXPECT_EQ(req.method, e.method);
        EXPECT_EQ(req.target, "/quorvex/api" + e.target);
        EXPECT_EQ(req.header("Authorization"), e.auth ? "Bearer tok" : "");
        EXPECT_EQ(main->acceptedConnections() - before, e.oneShot ? 1 : 0);
        if (!e.body.empty()) {
            const json b = bodyOf(req);
            EXPECT_EQ(keysOf(b), e.body);
            EXPECT_EQ(b["deviceId"], "dev-0001");
        }
        if (e.method == "GET") {
            EXPECT_TRUE(req.body.isEmpty());
        }

        // Retry flag: failing socket errors in the 8 s after a tunnel change are
        // retried only by retryable requests.
        store->tok = "tok";
        // The main host fails while the second one answers with the row's normal reply, so the
        // call can still end well and the attempts differ just by the retry.
        main->routeAny([](const HttpRequest&) { return HttpResponse::reset(); });
        second->routeAny([reply = e.reply](const HttpRequest&) { return ok(reply); });
        api->vpnDoiTrangThai(true, false);
        // Marks the end of the log before the second call, so attempts from the warm-up and the
        // first call are not counted.
        const std::size_t from = lines.size();
        runVoid(e.call(*api));
        const auto a = attempts(from);
        // The comparison works both ways: a retryable row must show exactly one cho1 attempt on
        // the main host, and a row without the flag must not show exactly one. Whichever it is,
        // the last attempt has to be fb1 on the second host.
        EXPECT_EQ(std::count(a.begin(), a.end(), "cho1@main") == 1, e.retry);
        EXPECT_EQ(a.back(), "fb1@second");
        clock.advance(10'000);  // close the window for the next row
        // ApiConfig is shared by the whole process and this row has just ended on the second host;
        // the reset gives the next row the same start that SetUp gave the first.
        ApiConfig::reset();
    }
}

TEST_F(Endpoints, CollectEventsShapeAndStatus) {
    // ordered_json keeps the order of insertion, so "b" must still come before "a" in the body.
    // The test can therefore compare the body as exact text, which plain json with its sorted keys
    // would not allow.
    std::vector<nlohmann::ordered_json> events = {nlohmann::ordered_json{{"name", "x"}, {"params", {{"b", 1}, {"a", 2}}}}};
    int status = 200;
    main->routeAny([&](const HttpRequest&) { return HttpResponse::json(status, "{}"); });
    auto r = run(api->collectEvents(events));
    EXPECT_EQ(r.value, true);
    const auto& req = main->requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/quorvex/api/app/v3/analytics/collect");
    EXPECT_EQ(req.body, R"({"client_id":"dev-0001","events":[{"name":"x","params":{"b":1,"a":2}}]})");
    EXPECT_TRUE(req.header("Authorization").isEmpty());
    EXPECT_TRUE(lines.empty());  // no debug line for uploads
    // The route reads status by reference, so this changes the reply without a new route. Just 200
    // is accepted as delivered here: 204 is a success code as well, yet the upload must report
    // false.
    status = 204;
    EXPECT_EQ(run(api->collectEvents(events)).value, false);
    EXPECT_EQ(main->acceptedConnections(), 1);  // pooled

    // A network error on the reused connection retires it; no retry, no fallback.
    main->routeAny([](const HttpRequest&) { return HttpResponse::reset(); });
    // The second host would answer well, so a fallback would show up as a request there and turn
    // the result to true.
    second->routeAny([](const HttpRequest&) { return ok(nullptr); });
    EXPECT_EQ(run(api->collectEvents(events)).value, false);
    EXPECT_EQ(api->retiredConnections(), 1u);
    EXPECT_TRUE(second->requests().empty());
}

// Joins the real telemetry queue to the real upload call: events leave the queue when the upload
// reports true and stay for a later flush when it reports false.
TEST_F(Endpoints, RefusedUploadKeepsTelemetryQueued) {
    WinTelemetry t(&clock);
    t.setEnabled(true);
    main->routeAny([](const HttpRequest&) { return HttpResponse::json(204, ""); });
    for (int i = 0; i < 3; ++i) t.add("e");
    Api* a = api.get();
    // The raw client pointer is enough because t is local to the test and goes away before
    // TearDown destroys the client.
    t.start([a](std::vector<WinTelemetry::Event> evs) { return a->collectEvents(std::move(evs)); });
    // The pump returns at once if no flush is running, so this relies on start having begun one
    // already; the single request checked next confirms that.
    ASSERT_TRUE(pumpUntil([&] { return !t.isFlushing(); }, 3000));
    EXPECT_EQ(main->requests().size(), 1u);
    EXPECT_EQ(t.queueSize(), 3u);
    main->routeAny([](const HttpRequest&) { return HttpResponse::json(200, "{}"); });
    // Jumps virtual time ahead so that the next flush comes due without waiting for the pump's 50
    // ms steps. The server now answers 200, so the three events must leave the queue.
    clock.advance(20'000);
    ASSERT_TRUE(pumpUntil([&] { return t.queueSize() == 0 && !t.isFlushing(); }, 3000));
}

// The last server list is kept through two hooks and used when neither host can be reached. The
// test covers what gets saved, which replies leave the cache alone, and which cache contents are
// no use as a fallback.
TEST_F(Endpoints, ServerCacheFallback) {
    std::optional<std::string> cache;
    int saves = 0;
    api->readServersCache = [&cache]() -> Task<std::optional<std::string>> {
        // Copied first for the same reason as in MemoryStore::token: returning the variable itself
        // would move from it and empty the cache for later calls.
        std::optional<std::string> c = cache;
        co_return c;
    };
    api->saveServersCache = [&cache, &saves](std::string v) -> Task<void> {
        ++saves;
        cache = v;
        co_return;
    };
    // The second entry has no id and is left out of the result, so one server comes back. The
    // cache still gets the data as received, with both entries, and not the filtered list.
    json data = json::parse(R"({"servers":[{"id":"a","ipAddress":"1"},{"country":"no id"}]})");
    main->routeAny([&](const HttpRequest&) { return ok(data); });
    auto r = run(api->getServers());
    ASSERT_TRUE(r.value);
    ASSERT_EQ(r.value->size(), 1u);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(json::parse(*cache), data);

    data = json(7);  // a number: empty list, cache untouched
    r = run(api->getServers());
    ASSERT_TRUE(r.value);
    EXPECT_TRUE(r.value->empty());
    EXPECT_EQ(saves, 1);

    // Both hosts now fail, so the two entries can come just from the cache. They carry an id and
    // nothing else, which is enough for this call.
    cache = R"([{"id":"c1"},{"id":"c2"}])";
    main->routeAny([](const HttpRequest&) { return HttpResponse::reset(); });
    second->routeAny([](const HttpRequest&) { return HttpResponse::reset(); });
    r = run(api->getServers());
    ASSERT_TRUE(r.value);
    EXPECT_EQ(r.value->size(), 2u);
    // A missing, empty or unparsable cache does not count as an answer. The caller then gets the
    // socket error of the request itself, not a parse error from the cache and not an empty list.
    for (const std::optional<std::string>& c : {std::optional<std::string>(), std::optional<std::string>("[]"),
                                                std::optional<std::string>("not json")}) {
        cache = c;
        r = run(api->getServers());
        auto e = r.errorAs<TransportError>();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind(), TransportError::Kind::Socket);
    }
}

TEST_F(Endpoints, BestServersCountryHeader) {
    // The header is trimmed and upper-cased, and must then be exactly two letters: " vn " gives
    // "VN", while "v1" has a digit and "USA" is too long. Whatever fails this, an absent header
    // included, reads as "-".
    const std::vector<std::pair<std::optional<QByteArray>, std::string>> cases = {
        {QByteArray(" vn "), "VN"}, {QByteArray("Us"), "US"}, {QByteArray("v1"), "-"},
        {QByteArray("USA"), "-"},   {QByteArray(""), "-"},    {std::nullopt, "-"},
    };
    for (const auto& [value, cc] : cases) {
        SCOPED_TRACE(value ? value->toStdString() : "<none>");
        main->routeAny([value = value](const HttpRequest&) {
            auto r = ok(json::parse(R"([{"id":"a","ipAddress":"1.2.3.4"},{"id":"b"}])"));
            if (value) r.headers.append({"X-Qx-CC", *value});
            return r;
        });
        auto r = run(api->getBestServers("vn"));
        ASSERT_TRUE(r.value);
        // Server "b" has an id but no ipAddress and is dropped, unlike in getServers, where an id
        // alone is enough.
        EXPECT_EQ(r.value->size(), 1u);
        EXPECT_EQ(api->lastCc(), cc);
    }
    // A failing call leaves "-" behind.
    main->routeAny([](const HttpRequest&) { return HttpResponse::json(400, R"({"success":false})"); });
    EXPECT_TRUE(run(api->getBestServers()).error);
    EXPECT_EQ(api->lastCc(), "-");
}

TEST_F(Endpoints, RegistrationReply) {
    main->routeAny([](const HttpRequest&) {
        return ok(json{{"address", "10.8.0.2/32"}, {"serverPublicKey", "SPK"}, {"endpoint", "1.2.3.4:51820"}});
    });
    auto r = run(api->registerDevice("wireguard", "PUB", "s1"));
    ASSERT_TRUE(r.value);
    EXPECT_EQ(r.value->address, "10.8.0.2/32");
    EXPECT_EQ(r.value->serverPublicKey, "SPK");
    EXPECT_EQ(r.value->endpoint, "1.2.3.4:51820");
    EXPECT_EQ(r.value->dns, "1.1.1.1");
    EXPECT_EQ(r.value->obfs, "");
    EXPECT_EQ(r.value->reality, "");
    // This reply leaves out address, key and endpoint and still counts as a registration; the
    // given dns replaces the default.
    main->routeAny([](const HttpRequest&) { return ok(json{{"dns", "10.8.0.1"}, {"obfs", "Jc = 4"}}); });
    r = run(api->registerDevice("wireguard", "PUB", "s1"));
    ASSERT_TRUE(r.value);
    EXPECT_EQ(r.value->dns, "10.8.0.1");
    EXPECT_EQ(r.value->obfs, "Jc = 4");
    main->routeAny([](const HttpRequest&) { return ok(json::array()); });
    r = run(api->registerDevice("wireguard", "PUB", "s1"));
    EXPECT_TRUE(r.error);
    // The error for a list in place of an object is not an ApiException, so code that catches just
    // that type will not see it.
    EXPECT_FALSE(r.errorAs<ApiException>());
}

// Two calls made while a fetch is running share one request, yet each caller gets a value of its
// own. The second half checks that a failed or misshapen fetch gives an empty object instead of an
// error.
TEST_F(Endpoints, SharedAppConfigFetch) {
    main->routeAny([](const HttpRequest&) {
        auto r = ok(json{{"maxDevices", 3}});
        // Keeps the first fetch open long enough for the second call to join it.
        r.delayMs = 30;
        return r;
    });
    auto a = std::make_shared<Result<json>>();
    auto b = std::make_shared<Result<json>>();
    // Started by hand because run would pump the first call to its end before the second began,
    // and nothing would be shared.
    captureInto(api->getAppConfig(), a);
    captureInto(api->getAppConfig(), b);
    ASSERT_TRUE(pumpUntil([&] { return a->done && b->done; }));
    EXPECT_EQ(main->requests().size(), 1u);
    ASSERT_TRUE(a->value && b->value);
    EXPECT_EQ(*a->value, *b->value);
    (*a->value)["maxDevices"] = 9;
    // The line above changed the first caller's copy to 9; the second must still read 3, so the
    // shared result is not handed out by reference.
    EXPECT_EQ((*b->value)["maxDevices"], 3);
    // A later call fetches again.
    EXPECT_EQ(run(api->getAppConfig()).value, (json{{"maxDevices", 3}}));
    EXPECT_EQ(main->requests().size(), 2u);

    main->routeAny([](const HttpRequest&) { return HttpResponse::reset(); });
    second->routeAny([](const HttpRequest&) { return HttpResponse::reset(); });
    a = std::make_shared<Result<json>>();
    b = std::make_shared<Result<json>>();
    captureInto(api->getAppConfig(), a);
    captureInto(api->getAppConfig(), b);
    ASSERT_TRUE(pumpUntil([&] { return a->done && b->done; }));
    // With both hosts failing, the two waiting callers must end as well, each with an empty object
    // and no exception. A list in place of an object is treated the same way below.
    EXPECT_EQ(a->value, json::object());
    EXPECT_EQ(b->value, json::object());
    main->routeAny([](const HttpRequest&) { return ok(json::array()); });
    EXPECT_EQ(run(api->getAppConfig()).value, json::object());
}

// A reply can report success and still lack the member the call exists to fetch. The client then
// throws its own ApiException with a fixed text for that call.
TEST_F(Endpoints, MissingReplyMembersUseFixedMessages) {
    struct Case {
        const char* name;
        std::function<Task<void>(Api&)> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"loginAnonymous", [](Api& a) { return drop(a.loginAnonymous()); }, "Không nhận được token"},
        {"sendOtp", [](Api& a) { return drop(a.sendOtp("x")); }, "Không nhận được mã OTP id"},
        {"verifyOtp", [](Api& a) { return drop(a.verifyOtp("1", "2")); }, "Mã OTP không đúng"},
        {"loginSocial", [](Api& a) { return drop(a.loginSocial("t", "web")); }, "Đăng nhập Google thất bại"},
        {"getProfile", [](Api& a) { return drop(a.getProfile()); }, "Không lấy được hồ sơ"},
        {"qrGenerate", [](Api& a) { return drop(a.qrGenerate()); }, "Không tạo được mã QR"},
    };
    // One reply fails all six calls: accessToken is null, user is a number, and there is no id and
    // no sessionId. The QR call fails although its code is present, as it needs the session id as
    // well.
    main->routeAny([](const HttpRequest&) { return ok(json{{"code", "C"}, {"accessToken", nullptr}, {"user", 1}}); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = runVoid(c.call(*api)).errorAs<ApiException>();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), c.message);
        // The server itself reported success, so the exception carries no status and no code and
        // is not marked as coming from the backend.
        EXPECT_FALSE(e->status().has_value());
        EXPECT_EQ(e->code(), "");
        EXPECT_FALSE(e->fromBackend());
    }
    // None of the failed logins may leave something behind in the store.
    EXPECT_FALSE(store->tok.has_value());
}

// Values of an unexpected type are turned into text or skipped where that makes sense, so one odd
// entry does not cost the whole reply. The test also follows the stored token through login,
// account deletion and logout.
TEST_F(Endpoints, RepliesReadLeniently) {
    store->tok = "tok";
    main->route("GET", "/quorvex/api/user/v3/favorites",
                [](const HttpRequest&) { return ok(json::parse(R"(["a|b", 5, null])")); });
    main->route("GET", "/quorvex/api/user/v2/devices", [](const HttpRequest&) {
        // The list under "devices" is used and the one under "data" is ignored, so the id is "d1"
        // and not "no". "_id" serves as the id, and the plain string entry is skipped.
        return ok(json::parse(R"({"devices":[{"_id":"d1","isCurrent":true},"x"],"data":[{"id":"no"}]})"));
    });
    main->route("POST", "/quorvex/api/user/v3/qrcode/poll",
                [](const HttpRequest&) { return ok(json{{"status", "approved"}, {"token", 12}}); });
    main->route("POST", "/quorvex/api/user/v2/auth/otp/verify",
                [](const HttpRequest&) { return ok(json{{"accessToken", nullptr}, {"token", "T"}}); });
    main->route("POST", "/quorvex/api/user/v3/account/delete", [](const HttpRequest&) { return ok(nullptr); });
    // List entries that are not text are converted and not dropped: 5 becomes "5" and null becomes
    // an empty string, so positions are kept.
    EXPECT_EQ(run(api->getFavorites()).value, (std::vector<std::string>{"a|b", "5", ""}));
    auto d = run(api->getDevices());
    ASSERT_TRUE(d.value);
    ASSERT_EQ(d.value->size(), 1u);
    EXPECT_EQ(d.value->at(0).id, "d1");
    EXPECT_TRUE(d.value->at(0).isCurrent);
    auto q = run(api->qrPoll("S"));
    ASSERT_TRUE(q.value);
    // A missing code reads as empty text, and the numeric token 12 arrives as "12".
    EXPECT_EQ(q.value->code, "");
    EXPECT_EQ(q.value->status, "approved");
    EXPECT_EQ(q.value->token, "12");
    // A null accessToken counts as absent, so the token member is used, and the call also saves it
    // in the store.
    EXPECT_EQ(run(api->verifyOtp("1", "2")).value, "T");
    EXPECT_EQ(store->tok, std::optional<std::string>("T"));
    // The reply's data is null, which is enough here because the call returns nothing; the stored
    // token has to be gone afterwards.
    ASSERT_TRUE(runVoid(api->deleteAccount()).value);
    EXPECT_FALSE(store->tok.has_value());
    // No route is set for logout in this test, yet the call must succeed and clear the token.
    store->tok = "x";
    ASSERT_TRUE(runVoid(api->logout()).value);
    EXPECT_FALSE(store->tok.has_value());
}

// Geo lookup, connectivity probes and trace go to hosts outside the backend, here played by one
// server, so their requests must not carry the device id or a token. These calls also report
// trouble through their result: false from a probe, empty fields from the lookup.
TEST_F(Endpoints, PublicServicesWithoutBackendHeaders) {
    int geoStatus = 200;
    cms->route("GET", "/v1/ip/geo.json", [&](const HttpRequest&) {
        return HttpResponse::json(geoStatus, R"({"ip":"203.0.113.5","country_code":"VN","country":"Vietnam","asn":64500})");
    });
    int probeStatus = 204;
    cms->route("GET", "/generate_204", [&](const HttpRequest&) { return HttpResponse::text(probeStatus, ""); });
    QByteArray trace = "fl=1\nip=203.0.113.5\n";
    cms->route("GET", "/cdn-cgi/trace", [&](const HttpRequest&) { return HttpResponse::text(200, trace); });

    auto g = run(api->getGeoIp());
    ASSERT_TRUE(g.value);
    EXPECT_EQ(g.value->ip, "203.0.113.5");
    // The country code is lower-cased here, while the one taken from the best-servers header is
    // upper-cased, so the two cannot be compared as they stand. The numeric asn is read as text.
    EXPECT_EQ(g.value->countryCode, "vn");
    EXPECT_EQ(g.value->country, "Vietnam");
    EXPECT_EQ(g.value->asn, "64500");
    EXPECT_EQ(run(api->probeConnectivity()).value, true);
    EXPECT_EQ(run(api->probeConnectivityMoi()).value, true);
    EXPECT_EQ(run(api->probeTrace1111()).value, true);
    for (const auto& r : cms->requests()) {
        EXPECT_TRUE(r.header("deviceId").isEmpty());
        EXPECT_TRUE(r.header("Authorization").isEmpty());
    }
    EXPECT_EQ(api->oneShotConnections(), 0u);

    // A probe accepts a plain 200 as well as 204. A 302 does not count as connectivity, since
    // captive portals commonly answer with a redirect.
    probeStatus = 200;
    EXPECT_EQ(run(api->probeConnectivity()).value, true);
    probeStatus = 302;
    EXPECT_EQ(run(api->probeConnectivityMoi()).value, false);
    // The status is still 200, so the trace probe must look at the text: a body without an address
    // is a failure.
    trace = "no address here";
    EXPECT_EQ(run(api->probeTrace1111()).value, false);
    // Earlier path routes are removed so that the page below answers each request. HTML with
    // status 200 must give a lookup result with empty fields, not an error.
    cms->clearRoutes();
    cms->routeAny([](const HttpRequest&) { return HttpResponse::text(200, "<html>portal</html>"); });
    g = run(api->getGeoIp());
    ASSERT_TRUE(g.value);
    EXPECT_EQ(g.value->ip, "");
    EXPECT_EQ(g.value->countryCode, "");
    // A member nested past any sense is no answer (reading it as text would recurse per level).
    cms->routeAny([](const HttpRequest&) {
        // 200,000 nested arrays as the value of ip. The call has to come back with an empty ip and
        // not run out of stack.
        return HttpResponse::json(
            200, QByteArray::fromStdString("{\"ip\":" + std::string(200'000, '[') + std::string(200'000, ']') + "}"));
    });
    g = run(api->getGeoIp());
    ASSERT_TRUE(g.value);
    EXPECT_EQ(g.value->ip, "");
    // Dropped connections end like the bad replies above: the probes return false and the lookup
    // still returns a value, with empty fields.
    cms->routeAny([](const HttpRequest&) { return HttpResponse::reset(); });
    EXPECT_EQ(run(api->probeConnectivity()).value, false);
    EXPECT_EQ(run(api->probeTrace1111()).value, false);
    EXPECT_EQ(run(api->getGeoIp()).value->asn, "");
}
