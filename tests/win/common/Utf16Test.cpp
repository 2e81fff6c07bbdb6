// The one UTF-8/UTF-16 conversion: round trips and the single answer to bad input.
#include "platform/win/common/Utf16.h"

#include <gtest/gtest.h>

#include <string>

using qx::win::narrow;
using qx::win::widen;

TEST(Utf16, RoundTripsValidText) {
    const std::string cases[] = {
        "plain",
        "C:\\Users\\Jos\xC3\xA9\\AppData",   // é
        "\xE6\x97\xA5\xE6\x9C\xAC",           // 日本
        "\xF0\x9F\x98\x80 pair",              // U+1F600, a surrogate pair in UTF-16
        std::string("nul\0inside", 10),
    };
    for (const auto& text : cases) {
        const std::wstring wide = widen(text);
        EXPECT_FALSE(wide.empty()) << text;
        EXPECT_EQ(narrow(wide), text) << text;
    }
    EXPECT_EQ(widen("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
    EXPECT_EQ(widen("a\xC3\xA9"), std::wstring(L"a\x00E9"));
}

TEST(Utf16, EmptyStaysEmpty) {
    EXPECT_TRUE(widen("").empty());
    EXPECT_TRUE(narrow(L"").empty());
}

// Bad input never turns into a replacement character: the result is empty.
TEST(Utf16, InvalidInputGivesEmpty) {
    const std::string badUtf8[] = {
        "\xFF",                 // never valid
        "abc\xC3",              // cut sequence
        "\xC0\xAF",             // overlong '/'
        "\xED\xA0\x80",         // an encoded surrogate
        "ok\x80tail",           // stray continuation byte
    };
    for (const auto& text : badUtf8) EXPECT_TRUE(widen(text).empty()) << "utf8 case " << text.size();

    const std::wstring badUtf16[] = {
        std::wstring(L"\xD800"),            // lone high surrogate
        std::wstring(L"x\xDC00y"),          // lone low surrogate
        std::wstring(L"\xDE00\xD83D"),      // pair in the wrong order
    };
    for (const auto& text : badUtf16) EXPECT_TRUE(narrow(text).empty()) << "utf16 case " << text.size();
}
