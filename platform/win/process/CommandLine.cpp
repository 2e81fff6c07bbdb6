// Quoting by the C runtime's splitting rules: 2n backslashes and a quote give n
// backslashes and end or start quoting, 2n+1 and a quote give n and a literal quote.
#include "platform/win/process/CommandLine.h"

namespace qx::win {

std::wstring quoteArgument(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');  // they precede the closing quote
    out.push_back(L'"');
    return out;
}

std::wstring buildCommandLine(std::wstring_view program, const std::vector<std::wstring>& args) {
    std::wstring line = L"\"";
    line.append(program);
    line.push_back(L'"');
    for (const auto& a : args) {
        line.push_back(L' ');
        line += quoteArgument(a);
    }
    return line;
}

}  // namespace qx::win
