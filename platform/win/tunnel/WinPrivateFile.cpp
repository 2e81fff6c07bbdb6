// A private file on Windows: a protected ACL (nothing inherited) for the owner,
// SYSTEM (the tunnel service) and Administrators, or for the current user
// alone; replaced atomically.
#include "platform/win/tunnel/WinPrivateFile.h"
#include "platform/win/common/Utf16.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

namespace qx {

using win::widen;

namespace {

// The user this process runs as, in SDDL form; empty when the token does not say.
// Not the owner-rights entry: an elevated process's files are owned by
// Administrators, and the user alone is meant.
std::wstring currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring out;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            out = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return out;
}

}  // namespace

std::wstring win::privateFileDacl(private_file::Readers readers) {
    if (readers == private_file::Readers::userAndService) return L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)";
    const std::wstring user = currentUserSid();
    return user.empty() ? std::wstring() : L"D:P(A;;FA;;;" + user + L")";
}

void private_file::writeOwnerOnly(const std::string& tmp, const std::string& text, Readers readers) {
    const std::wstring dacl = win::privateFileDacl(readers);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (dacl.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        fail(tmp, "security descriptor");
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const std::wstring w = widen(tmp);
    DeleteFileW(w.c_str());
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(sd);
    if (h == INVALID_HANDLE_VALUE) fail(tmp, "error " + std::to_string(GetLastError()));
    DWORD written = 0;
    const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
    if (!ok || written != text.size()) {
        DeleteFileW(w.c_str());
        fail(tmp, "short write");
    }
}

void private_file::replace(const std::string& tmp, const std::string& path) {
    if (!MoveFileExW(widen(tmp).c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(widen(tmp).c_str());
        fail(path, "error " + std::to_string(GetLastError()));
    }
}

}  // namespace qx
