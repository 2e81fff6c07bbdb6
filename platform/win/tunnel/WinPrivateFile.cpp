// A file that holds a private key, on Windows: an ACL for the owner, SYSTEM (the
// tunnel service) and Administrators without inheritance, replaced atomically.
#include "platform/ports/PrivateFileSteps.h"
#include "platform/win/common/Utf16.h"

#include <windows.h>
#include <sddl.h>

namespace qx {

using win::widen;

void private_file::writeOwnerOnly(const std::string& tmp, const std::string& text) {
    // Owner, SYSTEM (the tunnel service) and Administrators; nothing inherited.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)",
                                                              SDDL_REVISION_1, &sd, nullptr))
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
