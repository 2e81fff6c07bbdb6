/*
 * Feeds hand-made JSON to the readers of server, user and device records and checks what comes out
 * when fields are missing, oddly typed or out of range. The server tests also write a record back
 * to JSON, and the time-based tests pass the current time in as a number, so their results do not
 * depend on the machine's clock. The last two tests go one layer down, to the helpers that turn a
 * JSON value into text and parse text under a nesting limit. The tests share no state, so their
 * order does not matter.
 */
#include "app/core/models/DeviceInfo.h"
#include "app/core/models/JsonText.h"
#include "app/core/models/ServerModel.h"
#include "app/core/models/UserModel.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;
using qx::DeviceInfo;
using qx::ServerModel;
using qx::UserModel;

namespace {

// Plays the translator that lastSeen asks for its wording. The minute template holds {n} twice, so
// "5 min (5)" comes out right only if every placeholder is replaced, not just the first.
std::string tr(const std::string& key) {
    if (key == "active_now") return "now";
    if (key == "min_ago") return "{n} min ({n})";
    if (key == "hour_ago") return "{n} h";
    if (key == "day_ago") return "{n} d";
    return key;
}

std::string isoUtc(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace

TEST(ServerModel, OddValuesAreReadLeniently) {
    struct Case {
        const char* name;
        json in;
        std::string id;
        int load;
        bool adblock;
    };
    // The expected load separates two kinds of overflow in text. "99999999999" still fits in 64
    // bits and is clamped to the int limit 2147483647, while the 24-digit text fits no 64-bit
    // integer and gives 0. Fractions are cut toward zero as numbers (-3.9 gives -3) but refused as
    // text ("3.5" gives 0). The lowest int is written as -2147483647 - 1 because 2147483648 alone
    // does not fit in an int.
    const std::vector<Case> cases = {
        {"numeric _id", json{{"_id", 7}}, "7", 0, false},
        {"id wins over _id", json{{"id", "a"}, {"_id", "b"}}, "a", 0, false},
        {"null id falls back", json{{"id", nullptr}, {"_id", "b"}}, "b", 0, false},
        {"float id", json{{"id", 7.0}}, "7", 0, false},
        {"fraction id", json{{"id", 7.5}}, "7.5", 0, false},
        {"load float", json{{"load", 3.9}}, "", 3, false},
        {"load negative float", json{{"load", -3.9}}, "", -3, false},
        {"load text", json{{"load", "42"}}, "", 42, false},
        {"load text blanks", json{{"load", " 42 "}}, "", 42, false},
        {"load letters", json{{"load", "abc"}}, "", 0, false},
        {"load fraction text", json{{"load", "3.5"}}, "", 0, false},
        {"load huge", json{{"load", 1e300}}, "", 2147483647, false},
        {"load huge negative", json{{"load", -1e300}}, "", -2147483647 - 1, false},
        {"load huge unsigned", json{{"load", 18446744073709551615ull}}, "", 2147483647, false},
        {"load huge text", json{{"load", "99999999999"}}, "", 2147483647, false},
        {"load text overflow", json{{"load", "999999999999999999999999"}}, "", 0, false},
        {"load bool", json{{"load", true}}, "", 0, false},
        {"load null", json{{"load", nullptr}}, "", 0, false},
        {"adblock true", json{{"adblockReady", true}}, "", 0, true},
        {"adblock text", json{{"adblockReady", "true"}}, "", 0, false},
        {"adblock one", json{{"adblockReady", 1}}, "", 0, false},
        {"not an object", json::array({1, 2}), "", 0, false},
        {"a string", json("x"), "", 0, false},
        {"null", json(nullptr), "", 0, false},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, since the rows share the same assertions.
        SCOPED_TRACE(c.name);
        const auto s = ServerModel::fromJson(c.in);
        EXPECT_EQ(s.id, c.id);
        EXPECT_EQ(s.load, c.load);
        EXPECT_EQ(s.adblockReady, c.adblock);
    }
}

TEST(ServerModel, TextsLowerCaseAndLocKey) {
    auto s = ServerModel::fromJson(json{{"countryCode", "VN"}, {"country", "Viet Nam"}, {"state", ""},
                                        {"ipAddress", 12}, {"createdAt", "2024-01-01"}});
    EXPECT_EQ(s.countryCode, "vn");
    EXPECT_EQ(s.ipAddress, "12");
    // The key is the lower-cased country code, a bar and a place. The state is preferred as the
    // place and the country fills in for it, so the second server gives "us|New York" and not
    // "us|USA".
    EXPECT_EQ(s.locKey(), "vn|Viet Nam");
    s = ServerModel::fromJson(json{{"countryCode", "US"}, {"country", "USA"}, {"state", "New York"}});
    EXPECT_EQ(s.locKey(), "us|New York");
}

TEST(ServerModel, JsonRoundTrip) {
    ServerModel s;
    s.id = "s1";
    s.country = "Japan";
    s.countryCode = "jp";
    s.state = "Tokyo";
    s.ipAddress = "203.0.113.9";
    s.adblockReady = true;
    s.load = 17;
    s.createdAt = "2024-05-06T07:08:09Z";
    s.blockedHere = true;
    const json j = s.toJson();
    // The types are checked before the round trip because fromJson also accepts a load written as
    // text: a toJson that wrote "17" would still compare equal below.
    EXPECT_TRUE(j["load"].is_number_integer());
    EXPECT_TRUE(j["adblockReady"].is_boolean());
    EXPECT_EQ(ServerModel::fromJson(j), s);
    // Going through dump and parse also covers the stored form, where the value types are decided
    // again from the text.
    EXPECT_EQ(ServerModel::fromJson(json::parse(j.dump())), s);
}

TEST(UserModel, FieldsAndTenure) {
    const std::int64_t now = 1'780'000'000'000;
    auto u = UserModel::fromJson(json{{"_id", 5}, {"email", "a@b.c"}, {"publicId", ""}});
    EXPECT_EQ(u.id, "5");
    EXPECT_EQ(u.displayId(), "5");
    EXPECT_FALSE(u.createdAt.has_value());
    EXPECT_EQ(u.tenureYears(now), 0);
    // 31,557,600,000 ms is 365.25 days of 86,400,000 ms, the year length that makes the tenure
    // exactly 1.0.
    u = UserModel::fromJson(json{{"id", "u"}, {"publicId", "P-1"}, {"createdAt", isoUtc(now - 31'557'600'000)}});
    EXPECT_EQ(u.displayId(), "P-1");
    EXPECT_DOUBLE_EQ(u.tenureYears(now), 1.0);
    // An account created one day after now must give 0, not a negative tenure.
    u = UserModel::fromJson(json{{"createdAt", isoUtc(now + 86'400'000)}});
    EXPECT_EQ(u.tenureYears(now), 0);
    u = UserModel::fromJson(json{{"createdAt", "yesterday"}});
    // Unreadable text is kept in createdAt and fails only when the tenure is worked out, whereas a
    // JSON null leaves the field unset.
    EXPECT_TRUE(u.createdAt.has_value());
    EXPECT_EQ(u.tenureYears(now), 0);
    u = UserModel::fromJson(json{{"createdAt", nullptr}});
    EXPECT_FALSE(u.createdAt.has_value());
}

TEST(DeviceInfo, FieldsAndDefaults) {
    auto d = DeviceInfo::fromJson(json{{"_id", "d1"}, {"deviceType", "Desktop"}, {"isCurrent", "true"}});
    EXPECT_EQ(d.id, "d1");
    EXPECT_EQ(d.deviceName, "Thiết bị");
    EXPECT_EQ(d.deviceType, "desktop");
    // isCurrent takes a real boolean; the text "true" does not count.
    EXPECT_FALSE(d.isCurrent);
    EXPECT_FALSE(d.lastActiveMs.has_value());
    EXPECT_EQ(d.lastSeen(0, tr), "");
    d = DeviceInfo::fromJson(json{{"deviceName", nullptr}, {"isCurrent", true}, {"lastActive", "not a date"}});
    EXPECT_EQ(d.deviceName, "Thiết bị");
    EXPECT_TRUE(d.isCurrent);
    EXPECT_FALSE(d.lastActiveMs.has_value());
    d = DeviceInfo::fromJson(json{{"lastActive", "2024-01-02T03:04:05.678Z"}});
    ASSERT_TRUE(d.lastActiveMs.has_value());
    EXPECT_EQ(*d.lastActiveMs, QDateTime::fromString("2024-01-02T03:04:05.678Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
    d = DeviceInfo::fromJson(json{{"lastActive", "2024-01-02T03:04:05+07:00"}});
    ASSERT_TRUE(d.lastActiveMs.has_value());
    // 03:04:05 at +07:00 is 20:04:05 UTC on the day before, so the offset in the text has to be
    // applied.
    EXPECT_EQ(*d.lastActiveMs, QDateTime::fromString("2024-01-01T20:04:05Z", Qt::ISODate).toMSecsSinceEpoch());
}

TEST(DeviceInfo, LastSeenBoundaries) {
    const std::int64_t now = 1'780'000'000'000;
    struct Case {
        std::int64_t agoMs;
        std::string text;
    };
    // Each unit is checked at its edge. 299,999 ms is still "now" and 300,000 is 5 minutes;
    // 3,599,000 ms is 59.98 minutes and is cut to 59. A negative age, from a device whose clock
    // runs ahead, also reads "now".
    const std::vector<Case> cases = {
        {-60'000, "now"},          {0, "now"},          {299'999, "now"},      {300'000, "5 min (5)"},
        {3'599'000, "59 min (59)"}, {3'600'000, "1 h"},  {86'399'000, "23 h"},  {86'400'000, "1 d"},
        {10 * 86'400'000LL, "10 d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agoMs);
        DeviceInfo d;
        d.lastActiveMs = now - c.agoMs;
        EXPECT_EQ(d.lastSeen(now, tr), c.text);
    }
    DeviceInfo far;
    far.lastActiveMs = INT64_MIN;
    // The true difference does not fit in 64 bits, so it has to stop at INT64_MAX:
    // 9223372036854775807 / 86,400,000 gives 106751991167 whole days. A plain subtraction would
    // overflow, which is undefined for signed integers.
    EXPECT_EQ(far.lastSeen(INT64_MAX, tr), "106751991167 d");
    far.lastActiveMs = INT64_MAX;
    EXPECT_EQ(far.lastSeen(INT64_MIN, tr), "now");
}

TEST(JsonText, TextForms) {
    using qx::json::textOf;
    EXPECT_EQ(textOf(json(7)), "7");
    EXPECT_EQ(textOf(json(-7)), "-7");
    // A whole float loses its fraction, so an id sent as 7.0 and one sent as 7 become the same
    // text.
    EXPECT_EQ(textOf(json(7.0)), "7");
    EXPECT_EQ(textOf(json(0.1)), "0.1");
    EXPECT_EQ(textOf(json(1e300)), "1e+300");
    EXPECT_EQ(textOf(json(true)), "true");
    EXPECT_EQ(textOf(json(nullptr)), "");
    EXPECT_EQ(textOf(json::array({1})), "[1]");
}

TEST(JsonText, OutsideTextNestingIsBounded) {
    using qx::json::kMaxOutsideDepth;
    using qx::json::parseOutside;
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // n brackets put the innermost array at level n - 1.
    EXPECT_EQ(parseOutside(nested(kMaxOutsideDepth + 1)).dump(), nested(kMaxOutsideDepth + 1));
    EXPECT_TRUE(parseOutside(nested(kMaxOutsideDepth + 2)).is_discarded());
    // Balanced brackets keep this input valid JSON, so the depth limit alone is the reason to
    // discard it.
    EXPECT_TRUE(parseOutside(nested(500'000)).is_discarded());
    EXPECT_TRUE(parseOutside(std::string(500'000, '{')).is_discarded());
    EXPECT_TRUE(parseOutside("{\"a\":").is_discarded());
    EXPECT_TRUE(parseOutside("").is_discarded());
    EXPECT_EQ(parseOutside(R"({"a":[1,{"b":null}]})").dump(), R"({"a":[1,{"b":null}]})");
    // The value inside the brackets has a level too. In [[1]] the arrays sit at 0 and 1 and the
    // number at 2, over the limit of 1; in [1] the number sits at 1 and passes.
    EXPECT_EQ(parseOutside("[[1]]", 1).is_discarded(), true);
    EXPECT_EQ(parseOutside("[1]", 1).dump(), "[1]");
}
