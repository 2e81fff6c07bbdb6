// The one-pass server-list reader against the tree parse it replaces: the same
// refusals, the same envelope and the same servers, over tricky texts and over
// many small corruptions of real-looking answers.
#include "app/core/models/ServerListReader.h"
#include "tests/support/ServerListReference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using qx::readServerList;
using qx::readServerListAnswer;
using qx::testing::answerDifference;

std::string nested(int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

std::string envelope(const std::string& data) { return R"({"success":true,"data":)" + data + "}"; }

const char* kServer =
    R"({"_id":"s1","country":"Việt Nam","countryCode":"VN","state":"Hà Nội","ipAddress":"203.0.113.9",)"
    R"("adblockReady":true,"load":42,"createdAt":"2024-01-02T03:04:05Z","blockedHere":false,"extra":{"a":[1,2]}})";

std::vector<std::string> trickyTexts() {
    std::vector<std::string> t = {
        // shapes of data
        envelope(std::string("[") + kServer + "]"),
        envelope(std::string(R"({"servers":[)") + kServer + "]}"),
        envelope(std::string(R"({"data":[)") + kServer + "]}"),
        envelope(std::string(R"({"servers":null,"data":[)") + kServer + "]}"),
        envelope(std::string(R"({"servers":"x","data":[)") + kServer + "]}"),
        envelope(std::string(R"({"servers":[],"data":[)") + kServer + "]}"),
        envelope("7"), envelope("null"), envelope("{}"), R"({"success":true})",
        R"([{"id":"a"}])", R"({"servers":[{"id":"a"}]})", "[]", "7", R"("x")", "null",
        // wrong types and defaults
        envelope(R"([{"id":7},{"_id":7.5},{"id":null,"_id":"u"},{"id":"","_id":"u"},{"id":true},{"id":[1,{"b":2,"a":1}]}])"),
        envelope(R"([{"id":"a","load":3.9},{"id":"b","load":"12"},{"id":"c","load":" +7 "},{"id":"d","load":"x"},)"
                 R"({"id":"e","load":-3.9},{"id":"f","load":1e10},{"id":"g","load":-1e10},{"id":"h","load":[1]},)"
                 R"({"id":"i","load":true},{"id":"j","load":99999999999999999999},{"id":"k","load":-99999999999999999999},)"
                 R"({"id":"l","load":"99999999999999999999"},{"id":"m","load":9223372036854775808},{"id":"n","load":-0}])"),
        envelope(R"([{"id":"a","adblockReady":1,"blockedHere":"true"},{"id":"b","adblockReady":true,"adblockReady":false},)"
                 R"({"id":"c","blockedHere":null},{"id":"d","country":12,"state":false,"createdAt":1.5e300}])"),
        envelope(R"([{"id":"a","countryCode":"ÀB"},{"id":"b","countryCode":["VN"]},{"id":"c","ipAddress":{}}])"),
        envelope(R"([1,"a",null,[],{"id":"ok"},{"country":"no id"},true])"),
        // numbers as text
        envelope(R"([{"id":1e2},{"id":-0},{"id":0.1},{"id":1E+2},{"id":123456789012345678901234567890},{"id":-9223372036854775808},)"
                 R"({"id":18446744073709551615},{"id":18446744073709551616},{"id":1e-400},{"id":-1e-400},{"id":4.9e-324},)"
                 R"({"id":2.2250738585072014e-308},{"id":1.7976931348623157e308},{"id":0.30000000000000004}])"),
        envelope(R"([{"id":"a","load":1.7976931348623159e308}])"),  // beyond double: refused
        envelope(R"([{"id":"a","extra":1e400}])"), envelope(R"([{"id":"a","extra":-1e309}])"),
        envelope(std::string(R"([{"id":"a","extra":1)") + std::string(310, '0') + "}]"),
        envelope(std::string(R"([{"id":"a","extra":1)") + std::string(290, '0') + ".5}]"),
        envelope(std::string(R"([{"id":"a","extra":0.)") + std::string(400, '0') + "1}]"),
        envelope(R"([{"id":01}])"), envelope(R"([{"id":1.}])"), envelope(R"([{"id":.5}])"), envelope(R"([{"id":+1}])"),
        envelope(R"([{"id":1e}])"), envelope(R"([{"id":-}])"), envelope(R"([{"id":NaN}])"), envelope(R"([{"id":0x1}])"),
        // strings, escapes and UTF-8
        envelope(R"([{"id":"a\u00e9\u0000b","state":"\ud83c\uddfb\ud83c\uddf3","country":"\"\\\/\b\f\n\r\t"}])"),
        envelope(R"([{"\u0069d":"escaped key","st\u0061te":"x"}])"),
        envelope(R"([{"id":"\ud800"}])"), envelope(R"([{"id":"\udc00"}])"), envelope(R"([{"id":"\ud800\u0041"}])"),
        envelope(R"([{"id":"\ud800\\"}])"), envelope(R"([{"id":"\u12"}])"), envelope(R"([{"id":"\x"}])"),
        envelope(R"([{"id":"\uD83D\uDE00"}])"), envelope(R"([{"id":"\uZZZZ"}])"),
        envelope("[{\"id\":\"tab\there\"}]"), envelope("[{\"id\":\"nl\nhere\"}]"), envelope("[{\"id\":\"del\x7fok\"}]"),
        envelope("[{\"id\":\"\xC3\xA9\"}]"), envelope("[{\"id\":\"\xC3\"}]"), envelope("[{\"id\":\"\xC0\xAF\"}]"),
        envelope("[{\"id\":\"\xE0\x80\xAF\"}]"), envelope("[{\"id\":\"\xED\xA0\x80\"}]"), envelope("[{\"id\":\"\xF4\x90\x80\x80\"}]"),
        envelope("[{\"id\":\"\xF0\x9F\x87\xBB\"}]"), envelope("[{\"id\":\"\xF0\x9F\x87\"}]"), envelope("[{\"id\":\"\xFF\"}]"),
        envelope("[{\"id\":\"\xEF\xBF\xBF\"}]"), envelope("[{\"id\":\"a\"}]\xC3"),
        // duplicates: the last wins
        R"({"success":false,"success":true,"data":[{"id":"first"}],"data":[{"id":"second"}]})",
        R"({"success":true,"data":{"code":"X"},"data":[{"id":"a"}]})",
        envelope(R"({"servers":[{"id":"a"}],"servers":null,"data":[{"id":"b"}]})"),
        envelope(R"([{"id":"a","id":null,"_id":"b"},{"id":"a","country":"x","country":null}])"),
        // envelopes that fail
        R"({"success":false,"message":"nope","code":"C1"})", R"({"success":false,"message":null,"data":{"code":"D"}})",
        R"({"success":0,"message":5,"data":{"code":7},"code":"top"})", R"({"success":1})", R"({"success":1.0})",
        R"({"success":"true"})", R"({"success":null})", R"({"success":1e0})", R"({"success":0.99999999999999999999})",
        R"({"success":18446744073709551617})", R"({"success":-1})", R"({"message":{"b":1,"a":[true,null]}})",
        R"({"data":[{"id":"a"}]})", R"({"success":false,"data":{"code":""},"code":"top"})",
        // white space, BOM, truncation and trailing bytes
        " \t\r\n" + envelope("[]") + " \n", "\xEF\xBB\xBF" + envelope(R"([{"id":"bom"}])"), "\xEF\xBB" + envelope("[]"),
        "\xEF\xBB\xBF", "", " ", envelope("[]") + "x", envelope("[]") + std::string(1, '\0'),
        envelope("[]") + std::string("\0garbage", 8), std::string("\0", 1), std::string("[\0]", 3),
        std::string("{\"success\":tr\0ue}", 17), std::string("[1\0", 3), "\f" + envelope("[]"),
        R"({"success":true,"data":[{"id":"a"})", R"({"success":true,"data":[{"id":"a"},]})", R"({"success":true,"data":[{"id":"a",}]})",
        R"({"success":true,"data":[{"id" "a"}]})", R"({"success":true,"data":[{id:"a"}]})", R"({"success":tru})",
        R"({"success":true,"data":[{"id":"a"}]]})", R"({"success":true,})", R"({,"success":true})", "{\"success\":true",
        R"({"success":true,"data":[{"id":"a")",
    };
    // nesting at and around the limit, in data, in a server and in an unknown member
    for (const int depth : {62, 63, 64, 65, 66}) {
        t.push_back(nested(depth, ""));
        t.push_back(nested(depth, "1"));
        t.push_back(nested(depth, "{}"));
        t.push_back(nested(depth, R"({"a":1})"));
        t.push_back(envelope(nested(depth - 1, R"({"id":"deep"})")));
        t.push_back(envelope(R"([{"id":"a","extra":)" + nested(depth - 3, "") + "}]"));
        t.push_back(envelope(R"([{"id":)" + nested(depth - 3, "7") + "}]"));
        t.push_back(R"({"success":true,"message":)" + nested(depth - 1, "") + "}");
    }
    t.push_back(nested(100000, ""));
    return t;
}

TEST(ServerListReader, AgreesWithTheTreeOnTrickyTexts) {
    for (const std::string& text : trickyTexts()) {
        SCOPED_TRACE(text.size() > 300 ? text.substr(0, 300) + "..." : text);
        for (const bool needAddress : {false, true}) EXPECT_EQ(answerDifference(text, needAddress), "");
    }
}

TEST(ServerListReader, ReadsTheFieldsOfAServer) {
    const auto a = readServerListAnswer(envelope(std::string("[") + kServer + R"(,{"id":"x","ipAddress":""}])"), true);
    ASSERT_TRUE(a.success);
    ASSERT_EQ(a.servers.size(), 1u);
    const qx::ServerModel& s = a.servers[0];
    EXPECT_EQ(s.id, "s1");
    EXPECT_EQ(s.country, "Việt Nam");
    EXPECT_EQ(s.countryCode, "vn");
    EXPECT_EQ(s.state, "Hà Nội");
    EXPECT_EQ(s.ipAddress, "203.0.113.9");
    EXPECT_TRUE(s.adblockReady);
    EXPECT_EQ(s.load, 42);
    EXPECT_EQ(s.createdAt, "2024-01-02T03:04:05Z");
    EXPECT_FALSE(s.blockedHere);
    // A custom limit is the tree's limit too.
    EXPECT_TRUE(readServerList("[[[]]]", false, 2).has_value());
    EXPECT_FALSE(readServerList("[[[1]]]", false, 2).has_value());
    EXPECT_FALSE(readServerList("[[[[]]]]", false, 2).has_value());
}

// Every one-byte change, cut and insertion the generator makes must be read alike.
TEST(ServerListReader, AgreesWithTheTreeOnCorruptedAnswers) {
    const std::string bases[] = {
        envelope(std::string("[") + kServer + R"(,{"id":"b\u00e9","load":"7"},[1,2.5e3,null]])"),
        std::string(R"({"success":1,"data":{"code":"c","servers":[)") + kServer + R"(],"data":[{"id":"z"}]},"message":"m"})",
    };
    const char bytes[] = "{}[]\":,\\ u0e1.-+tfnlx\xC3\xA9\xED\xF0\x80";
    std::mt19937 rng(31);
    for (const std::string& base : bases) {
        for (int round = 0; round < 4000; ++round) {
            std::string text = base;
            const int edits = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const std::size_t at = rng() % text.size();
                const char b = bytes[rng() % (sizeof bytes - 1)];
                switch (rng() % 3) {
                    case 0: text[at] = b; break;
                    case 1: text.erase(at, 1 + rng() % 4); break;
                    default: text.insert(at, 1, b); break;
                }
            }
            const std::string diff = answerDifference(text, round % 2 == 0);
            ASSERT_EQ(diff, "") << text;
        }
    }
}

}  // namespace
