#include "platform/win/process/EnvironmentBlock.h"

#include <windows.h>

#include <algorithm>

namespace qx::win {

namespace {

// The name of "NAME=value"; a drive entry "=C:=C:\x" keeps its leading "=".
std::wstring_view nameOf(std::wstring_view entry) {
    const auto eq = entry.find(L'=', 1);
    return eq == std::wstring_view::npos ? entry : entry.substr(0, eq);
}

int compareNames(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) -
           CSTR_EQUAL;
}

}  // namespace

std::wstring environmentBlock(const wchar_t* inherited, const Variables& set) {
    std::vector<std::wstring> entries;
    for (const wchar_t* p = inherited; p && *p; p += wcslen(p) + 1) {
        const std::wstring_view entry(p);
        const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& v) { return compareNames(nameOf(entry), v.first) == 0; });
        if (!replaced) entries.emplace_back(entry);
    }
    for (const auto& [name, value] : set) entries.push_back(name + L"=" + value);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) { return compareNames(nameOf(a), nameOf(b)) < 0; });
    std::wstring block;
    for (const auto& e : entries) {
        block += e;
        block += L'\0';
    }
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

}  // namespace qx::win
