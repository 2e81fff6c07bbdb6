// The connect screen's pure view: the IP box rules, headline and sub-line, the
// server pill, the once-only reactions, the toast, the dialog's lines, the counter.
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Places.h"
#include "app/core/i18n/Translate.h"
#include "app/features/home/ConnectView.h"
#include "app/features/servers/ServerGrouping.h"

#include <gtest/gtest.h>

namespace {

using qx::ConnectInputs;
using qx::VpnConn;

// Turns the translation into a std::string so that expected texts can be joined with +. The lookup
// uses the current global language, so call it from a test body, after SetUp has chosen English.
std::string t(const char* key) { return std::string(qx::tr(key)); }

// Every server built here has the id s1. Only jp and de get a real country name; another code is
// used as its own country name. The default address is the one the IP box must show while the
// echoed address is still empty.
qx::ServerModel server(std::string cc, std::string state, std::string ip = "203.0.113.9") {
    qx::ServerModel s;
    s.id = "s1";
    s.countryCode = cc;
    s.country = cc == "jp" ? "Japan" : cc == "de" ? "Germany" : cc;
    s.state = state;
    s.ipAddress = ip;
    return s;
}

// The language is global state, so it is set before each test body. TearDown sets Vietnamese
// outright, whatever the language was before the test, instead of putting back a saved value.
struct ViewFixture : ::testing::Test {
    void SetUp() override { qx::setGLang("en"); }
    void TearDown() override { qx::setGLang("vi"); }
};

// The inputs are filled by position: the fifth value is the echoed address, the sixth the geo
// country, and the two trailing flags are game mode and per-app routing. Reordering the fields of
// ConnectInputs would change what these rows mean, and fields of the same type would swap without
// a compile error.
TEST_F(ViewFixture, IpBoxRules) {
    // The expected place goes through the same localizer instead of being spelled out, so the rows
    // check how the label is put together and not the translation.
    const std::string tokyo = qx::localizedPlace("jp", "Tokyo", "Japan");
    // The last row gives the geo country as VN and expects the code vn, so the view must
    // lower-case it. That row also carries a server, whose country must not show until the state
    // is on.
    struct Case {
        const char* name;
        ConnectInputs in;
        std::string code, flag, address, label;
    } cases[] = {
        {"off, geo known", {VpnConn::off, 0, std::nullopt, "", "198.51.100.4", "vn"}, "vn", qx::flagEmoji("vn"),
         "198.51.100.4", t("your_ip")},
        {"off, nothing known: globe, no flag", {}, "", "\U0001F310", t("getting"), t("your_ip")},
        {"on: the server's country and the new address",
         {VpnConn::on, 0, server("jp", "Tokyo"), "", "203.0.113.9", "vn"}, "jp", qx::flagEmoji("jp"), "203.0.113.9",
         t("new_ip") + " \u00B7 " + tokyo},
        {"on, echo not back yet: the server's address", {VpnConn::on, 0, server("jp", "Tokyo"), "", "", "vn"}, "jp",
         qx::flagEmoji("jp"), "203.0.113.9", t("new_ip") + " \u00B7 " + tokyo},
        {"on with game mode: your IP, the server's flag",
         {VpnConn::on, 0, server("jp", "Tokyo"), "", "198.51.100.4", "vn", true}, "jp", qx::flagEmoji("jp"),
         "198.51.100.4", t("your_ip")},
        {"on with per-app routing", {VpnConn::on, 0, server("de", ""), "", "1.2.3.4", "vn", false, true}, "de",
         qx::flagEmoji("de"), "1.2.3.4", t("your_ip")},
        {"on, place same as the country: no place", {VpnConn::on, 0, server("de", "Germany"), "", "1.2.3.4", ""}, "de",
         qx::flagEmoji("de"), "1.2.3.4", t("new_ip")},
        {"connecting: the geo country", {VpnConn::connecting, 0.4, server("jp", "Tokyo"), "", "", "VN"}, "vn",
         qx::flagEmoji("VN"), t("getting"), t("your_ip")},
    };
    // EXPECT is used instead of ASSERT, so a failing row does not hide the rows after it; the
    // row's name in the message tells them apart.
    for (const auto& c : cases) {
        const auto v = qx::connectView(c.in);
        EXPECT_EQ(v.code, c.code) << c.name;
        EXPECT_EQ(v.flag, c.flag) << c.name;
        EXPECT_EQ(v.address, c.address) << c.name;
        EXPECT_EQ(v.label, c.label) << c.name;
    }
}

TEST_F(ViewFixture, HeadlineSublineAndProgress) {
    // A setup text replaces the sub-line only while connecting. The rows for on and disconnecting
    // carry leftover texts to prove that these are ignored there.
    struct Case {
        VpnConn conn;
        std::string setup;
        std::string headline, subline;
        bool busy, shimmer;
        double progress;
    } cases[] = {
        {VpnConn::off, "", t("not_connected"), t("net_not_encrypted"), false, false, 0},
        {VpnConn::connecting, "", t("connecting"), t("establishing"), true, false, 0.5},
        {VpnConn::connecting, "Registering", t("connecting"), "Registering", true, false, 0.5},
        {VpnConn::on, "left over", t("protected"), t("secure_with"), false, true, 0},
        {VpnConn::disconnecting, "x", t("disconnecting"), t("disconnecting"), true, false, 0},
    };
    for (const auto& c : cases) {
        ConnectInputs in;
        in.conn = c.conn;
        in.setupText = c.setup;
        // Each row is fed 0.5, yet only the connecting rows expect it back. In the other states
        // the view must report 0 even though the input still holds a value.
        in.progress = 0.5;
        const auto v = qx::connectView(in);
        EXPECT_EQ(v.headline, c.headline) << qx::toString(c.conn);
        EXPECT_EQ(v.subline, c.subline) << qx::toString(c.conn);
        EXPECT_EQ(v.busy, c.busy) << qx::toString(c.conn);
        EXPECT_EQ(v.shimmer, c.shimmer) << qx::toString(c.conn);
        EXPECT_DOUBLE_EQ(v.progress, c.progress) << qx::toString(c.conn);
    }
}

// The automatic choice is the default for the inputs, so adding a server alone must leave the
// title as it was. The server's names appear only once autoOptimal is false.
TEST_F(ViewFixture, ServerPillNamesTheChoice) {
    ConnectInputs in;
    auto v = qx::connectView(in);
    EXPECT_EQ(v.pillTitle, t("optimal_server"));
    EXPECT_EQ(v.pillSubtitle, t("optimal_sub"));
    in.server = server("jp", "Tokyo");
    EXPECT_EQ(qx::connectView(in).pillTitle, t("optimal_server")) << "automatic choice";
    in.autoOptimal = false;
    v = qx::connectView(in);
    EXPECT_EQ(v.pillTitle, qx::localizedCountry("jp", "Japan"));
    EXPECT_EQ(v.pillSubtitle, qx::localizedPlace("jp", "Tokyo", "Japan"));
    // With an empty place the sub-title falls back to the localized country, which makes both
    // lines of the pill equal.
    in.server = server("de", "");
    v = qx::connectView(in);
    EXPECT_EQ(v.pillSubtitle, v.pillTitle) << "no place: the country again";
}

// Each call updates the memory it is given, so every check here moves the state on. Adding,
// removing or swapping calls changes what the later lines expect.
TEST_F(ViewFixture, ReactionsRunOncePerChange) {
    qx::ConnectMemory m;
    ConnectInputs in;
    EXPECT_FALSE(qx::connectReactions(m, in).burst) << "off at the first build: no burst";
    in.conn = VpnConn::on;
    EXPECT_EQ(qx::connectReactions(m, in).burst, true);
    EXPECT_FALSE(qx::connectReactions(m, in).burst);
    in.conn = VpnConn::off;
    EXPECT_EQ(qx::connectReactions(m, in).burst, false);

    // A new memory has seen nothing yet, so a first call with the state on counts as a change,
    // while a first call with the state off does not.
    qx::ConnectMemory fresh;
    in.conn = VpnConn::on;
    EXPECT_EQ(qx::connectReactions(fresh, in).burst, true) << "first build while connected plays it too";

    // The inputs are still on from the block above; the separate memory keeps this error sequence
    // independent of the earlier calls.
    qx::ConnectMemory e;
    in.error = "Timed out";
    EXPECT_TRUE(qx::connectReactions(e, in).toast);
    EXPECT_FALSE(qx::connectReactions(e, in).toast) << "the same text twice: one toast";
    in.error = "Other";
    EXPECT_TRUE(qx::connectReactions(e, in).toast);
    in.error.reset();
    // This call matters beyond its own check: it lets the memory see that the error was cleared.
    // Without it the next "Other" would be a repeat of the last text and give no toast.
    EXPECT_FALSE(qx::connectReactions(e, in).toast);
    in.error = "Other";
    EXPECT_TRUE(qx::connectReactions(e, in).toast) << "cleared in between: again";

    // The inputs still hold an error and the on state, so only the dialog is checked here. It
    // opens when the notice goes from false to true, stays quiet while the notice remains true,
    // and can open again after a call with false.
    qx::ConnectMemory d;
    in.gamesDirectNotice = true;
    EXPECT_TRUE(qx::connectReactions(d, in).dialog);
    EXPECT_FALSE(qx::connectReactions(d, in).dialog);
    in.gamesDirectNotice = false;
    EXPECT_FALSE(qx::connectReactions(d, in).dialog);
    in.gamesDirectNotice = true;
    EXPECT_TRUE(qx::connectReactions(d, in).dialog);
}

// While not on, the message is the failure text, a colon and the error; while on, it is the bare
// error.
TEST_F(ViewFixture, ToastTextAndGamesDirectLines) {
    ConnectInputs in;
    in.error = "No handshake";
    EXPECT_EQ(qx::connectToast(in).message, t("connect_failed") + ": No handshake");
    EXPECT_FALSE(qx::connectToast(in).offerOptimal);
    in.conn = VpnConn::on;
    in.suggestOptimal = true;
    EXPECT_EQ(qx::connectToast(in).message, "No handshake") << "while on: unchanged";
    EXPECT_TRUE(qx::connectToast(in).offerOptimal);

    EXPECT_TRUE(qx::gamesDirectLines(std::nullopt).empty());
    // In each choice the third value fills {via} and the fourth fills {direct}. Choice b has no
    // third value, so it gives no line, which leaves two lines for three choices.
    qx::GameRouteDecision route;
    route.choices["a"] = qx::GameChoice{"a", "r", 48.5, 30.4, std::nullopt, false};
    route.choices["b"] = qx::GameChoice{"b", "r", std::nullopt, 30.0, std::nullopt, false};
    route.choices["c"] = qx::GameChoice{"c", "r", 61.49, 12.5, std::nullopt, false};
    const auto lines = qx::gamesDirectLines(route);
    // This must be an ASSERT, because the lines below index the vector and would read past its end
    // if it were shorter.
    ASSERT_EQ(lines.size(), 2u);
    // The two placeholders are filled one after the other. Halves round up: 48.5 becomes 49 and
    // 12.5 becomes 13, where rounding to even would give 48 and 12. The values 30.4 and 61.49
    // round down to 30 and 61.
    std::string want = qx::replaceAll(qx::trWith("game_route_direct", "{via}", "49"), "{direct}", "30");
    EXPECT_EQ(lines[0], want);
    want = qx::replaceAll(qx::trWith("game_route_direct", "{via}", "61"), "{direct}", "13");
    EXPECT_EQ(lines[1], want);
}

// The results hold only digits and colons, so this test needs no language and does without the
// fixture.
TEST(LiveTimerText, HoursMinutesSecondsNotWrapped) {
    EXPECT_EQ(qx::liveTimerText(7), "00:00:07");
    // 3723 is 1 * 3600 + 2 * 60 + 3. In the next case 90061 is 25 * 3600 + 60 + 1, so the hours
    // run on past 24 instead of starting a new day.
    EXPECT_EQ(qx::liveTimerText(3723), "01:02:03");
    EXPECT_EQ(qx::liveTimerText(90'061), "25:01:01");
    EXPECT_EQ(qx::liveTimerText(27 * 3600), "27:00:00");
    // A negative duration is clamped to zero. The last case shows that two digits are the least
    // width of the hours, not a limit.
    EXPECT_EQ(qx::liveTimerText(-5), "00:00:00");
    EXPECT_EQ(qx::liveTimerText(360'000), "100:00:00");
}

}  // namespace
