#pragma once
// The environment block a started program gets: the inherited one with some
// variables set, sorted by name as CreateProcess wants it.
#include <string>
#include <utility>
#include <vector>

namespace qx::win {

using Variables = std::vector<std::pair<std::wstring, std::wstring>>;

// inherited: "NAME=value\0...\0\0" as GetEnvironmentStringsW gives it (may be
// null). Each variable of set replaces one of the same name (names without
// case); the result keeps the drive entries ("=C:=C:\...") and is sorted by name
// without case, ending in two NULs.
std::wstring environmentBlock(const wchar_t* inherited, const Variables& set);

}  // namespace qx::win
