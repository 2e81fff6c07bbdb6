// The account pages' pure rules: badges, the user card's lines, the protocol and
// language tables, device rows, the game-mode filters and the deletion flow.
#include "app/core/api/ApiException.h"
#include "app/core/i18n/Translate.h"
#include "app/features/account/AccountDeletion.h"
#include "app/features/account/AccountLines.h"
#include "app/features/account/DeviceRows.h"
#include "app/features/account/GameModeRules.h"
#include "app/features/account/LanguageTable.h"
#include "app/features/account/ProtocolTable.h"
#include "app/features/account/TenureBadge.h"
#include "LangGuard.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <deque>

namespace qx {
namespace {

std::string en(const char* key) { return std::string(trIn(key, kEnglishIndex)); }

TEST(TenureBadges, TableKeysAndColours) {
    ASSERT_EQ(kTenureBadges.size(), 7u);
    EXPECT_EQ(kTenureBadges[1].emoji, "\U0001F6E1\uFE0F");
    EXPECT_EQ(kTenureBadges[6].nameKey(), "badge_dragon_name");
    EXPECT_EQ(kTenureBadges[3].descKey(), "badge_diamond_desc");
    EXPECT_EQ(kTenureBadges[4].rarityKey(), "rarity_3");
    for (const auto& b : kTenureBadges) {
        EXPECT_TRUE(hasTrKey(b.nameKey())) << b.key;
        EXPECT_TRUE(hasTrKey(b.descKey())) << b.key;
        EXPECT_TRUE(hasTrKey(b.rarityKey())) << b.key;
    }
    EXPECT_EQ(rarityColor(0), 0xFF9AA7AD);
    EXPECT_EQ(rarityColor(2), 0xFFB388FF);
    EXPECT_EQ(rarityColor(4), 0xFFFF5252);
}

TEST(TenureBadges, EarnedAndHeadlineByTenure) {
    LangGuard lang("en");
    struct Case {
        double years;
        int earned;
        std::string age;
    };
    const std::vector<Case> cases = {
        {0.0, 1, trWith("member_months", "{n}", "0")},
        {0.5, 2, trWith("member_months", "{n}", "6")},
        {0.99, 2, trWith("member_months", "{n}", "11")},
        {1.0, 3, trWith("member_years", "{n}", "1")},
        {2.7, 4, trWith("member_years", "{n}", "2")},
        {7.99, 6, trWith("member_years", "{n}", "7")},
        {8.0, 7, trWith("member_years", "{n}", "8")},
        {30.0, 7, trWith("member_years", "{n}", "30")},
        {-1.0, 1, trWith("member_months", "{n}", "0")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(badgesEarned(c.years), c.earned) << c.years;
        const std::string want = "\U0001F396\uFE0F " + c.age + " \u00B7 " + std::to_string(c.earned) + "/7 badges";
        EXPECT_EQ(badgesHeadline(c.years), want) << c.years;
    }
}

TEST(AccountLines, MainLineAndIdRow) {
    LangGuard lang("en");
    const UserModel withMail{"u1", "me@x.io", "P7", std::nullopt};
    const UserModel noMail{"u1", "", "P7", std::nullopt};
    const UserModel bare{"", "", "", std::nullopt};
    EXPECT_EQ(accountMainLine(withMail, true), "me@x.io");
    EXPECT_EQ(accountMainLine(noMail, true), en("anon_guest"));
    EXPECT_EQ(accountMainLine(noMail, false), "ID: P7");
    EXPECT_EQ(accountMainLine(bare, false), en("account_member"));
    EXPECT_EQ(accountMainLine(std::nullopt, true), en("anon_guest"));
    EXPECT_EQ(accountMainLine(std::nullopt, false), en("account_member"));

    EXPECT_EQ(accountIdRow(noMail), "P7");
    EXPECT_EQ(accountIdRow(UserModel{"u9", "", "", std::nullopt}), "u9");  // displayId falls back to the id
    EXPECT_EQ(accountIdRow(bare), std::nullopt);
    EXPECT_EQ(accountIdRow(std::nullopt), std::nullopt);

    EXPECT_EQ(devicesCountText(std::nullopt, 10), "\u2026/10");
    EXPECT_EQ(devicesCountText(3, 5), "3/5");
}

TEST(ProtocolTable, LabelsAndChoices) {
    LangGuard lang("en");
    EXPECT_EQ(protocolLabel("auto"), en("proto_auto"));
    EXPECT_EQ(protocolLabel("quorguard"), "QuorGuard");
    EXPECT_EQ(protocolLabel("wireguard"), "WireGuard");
    EXPECT_EQ(protocolLabel("nonsense"), en("proto_auto"));
    EXPECT_EQ(protocolLabel(""), en("proto_auto"));
    std::vector<std::string_view> ids;
    for (const auto& r : protocolChoices()) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string_view>{"auto", "quorguardx", "wireguard"}));
}

TEST(LanguageTable, EveryCodeInOrderWithItsFlag) {
    ASSERT_EQ(kLanguageRows.size(), kLangCodes.size());
    for (std::size_t i = 0; i < kLangCodes.size(); ++i) EXPECT_EQ(kLanguageRows[i].code, kLangCodes[i]);
    EXPECT_EQ(languageRow("ar")->nativeName, "العربية");
    EXPECT_EQ(languageRow("vi")->nativeName, "Tiếng Việt");
    EXPECT_EQ(languageRow("az")->nativeName, "Azərbaycan");
    EXPECT_EQ(languageRow("ko")->flag, "🇰🇷");
    EXPECT_EQ(languageRow("en")->flag, "🇬🇧");
    EXPECT_EQ(languageRow("xx"), nullptr);
}

DeviceInfo device(std::string type, std::string os, std::optional<std::int64_t> last = std::nullopt) {
    DeviceInfo d;
    d.id = "d";
    d.deviceName = "n";
    d.deviceType = std::move(type);
    d.os = std::move(os);
    d.lastActiveMs = last;
    return d;
}

TEST(DeviceRows, IconAndPlatform) {
    LangGuard lang("en");
    struct Case {
        std::string type, os;
        DeviceIcon icon;
        std::string platform;
    };
    const std::string app = en("dev_app"), ext = en("dev_extension");
    const std::vector<Case> cases = {
        {"mobile", "iOS", DeviceIcon::iphone, "iOS \u00B7 " + app},
        {"mobile", "Android 14", DeviceIcon::android, "Android 14 \u00B7 " + app},
        {"extension", "", DeviceIcon::laptopBrowser, "extension \u00B7 " + ext},
        {"desktop", "Chrome OS", DeviceIcon::laptopBrowser, "Chrome OS \u00B7 " + ext},
        {"desktop", "macOS", DeviceIcon::computer, "macOS \u00B7 " + app},
        {"desktop", "Windows 11", DeviceIcon::computer, "Windows 11 \u00B7 " + app},
        {"tv", "Tizen", DeviceIcon::other, "Tizen \u00B7 " + app},
        {"", "", DeviceIcon::other, " \u00B7 " + app},
    };
    for (const auto& c : cases) {
        const DeviceInfo d = device(c.type, c.os);
        EXPECT_EQ(deviceIcon(d), c.icon) << c.type << "/" << c.os;
        EXPECT_EQ(devicePlatform(d), c.platform) << c.type << "/" << c.os;
    }
}

TEST(DeviceRows, SecondLineAndRemoval) {
    const TextLookup lookup = [](const std::string& k) { return k; };
    LangGuard lang("en");
    const std::int64_t now = 1'700'000'000'000;
    EXPECT_EQ(deviceSecondLine(device("desktop", "Windows"), now, lookup), "Windows \u00B7 " + en("dev_app"));
    EXPECT_EQ(deviceSecondLine(device("desktop", "Windows", now - 1000), now, lookup),
              "Windows \u00B7 " + en("dev_app") + " \u00B7 active_now");

    std::vector<DeviceInfo> list = {device("a", ""), device("b", ""), device("c", "")};
    list[0].id = "1";
    list[1].id = "2";
    list[2].id = "1";
    const auto left = withoutDevice(list, "1");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "2");
    EXPECT_EQ(withoutDevice(list, "9").size(), 3u);
}

GameProfiles catalog() {
    GameProfiles c;
    c.version = 1;
    c.games.insert("valorant", GameProfile{"valorant", "Valorant", {"1.2.3.0/24"}, {"VALORANT.exe"}});
    c.games.insert("lol", GameProfile{"lol", "League of Legends", {"5.6.0.0/16", "5.7.0.0/16"}, {}});
    c.games.insert("aoe", GameProfile{"aoe", "age of Empires", {"9.9.9.0/24"}, {}});
    return c;
}

std::vector<std::string> ids(const std::vector<const GameProfile*>& games) {
    std::vector<std::string> out;
    for (const auto* g : games) out.push_back(g->id);
    return out;
}

TEST(GameModeRules, SearchGroupsAndSorting) {
    const GameProfiles c = catalog();
    GameGroups all = gameGroups(c, "");
    EXPECT_EQ(ids(all.byRanges), (std::vector<std::string>{"aoe", "lol"}));  // "age" < "league" in lower case
    EXPECT_EQ(ids(all.byProcess), (std::vector<std::string>{"valorant"}));  // it has ranges too
    EXPECT_EQ(ids(gameGroups(c, "  LEAGUE ").byRanges), (std::vector<std::string>{"lol"}));
    EXPECT_EQ(ids(gameGroups(c, "alo").byProcess), (std::vector<std::string>{"valorant"}));
    EXPECT_EQ(ids(gameGroups(c, "lo").byRanges), (std::vector<std::string>{"lol"}));  // part of the id "lol"
    EXPECT_TRUE(gameGroups(c, "zzz").byRanges.empty());
}

TEST(GameModeRules, RowTexts) {
    LangGuard lang("en");
    const GameProfiles c = catalog();
    EXPECT_EQ(gameKindLine(*c.games.find("lol")), trWith("game_ranges", "{n}", "2"));
    EXPECT_EQ(gameKindLine(*c.games.find("valorant")), en("game_group_process"));

    GameRouteDecision d;
    d.choices.insert("lol", GameChoice{"lol", "eu", 40.5, 61.49, std::nullopt, true});
    d.choices.insert("aoe", GameChoice{"aoe", "eu", 80.0, 12.5, std::nullopt, false});
    d.choices.insert("valorant", GameChoice{"valorant", "eu", 30.0, std::nullopt, std::nullopt, true});
    auto via = gameRouteLine(d, "lol");
    ASSERT_TRUE(via);
    EXPECT_TRUE(via->tunnel);
    EXPECT_EQ(via->text, replaceAll(replaceAll(en("game_route_via"), "{via}", "41"), "{direct}", "61"));
    auto direct = gameRouteLine(d, "aoe");
    ASSERT_TRUE(direct);
    EXPECT_FALSE(direct->tunnel);
    EXPECT_EQ(direct->text, replaceAll(replaceAll(en("game_route_direct"), "{via}", "80"), "{direct}", "13"));
    EXPECT_FALSE(gameRouteLine(d, "valorant"));  // no direct time
    EXPECT_FALSE(gameRouteLine(std::nullopt, "lol"));
}

TEST(GameModeRules, SelectionAndSaveCheck) {
    const GameProfiles c = catalog();
    EXPECT_EQ(locLuaChon({"lol", "gone", "valorant"}, c), (std::set<std::string>{"lol", "valorant"}));
    EXPECT_TRUE(locLuaChon({"gone"}, c).empty());
    EXPECT_TRUE(anyProcessGame(c, {"lol", "valorant"}));
    EXPECT_FALSE(anyProcessGame(c, {"lol", "gone"}));

    EXPECT_EQ(routingSaveCheck(false, {}), SaveCheck::save);
    EXPECT_EQ(routingSaveCheck(true, {}), SaveCheck::needOne);
    EXPECT_EQ(routingSaveCheck(true, {"lol"}), SaveCheck::save);
    EXPECT_EQ(routingSaveCheck(true, locLuaChon({"gone"}, c)), SaveCheck::needOne);
}

// ---- Deletion flow ----

struct DeletionBench {
    std::deque<bool> answers;
    std::vector<int> asked;
    bool shown = true;
    bool unmountAfterFirst = false;
    std::exception_ptr deleteError;
    bool logThrows = false;
    int deletes = 0, logs = 0, logouts = 0;
    std::vector<std::pair<std::string, bool>> toasts;

    static Task<bool> answer(DeletionBench* b, int dialog) {
        b->asked.push_back(dialog);
        if (b->unmountAfterFirst) b->shown = false;
        const bool yes = !b->answers.empty() && b->answers.front();
        if (!b->answers.empty()) b->answers.pop_front();
        co_return yes;
    }
    static Task<void> remove(DeletionBench* b) {
        ++b->deletes;
        if (b->deleteError) std::rethrow_exception(b->deleteError);
        co_return;
    }
    DeletionOutcome run() {
        AccountDeletionSteps s;
        s.ask = [this](int d) { return answer(this, d); };
        s.mounted = [this] { return shown; };
        s.deleteAccount = [this] { return remove(this); };
        s.logDelete = [this] {
            ++logs;
            if (logThrows) throw std::runtime_error("analytics");
        };
        s.toast = [this](std::string t, bool e) { toasts.emplace_back(std::move(t), e); };
        s.logout = [this] { ++logouts; };
        return QCoro::waitFor(runAccountDeletion(std::move(s)));
    }
};

TEST(AccountDeletion, TwoConfirmationsThenSignOut) {
    LangGuard lang("en");
    DeletionBench b;
    b.answers = {true, true};
    b.logThrows = true;  // a failing event does not undo the deletion
    EXPECT_EQ(b.run(), DeletionOutcome::deleted);
    EXPECT_EQ(b.asked, (std::vector<int>{1, 2}));
    EXPECT_EQ(b.deletes, 1);
    EXPECT_EQ(b.logs, 1);
    EXPECT_EQ(b.logouts, 1);
    ASSERT_EQ(b.toasts.size(), 1u);
    EXPECT_EQ(b.toasts[0], std::make_pair(en("del_done"), false));
}

TEST(AccountDeletion, EitherNoDeletesNothing) {
    for (const std::deque<bool>& answers : {std::deque<bool>{false}, std::deque<bool>{true, false}, std::deque<bool>{}}) {
        DeletionBench b;
        b.answers = answers;
        EXPECT_EQ(b.run(), DeletionOutcome::cancelled);
        EXPECT_EQ(b.deletes + b.logs + b.logouts, 0);
        EXPECT_TRUE(b.toasts.empty());
    }
}

TEST(AccountDeletion, ScreenGoneAfterADialogStopsBeforeTheBackend) {
    DeletionBench b;
    b.answers = {true, true};
    b.unmountAfterFirst = true;
    EXPECT_EQ(b.run(), DeletionOutcome::unmounted);
    EXPECT_EQ(b.asked, (std::vector<int>{1}));
    EXPECT_EQ(b.deletes + b.logouts, 0);
}

TEST(AccountDeletion, AFailedDeletionShowsTheErrorAndStaysSignedIn) {
    LangGuard lang("en");
    DeletionBench b;
    b.answers = {true, true};
    b.deleteError = std::make_exception_ptr(ApiException("Server busy", 503, "E503", true));
    EXPECT_EQ(b.run(), DeletionOutcome::failed);
    EXPECT_EQ(b.deletes, 1);
    EXPECT_EQ(b.logs, 0);
    EXPECT_EQ(b.logouts, 0);
    ASSERT_EQ(b.toasts.size(), 1u);
    EXPECT_TRUE(b.toasts[0].second);
    EXPECT_EQ(b.toasts[0].first, en("delete_error") + ": " + ApiException("Server busy", 503, "E503", true).toString());

    DeletionBench plain;
    plain.answers = {true, true};
    plain.deleteError = std::make_exception_ptr(std::runtime_error("socket closed"));
    EXPECT_EQ(plain.run(), DeletionOutcome::failed);
    EXPECT_EQ(plain.toasts.at(0).first, en("delete_error") + ": socket closed");
    EXPECT_EQ(plain.logouts, 0);
}

}  // namespace
}  // namespace qx
