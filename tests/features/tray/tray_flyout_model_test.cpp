// The flyout's texts and rows as plain values: the connected time without an
// hour limit, the status line's rounding, which server the card shows, the IP
// line, and the server page's rows with and without a search.
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/features/tray/TrayFlyoutModel.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {
// Checks the flyout's texts, server choice and row lists by calling plain functions with literal
// values, with no widget or clock involved. Expected words are looked up through tr(), so the
// tests pin the layout around them and not the translations. The language is process-wide, so the
// fixture sets it before each test and sets another after it.
ServerModel srv(std::string id, std::string cc, std::string country, std::string state = {}) {
    ServerModel s;
    s.id = std::move(id);
    s.countryCode = std::move(cc);
    s.country = std::move(country);
    s.state = std::move(state);
    return s;
}
class FlyoutModel : public ::testing::Test {
protected:
    void SetUp() override { setGLang("en"); }
    void TearDown() override { setGLang("vi"); }
};
}  // namespace

TEST_F(FlyoutModel, ElapsedTime) {
    EXPECT_EQ(formatElapsed(0), "00:00:00");
    // A negative span, such as a clock set back, shows as zero.
    EXPECT_EQ(formatElapsed(-5'000), "00:00:00");
    // 3,723 s is 1 h, 2 min and 3 s; the remaining 999 ms are cut off, not rounded up to 04.
    EXPECT_EQ(formatElapsed(3'723'999), "01:02:03");
    EXPECT_EQ(formatElapsed(100LL * 3'600'000), "100:00:00");
}

TEST_F(FlyoutModel, StatusLine) {
    // 37.6 % rounds to 38; cutting off would give 37.
    EXPECT_EQ(flyoutStatus(VpnConn::connecting, 0.376).text, std::string(tr("connecting")) + " 38%");
    EXPECT_EQ(flyoutStatus(VpnConn::connecting, 0.376).tone, FlyoutTone::connecting);
    EXPECT_EQ(flyoutStatus(VpnConn::on, 1).text, std::string(tr("protected")));
    EXPECT_EQ(flyoutStatus(VpnConn::disconnecting, 0).text, std::string(tr("not_connected")));
    EXPECT_EQ(flyoutDot(VpnConn::disconnecting), FlyoutTone::neutral);
}

TEST_F(FlyoutModel, ServerCard) {
    const ServerModel chosen = srv("1", "jp", "Japan", "Tokyo"), target = srv("2", "sg", "Singapore");
    EXPECT_EQ(shownServer(VpnConn::connecting, target, chosen), target);
    EXPECT_EQ(shownServer(VpnConn::on, std::nullopt, chosen), chosen);
    // A leftover target counts only while connecting; otherwise the chosen server is shown.
    EXPECT_EQ(shownServer(VpnConn::off, target, chosen), chosen);
    EXPECT_EQ(serverTitle(std::nullopt), std::string(tr("optimal_server")));
    EXPECT_NE(serverTitle(chosen).find("Tokyo"), std::string::npos);

    const std::int64_t at = 1'000'000;
    EXPECT_EQ(ipLine(VpnConn::on, "203.0.113.5", at, at + 3'723'000),
              std::string(tr("new_ip")) + ": 203.0.113.5  \u00B7  01:02:03");
    // An empty address becomes a dash, and the time is dropped when off although a start time is
    // passed.
    EXPECT_EQ(ipLine(VpnConn::off, "", at, at + 5), std::string(tr("your_ip")) + ": \u2014");
    EXPECT_EQ(ipLine(VpnConn::on, "1.2.3.4", std::nullopt, 0), std::string(tr("new_ip")) + ": 1.2.3.4");
}

TEST_F(FlyoutModel, ServerRowsWithAndWithoutASearch) {
    using K = FlyoutRow::Kind;
    const std::vector<ServerModel> servers{srv("1", "jp", "Japan", "Tokyo"), srv("2", "de", "Germany", "Frankfurt"),
                                           srv("3", "jp", "Japan", "Osaka")};
    const std::vector<ServerModel> recent{srv("2", "de", "Germany", "Frankfurt")};
    auto kinds = [](const std::vector<FlyoutRow>& rows) {
        std::vector<K> out;
        for (const auto& r : rows) out.push_back(r.kind);
        return out;
    };
    const auto all = flyoutServerRows(servers, recent, true, "");
    // Frankfurt appears twice, as a recent row and among the three locations: being recent does
    // not take a server out of the full list.
    EXPECT_EQ(kinds(all), (std::vector<K>{K::optimal, K::recentLabel, K::recent, K::divider, K::location,
                                          K::location, K::location}));
    EXPECT_TRUE(all[0].chosen);
    EXPECT_EQ(all[2].server->id, "2");
    // Germany sorts before Japan, so the second input server comes first.
    EXPECT_EQ(all[4].loc->key, servers[1].locKey());  // grouped: by country name

    const auto none = flyoutServerRows(servers, {}, false, "");
    // With no recent servers the label and the divider go as well.
    EXPECT_EQ(kinds(none), (std::vector<K>{K::optimal, K::location, K::location, K::location}));
    EXPECT_FALSE(none[0].chosen);

    // The search ignores outer spaces, case and accents, and drops the optimal and recent rows
    // although both are passed in.
    const auto found = flyoutServerRows(servers, recent, true, "  ÓSAKA ");
    ASSERT_EQ(kinds(found), std::vector<K>{K::location});
    EXPECT_EQ(found[0].loc->state, "Osaka");
}
