#pragma once
// Command lines as the Microsoft C runtime (and CommandLineToArgvW) split them.
#include <string>
#include <string_view>
#include <vector>

namespace qx::win {

// One argument: bare when it has no blank or quote and is not empty; otherwise
// quoted, with backslashes doubled before a quote and before the closing quote.
std::wstring quoteArgument(std::wstring_view arg);

// The program (always quoted; a Windows path holds no quote) and its arguments.
std::wstring buildCommandLine(std::wstring_view program, const std::vector<std::wstring>& args);

}  // namespace qx::win
