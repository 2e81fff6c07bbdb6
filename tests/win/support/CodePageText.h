#pragma once
// Small helpers of the wine tests that stand in for system tools: the test
// program's own folder, what a stand-in wrote to a file, and text in a Windows
// code page as a tool writes it.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace qx::wintest {

inline std::filesystem::path ownFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

// The whole file; empty when it cannot be read.
inline std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The text in a code page, when every letter of it has a place there.
inline std::optional<std::string> inCodePage(const std::wstring& text, UINT page) {
    BOOL lossy = FALSE;
    const bool utf8 = page == CP_UTF8 || (page == CP_ACP && GetACP() == CP_UTF8);  // no default character there
    const int n = WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      utf8 ? nullptr : &lossy);
    if (n <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace qx::wintest
