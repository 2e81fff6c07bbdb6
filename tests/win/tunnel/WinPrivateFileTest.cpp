// The private-key file on Windows: written whole, replaced atomically, no
// temporary left behind; a failure names the path, never the content; a path
// that is not UTF-8 is refused, not written under a look-alike name. The
// rights read back: the key file's three entries, the cookie file's one.
#include "app/core/browser/CookieFiles.h"
#include "app/core/tunnel/PrivateFile.h"
#include "platform/win/common/Utf16.h"
#include "platform/win/tunnel/WinPrivateFile.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("qx_private_" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A file's DACL as the system reads it back: protected or not, and each entry
// as (allow, SID in SDDL form, mask).
struct Entry {
    bool allow;
    std::string sid;
    ACCESS_MASK mask;
    bool operator==(const Entry&) const = default;
    friend void PrintTo(const Entry& e, std::ostream* os) {
        *os << (e.allow ? "allow " : "deny ") << e.sid << " 0x" << std::hex << e.mask << std::dec;
    }
};
struct Rights {
    bool protectedDacl = false;
    std::vector<Entry> entries;
};

std::string sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "?";
    const std::string out = qx::win::narrow(text);
    LocalFree(text);
    return out;
}

Rights rightsOf(PSECURITY_DESCRIPTOR sd) {
    Rights r;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    r.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    for (DWORD i = 0; present && dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);  // same layout for both
            r.entries.push_back({header->AceType == ACCESS_ALLOWED_ACE_TYPE, sidText(&allowed->SidStart), allowed->Mask});
        } else {
            r.entries.push_back({false, "type " + std::to_string(header->AceType), 0});
        }
    }
    return r;
}

// The rights a file is created with.
Rights rightsOf(qx::private_file::Readers readers) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    const std::wstring dacl = qx::win::privateFileDacl(readers);
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl.c_str(), SDDL_REVISION_1, &sd, nullptr));
    if (!sd) return {};
    Rights r = rightsOf(sd);
    LocalFree(sd);
    return r;
}

// Wine keeps no file rights of its own (it answers a DACL made from the Unix
// mode bits), so there only the rights given at creation can be read back.
bool systemStoresFileRights() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}

// The rights as the system stored them on the file.
Rights rightsOf(const fs::path& file) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD status = GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, &dacl, nullptr, &sd);
    EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS)) << file.string();
    if (status != ERROR_SUCCESS) return {};
    Rights r = rightsOf(sd);
    LocalFree(sd);
    return r;
}

void expectRights(const Rights& r, const std::vector<Entry>& entries) {
    EXPECT_TRUE(r.protectedDacl);
    EXPECT_EQ(r.entries, entries);
}

std::string currentUser() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    return sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

TEST(WinPrivateFile, KeyFileRightsOwnerServiceAndAdministrators) {
    TempDir dir;
    const fs::path file = dir.path / "quorvex.conf";
    qx::writePrivateFile(qx::win::narrow(file.wstring()), "PrivateKey = a");
    const std::vector<Entry> keyRights{{true, "S-1-3-4", FILE_ALL_ACCESS},
                                       {true, "S-1-5-18", FILE_ALL_ACCESS},
                                       {true, "S-1-5-32-544", FILE_ALL_ACCESS}};
    expectRights(rightsOf(qx::private_file::Readers::userAndService), keyRights);
    if (systemStoresFileRights()) expectRights(rightsOf(file), keyRights);
}

// The video hand-off's cookies: the current user alone, in a folder whose name
// holds letters outside ASCII, and gone once the last hand-off ends.
TEST(WinPrivateFile, CookieFileIsTheCurrentUsersAlone) {
    TempDir dir;
    const fs::path folder = dir.path / L"\u0110\u1EE9c Anh";
    fs::create_directories(folder);
    auto& files = qx::browser::CookieFiles::instance();
    const std::string path = qx::browser::CookieFiles::pathFor(qx::win::narrow(folder.wstring()), 3);
    ASSERT_TRUE(files.write(path, "# Netscape HTTP Cookie File\n"));
    const fs::path file = folder / L"qxcookies_3.txt";
    EXPECT_EQ(readAll(file), "# Netscape HTTP Cookie File\n");
    const std::vector<Entry> userAlone{{true, currentUser(), FILE_ALL_ACCESS}};
    expectRights(rightsOf(qx::private_file::Readers::userOnly), userAlone);
    if (systemStoresFileRights()) expectRights(rightsOf(file), userAlone);
    files.release(path);
    EXPECT_FALSE(fs::exists(file));
}

TEST(WinPrivateFile, WritesAndReplacesWithoutATemporaryLeft) {
    TempDir dir;
    const fs::path file = dir.path / "quorvex.conf";
    qx::writePrivateFile(file.string(), "first\r\nPrivateKey = a");
    EXPECT_EQ(readAll(file), "first\r\nPrivateKey = a");
    qx::writePrivateFile(file.string(), "second");
    EXPECT_EQ(readAll(file), "second");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(WinPrivateFile, AFailureNamesThePathNotTheContent) {
    TempDir dir;
    const std::string file = (dir.path / "missing" / "quorvex.conf").string();
    try {
        qx::writePrivateFile(file, "secret-key-text");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("quorvex.conf"), std::string::npos) << what;
        EXPECT_EQ(what.find("secret-key-text"), std::string::npos) << what;
    }
}

TEST(WinPrivateFile, APathThatIsNotUtf8IsRefused) {
    TempDir dir;
    EXPECT_THROW(qx::writePrivateFile(dir.path.string() + "\\key\xFF.conf", "secret-key-text"), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
