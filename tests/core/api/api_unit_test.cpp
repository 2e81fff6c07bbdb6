// The backend client's pure parts: envelope, exception text, host rules, remote
// configuration reading and server-list shapes.
#include "app/core/api/Api.h"
#include "app/core/api/ApiConfig.h"
#include "app/core/api/RemoteConfig.h"
#include "app/core/config/Deployment.h"
#include "base/log/DebugLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qx;
using nlohmann::json;

namespace {

// A store without a token that discards whatever it is given. It lets an Api be built for tests
// that call its parsing and state methods directly, with no session involved.
class NullStore final : public ApiTokenStore {
public:
    std::string deviceId() const override { return "d"; }
    Task<std::optional<std::string>> token() override { co_return std::nullopt; }
    Task<void> setToken(std::string) override { co_return; }
    Task<void> clear() override { co_return; }
};

// Builds a client that sends nothing here. The translator puts "tr:" before the key, so an
// expected text shows whether it was looked up or came straight from the backend.
std::unique_ptr<Api> makeApi() {
    ApiOptions o;
    o.store = std::make_shared<NullStore>();
    o.tr = [](const std::string& k) { return "tr:" + k; };
    o.tls = QSslConfiguration::defaultConfiguration();
    return std::make_unique<Api>(std::move(o));
}

// Makes the answer _parse would get from the network. The body is copied byte for byte, so a test
// can pass bytes that are not valid UTF-8 together with a content type that names their charset.
ApiAnswer answer(int status, std::string body, QByteArray contentType = "application/json") {
    ApiAnswer a;
    a.status = status;
    a.body = QByteArray::fromStdString(body);
    a.headers.append({"Content-Type", contentType});
    return a;
}

}  // namespace

TEST(Envelope, Table) {
    auto api = makeApi();
    // On success just the dumped data is compared; message, code and origin count for the failing
    // rows.
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool ok;
        std::string data;  // dump of data on success
        std::string message;
        std::string code;
        bool fromBackend = true;
    };
    // True and the numbers 1 and 1.0 mean success, whatever the HTTP status; the text "1" does
    // not. For the code, a non-empty data.code wins over the top-level one, and a number becomes
    // text: 42 gives "42". A missing or null message gets a fixed default. An object without a
    // success member, an array or a web page is not the backend's. Of the bare texts, 401
    // Unauthorized gives SESSION_EXPIRED, with surrounding white space ignored, and 403 Forbidden
    // the generic message.
    const std::vector<Case> cases = {
        {"true", 200, R"({"success":true,"data":{"a":1}})", true, R"({"a":1})", "", ""},
        {"one", 200, R"({"success":1,"data":[1]})", true, "[1]", "", ""},
        {"one point zero", 200, R"({"success":1.0,"data":"x"})", true, R"("x")", "", ""},
        {"no data", 200, R"({"success":true})", true, "null", "", ""},
        {"status ignored on success", 500, R"({"success":true,"data":2})", true, "2", "", ""},
        {"text one is not success", 200, R"({"success":"1","message":"m"})", false, "", "m", ""},
        {"false with data code", 400, R"({"success":false,"message":"bad","data":{"code":"D1"},"code":"T1"})", false,
         "", "bad", "D1"},
        {"empty data code falls to top", 400, R"({"success":false,"message":"bad","data":{"code":""},"code":"T1"})",
         false, "", "bad", "T1"},
        {"top-level code", 400, R"({"success":false,"message":"bad","code":"T1"})", false, "", "bad", "T1"},
        {"numeric code", 400, R"({"success":false,"message":"bad","data":{"code":42}})", false, "", "bad", "42"},
        {"missing message", 400, R"({"success":false})", false, "", "Lỗi không xác định", ""},
        {"null message", 400, R"({"success":false,"message":null})", false, "", "Lỗi không xác định", ""},
        {"5xx with envelope", 503, R"({"success":false,"message":"maintenance","code":"M"})", false, "", "maintenance",
         "M"},
        {"no success member", 200, R"({"data":1})", false, "", "Lỗi không xác định", "", false},
        {"captive portal", 200, "<html><body>Sign in</body></html>", false, "", "tr:err_conn_generic", "", false},
        {"401 array body", 401, "[1,2]", false, "", "tr:err_conn_generic", "", false},
        {"401 Unauthorized", 401, " Unauthorized\n", false, "", "tr:err_session_expired", "SESSION_EXPIRED"},
        {"403 Forbidden", 403, "Forbidden", false, "", "tr:err_conn_generic", "", true},
        {"empty body", 502, "", false, "", "tr:err_conn_generic", "", false},
        // Copying or printing such data would recurse once per level; a body
        // beyond the limit is not JSON to this client, so not the backend's.
        {"nested too deeply", 200,
         R"({"success":true,"data":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}", false, "",
         "tr:err_conn_generic", "", false},
        {"nested within the limit", 200, R"({"success":true,"data":)" + std::string(10, '[') + std::string(10, ']') + "}",
         true, "[[[[[[[[[[]]]]]]]]]]", "", ""},
    };
    for (const auto& c : cases) {
        // Adds the row's name to each failure message, since all rows share the same checks.
        SCOPED_TRACE(c.name);
        const ApiAnswer a = answer(c.status, c.body);
        if (c.ok) {
            EXPECT_EQ(api->_parse(a).dump(), c.data);
            continue;
        }
        try {
            api->_parse(a);
            // Returning normally is itself the failure here. It is recorded without ending the
            // test, so the remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.fromBackend(), c.fromBackend);
        }
    }
}

// The origin test reads the body under the same nesting limit as the envelope.
TEST(Envelope, BackendMadeOnlyWithinTheNestingLimit) {
    // The arrays sit inside the data member, so the outer object adds one level to the given
    // depth.
    const auto nested = [](int depth) {
        return QByteArray::fromStdString(R"({"success":true,"data":)" + std::string(depth, '[') +
                                         std::string(depth, ']') + "}");
    };
    EXPECT_TRUE(Api::laPhanHoiBackend(200, nested(10)));
    // The exact limit: 64 arrays inside the envelope are accepted and 65 are not, even though the
    // text is valid JSON in both cases.
    EXPECT_TRUE(Api::laPhanHoiBackend(200, nested(64)));
    EXPECT_FALSE(Api::laPhanHoiBackend(200, nested(65)));
    EXPECT_FALSE(Api::laPhanHoiBackend(200, nested(200'000)));
    // A bare text counts as the backend's only together with its own status, so the same word sent
    // with a 200 below is refused.
    EXPECT_TRUE(Api::laPhanHoiBackend(401, " Unauthorized\n"));
    EXPECT_TRUE(Api::laPhanHoiBackend(403, "Forbidden"));
    EXPECT_FALSE(Api::laPhanHoiBackend(200, "Unauthorized"));
}

TEST(Envelope, BodyDecodedWithItsCharset) {
    auto api = makeApi();
    // The single byte E9 is é in ISO-8859-1 but broken UTF-8. It must be converted by the declared
    // charset before the JSON is read, and comes out as the two bytes C3 A9.
    ApiAnswer a = answer(400, "{\"success\":false,\"message\":\"caf\xE9\"}", "application/json; charset=ISO-8859-1");
    try {
        api->_parse(a);
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "caf\xC3\xA9");
    }
    // Without a charset the body is taken as UTF-8, so the two bytes of ú pass through unchanged.
    a = answer(400, "{\"success\":false,\"message\":\"Ph\xC3\xBA\"}", "application/json");
    try {
        api->_parse(a);
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "Ph\xC3\xBA");
    }
}

// An absent status is printed as null and an absent code as nothing, which leaves the slash in
// place. what() gives the same text as toString().
TEST(ApiExceptionText, Format) {
    EXPECT_EQ(ApiException("m", 404, "C", true).toString(), "ApiException(404/C): m");
    EXPECT_EQ(ApiException("m").toString(), "ApiException(null/): m");
    EXPECT_STREQ(ApiException("x", 1, "y").what(), "ApiException(1/y): x");
}

// The deployment, the host settings and the debug sink are shared by the whole process. Each test
// starts from two known hosts and puts the defaults back, so no host or fallback leaks into the
// next one.
class Hosts : public ::testing::Test {
protected:
    std::vector<std::string> lines;
    void SetUp() override {
        Deployment d = Deployment::builtIn();
        d.apiHost = "api.example.test";
        d.apiHost2 = "api2.example.test";
        Deployment::setCurrent(d);
        ApiConfig::reset();
        setDebugSink([this](const std::string& l) { lines.push_back(l); });
    }
    void TearDown() override {
        // Removed first because the sink writes to this fixture's lines, which are gone once the
        // test ends.
        setDebugSink({});
        ApiConfig::reset();
        Deployment::setCurrent(Deployment::builtIn());
    }
};

// Follows the host in use through a fallback and then a configured host. The new main host is
// trimmed and lowercased, and it takes over at once because the fallback is dropped with the old
// one.
TEST_F(Hosts, SetApiHostTrimsLowersAndDropsFallback) {
    EXPECT_EQ(ApiConfig::apiHost(), "api.example.test");
    EXPECT_EQ(ApiConfig::base(), "https://api.example.test/quorvex/api");
    ApiConfig::dungDuPhong("api2.example.test");
    EXPECT_EQ(ApiConfig::apiHost(), "api2.example.test");
    ApiConfig::setApiHost("  CMS.Example.TEST:8443 ");
    EXPECT_EQ(ApiConfig::hostChinh(), "cms.example.test:8443");
    EXPECT_EQ(ApiConfig::apiHost(), "cms.example.test:8443");
    // In both lines tu= names the host in use until then, which is why the second one starts from
    // api2 and not from the main host. The configured change alone carries nguon=cms.
    EXPECT_EQ(lines, (std::vector<std::string>{"QXAPI doi_host tu=api.example.test sang=api2.example.test",
                                               "QXAPI doi_host tu=api2.example.test sang=cms.example.test:8443 nguon=cms"}));
    lines.clear();
    // A blank value is no host: it is ignored and does not reset the current one.
    ApiConfig::setApiHost("   ");
    ApiConfig::setApiHost("");
    ApiConfig::setApiHost("cms.example.test:8443");  // same host: no line
    EXPECT_TRUE(lines.empty());
    // The fallback list stays the two built-in hosts in order, whatever the main host is now.
    EXPECT_EQ(ApiConfig::fallbackHosts(), (std::vector<std::string>{"api.example.test", "api2.example.test"}));
}

TEST_F(Hosts, OnlyBareHostNamesAccepted) {
    // A port must lie in 1 to 65535. Labels may not be empty, start or end with a hyphen, or have
    // 64 characters. The last label decides whether a name counts as numeric: "a.1" is refused and
    // "1.example" accepted. A numeric name must have four plain parts up to 255 without leading
    // zeros.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"api.example.com", true},         {"api.example.com:8443", true}, {"localhost", true},
        {"127.0.0.1:9000", true},          {"a-b.c", true},                {"evil.com/path", false},
        {"user@evil.com", false},          {"evil.com?x=1", false},        {"evil.com#f", false},
        {"https://evil.com", false},       {"evil.com:0", false},          {"evil.com:65536", false},
        {"evil.com:", false},              {"-bad.com", false},            {"bad-.com", false},
        {"a..b", false},                   {"[::1]:80", false},            {"a b.com", false},
        {std::string(64, 'a') + ".com", false},
        // Names a URL reads as another address: only the plain dotted form is taken.
        {"2", false},                      {"127.1", false},               {"0x7f.1", false},
        {"0x7f", false},                   {"2130706433:443", false},      {"010.0.0.1", false},
        {"256.1.1.1", false},              {"1.2.3.4.5", false},           {"a.1", false},
        {"1.2.3.4", true},                 {"1.example", true},            {"api.0xff.example", true},
    };
    for (const auto& [host, okHost] : cases) {
        SCOPED_TRACE(host);
        EXPECT_EQ(ApiConfig::isBareHost(host), okHost);
        // Resetting before each row means a refused host leaves the built-in one in place, not the
        // host accepted in the row before. It also shows that setApiHost applies the same rule as
        // isBareHost.
        ApiConfig::reset();
        ApiConfig::setApiHost(host);
        EXPECT_EQ(ApiConfig::hostChinh(), okHost ? host : "api.example.test");
    }
}

TEST(RemoteConfigRead, Table) {
    const std::string home = "https://home.example";
    // An empty object gives the defaults: ad blocking and anonymous use on, Google login off, no
    // device limit, and the home page passed in by the caller.
    auto c = RemoteConfig::read(json::object(), home);
    EXPECT_TRUE(c.adblockEnabled);
    EXPECT_TRUE(c.adblockUrls.empty());
    EXPECT_EQ(c.browserHome, home);
    EXPECT_FALSE(c.maxDevices);
    EXPECT_TRUE(c.anonAllowed);
    EXPECT_FALSE(c.googleLogin);
    EXPECT_EQ(c.apiDomain, "");

    // Near misses are still accepted: "5" is read as the number 5 and the version 36 as text,
    // links are trimmed and the host is also lowercased. In the list, the empty text and null are
    // dropped and 3 becomes "3".
    c = RemoteConfig::read(json::parse(R"({
        "adblock": {"enabled": false, "urls": ["a", "", 3, null]},
        "browserHome": "  https://b.example  ",
        "maxDevices": "5",
        "appUpdate": {"windows": {"min": 36, "url": " https://u.example/x.zip "}},
        "apiDomains": {"windows": " API3.Example.com "},
        "anonAllowed": false,
        "googleLogin": true})"),
                           home);
    EXPECT_FALSE(c.adblockEnabled);
    EXPECT_EQ(c.adblockUrls, (std::vector<std::string>{"a", "3"}));
    EXPECT_EQ(c.browserHome, "https://b.example");
    EXPECT_EQ(c.maxDevices, 5);
    EXPECT_EQ(c.minWindowsVersion, "36");
    EXPECT_EQ(c.updateUrl, "https://u.example/x.zip");
    EXPECT_EQ(c.apiDomain, "api3.example.com");
    EXPECT_FALSE(c.anonAllowed);
    EXPECT_TRUE(c.googleLogin);

    // Values of the wrong type count as missing, so the defaults come back: 0 does not switch ad
    // blocking off, "no" does not forbid anonymous use and "true" does not enable Google login. A
    // device limit of 0 means no limit is set.
    c = RemoteConfig::read(json::parse(R"({
        "adblock": {"enabled": 0, "urls": "x"}, "browserHome": 5, "maxDevices": 0,
        "appUpdate": "x", "apiDomains": {"windows": "evil.com/steal?x="}, "anonAllowed": "no",
        "googleLogin": "true"})"),
                           home);
    EXPECT_TRUE(c.adblockEnabled);
    EXPECT_TRUE(c.adblockUrls.empty());
    EXPECT_EQ(c.browserHome, home);
    EXPECT_FALSE(c.maxDevices);
    EXPECT_EQ(c.updateUrl, "");
    EXPECT_EQ(c.apiDomain, "");  // not a bare host: ignored
    EXPECT_TRUE(c.anonAllowed);
    EXPECT_FALSE(c.googleLogin);
}

TEST(ServerListShapes, Table) {
    struct Case {
        const char* name;
        json d;
        bool needAddress;
        std::vector<std::string> ids;
    };
    // The list may be the answer itself, its servers member or its data member; servers wins, and
    // data is used when servers is null. Other shapes give an empty list. Entries that are not
    // objects or have no usable id are skipped, while _id is accepted and the number 2 becomes
    // "2". With needAddress, an entry whose address is missing or empty is skipped too.
    const std::vector<Case> cases = {
        {"array", json::parse(R"([{"id":"a","ipAddress":"1"},{"_id":2},"x",null,{"id":""}])"), false, {"a", "2"}},
        {"servers member", json::parse(R"({"servers":[{"id":"a"},{"name":"no id"}],"data":[{"id":"z"}]})"), false,
         {"a"}},
        {"data member", json::parse(R"({"data":[{"id":"b"}]})"), false, {"b"}},
        {"servers null uses data", json::parse(R"({"servers":null,"data":[{"id":"b"}]})"), false, {"b"}},
        {"servers not a list", json::parse(R"({"servers":{"id":"a"}})"), false, {}},
        {"a number", json(5), false, {}},
        {"need address", json::parse(R"([{"id":"a","ipAddress":"1"},{"id":"b"},{"id":"c","ipAddress":""}])"), true,
         {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        // The ids are compared in order, so the entries that remain must keep the order of the
        // input.
        for (const auto& s : Api::parseServerList(c.d, c.needAddress)) ids.push_back(s.id);
        EXPECT_EQ(ids, c.ids);
    }
}

// Both notices raise the generation by one, whichever flags they carry, so 0 becomes 2. Work
// started under an older number can then be recognised as out of date.
TEST(TunnelNotice, WindowAndGeneration) {
    auto api = makeApi();
    EXPECT_EQ(api->tunnelGeneration(), 0);
    api->vpnDoiTrangThai(false, false);
    api->vpnDoiTrangThai(true, true);
    EXPECT_EQ(api->tunnelGeneration(), 2);
}
