// Environment values that name folders, under wine: letters outside the ANSI
// code page survive, and the folder they name can be written to.
#include "platform/ports/Environment.h"
#include "platform/win/common/Utf16.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

using namespace qx;

namespace {

// Sets a variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[32767];
        const DWORD n = GetEnvironmentVariableW(name, old, 32767);
        had_ = n > 0 && n < 32767;
        if (had_) old_.assign(old, n);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

std::wstring tempRoot() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return temp;
}

}  // namespace

TEST(Environment, FolderNamesKeepEveryLetter) {
    const std::wstring folder = tempRoot() + L"Ng\u01B0\u1EDDi d\u00F9ng \u0110\u1EE9c Anh " +
                                std::to_wstring(GetCurrentProcessId()) + L" \U0001F600";
    const struct {
        const wchar_t* wide;
        const char* name;
    } names[] = {{L"TEMP", "TEMP"}, {L"APPDATA", "APPDATA"}, {L"LOCALAPPDATA", "LOCALAPPDATA"},
                 {L"USERPROFILE", "USERPROFILE"}};
    for (const auto& n : names) {
        ScopedVariable v(n.wide, folder);
        EXPECT_EQ(environmentValue(n.name), win::narrow(folder)) << n.name;
    }

    // The folder it names is the one that gets the file.
    ScopedVariable temp(L"TEMP", folder);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::string file = environmentValue("TEMP") + "\\quorvex.conf";
    const HANDLE h = CreateFileW(win::widen(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_NE(GetFileAttributesW((folder + L"\\quorvex.conf").c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW((folder + L"\\quorvex.conf").c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(Environment, UnsetAndLongValues) {
    SetEnvironmentVariableW(L"QX_ENV_TEST_UNSET", nullptr);
    EXPECT_EQ(environmentValue("QX_ENV_TEST_UNSET"), "");
    ScopedVariable empty(L"QX_ENV_TEST_EMPTY", L"");
    EXPECT_EQ(environmentValue("QX_ENV_TEST_EMPTY"), "");
    // Longer than the first buffer: read whole.
    const std::wstring longValue(5000, L'\u00E9');
    ScopedVariable big(L"QX_ENV_TEST_LONG", longValue);
    EXPECT_EQ(environmentValue("QX_ENV_TEST_LONG"), win::narrow(longValue));
}
