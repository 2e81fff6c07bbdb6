#include <gtest/gtest.h>

#include "runner/win/Utf8.h"

namespace qx::runner {
namespace {

TEST(ToUtf8, ConvertsValidTextAndGivesEmptyForInvalid) {
    struct Case {
        const wchar_t* wide;
        std::string utf8;
    };
    const Case cases[] = {
        {nullptr, ""},
        {L"", ""},
        {L"--autostart", "--autostart"},
        {L"Quorvex \u2014 Secure VPN", "Quorvex \xE2\x80\x94 Secure VPN"},
        {L"K\u1EBFt n\u1ED1i", "K\xE1\xBA\xBFt n\xE1\xBB\x91i"},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},                  // a pair: one character beyond the BMP
        {L"C:\\Users\\A B\\x.txt", "C:\\Users\\A B\\x.txt"},
        {L"a\xD800", ""},                                        // lone high surrogate at the end
        {L"\xD800z", ""},                                        // lone high surrogate before a letter
        {L"\xDC00", ""},                                         // lone low surrogate
        {L"ok\xDE00\xD83D", ""},                                 // pair in the wrong order
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(c.wide), c.utf8) << (c.wide ? c.utf8 : std::string("(null)"));
    }
}

}  // namespace
}  // namespace qx::runner
