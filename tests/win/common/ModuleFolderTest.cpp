// The folder of the module holding an address: this program's own folder for
// its code, the system folder for a function of kernel32, nothing for an
// address no module holds.
#include "platform/win/common/ModuleFolder.h"
#include "platform/win/common/Utf16.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string ownFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return qx::win::narrow(p.substr(0, p.find_last_of(L'\\')));
}

int aFunctionOfThisProgram() { return 7; }

}  // namespace

TEST(ModuleFolder, OfThisProgramAndOfASystemLibrary) {
    EXPECT_EQ(qx::win::moduleFolderOf(reinterpret_cast<const void*>(&aFunctionOfThisProgram)), ownFolder());

    wchar_t system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    const void* inKernel32 = reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"));
    ASSERT_NE(inKernel32, nullptr);
    EXPECT_EQ(lowered(qx::win::moduleFolderOf(inKernel32)), lowered(qx::win::narrow(std::wstring(system, n))));
}

TEST(ModuleFolder, NoModuleHoldsTheAddress) {
    int onTheStack = 0;
    EXPECT_EQ(qx::win::moduleFolderOf(&onTheStack), "");
    EXPECT_EQ(qx::win::moduleFolderOf(nullptr), "");
}
