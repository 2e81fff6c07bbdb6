// The walk's hand from outside the program under wine (scripts/windows-walk):
//   qx_win_walk_helper tray-right-click <class> <title>
//       sends the window what the notification area sends for a right click on its icon;
//   qx_win_walk_helper trust-ca <PEM file>
//       adds the certificate to the machine's trusted roots of the throw-away
//       prefix, as an administrator installs a private authority.
// Exits 0 when done, 1 when it could not be done, 2 on bad use.
#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/desktop/Win32Tray.h"

namespace {

int trayRightClick(const wchar_t* windowClass, const wchar_t* title) {
    HWND window = FindWindowW(windowClass, title);
    if (!window) return 1;
    using qx::win::Win32Tray;
    const LPARAM down = MAKELPARAM(WM_RBUTTONDOWN, Win32Tray::kIconId);
    const LPARAM up = MAKELPARAM(WM_RBUTTONUP, Win32Tray::kIconId);
    if (!PostMessageW(window, Win32Tray::kCallbackMessage, 0, down)) return 1;
    return PostMessageW(window, Win32Tray::kCallbackMessage, 0, up) ? 0 : 1;
}

int trustCa(const wchar_t* pemFile) {
    std::ifstream in(pemFile, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (pem.empty()) return 1;
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return 1;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
        return 1;
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!root) return 1;
    const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(root, 0);
    return added ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"tray-right-click" && argc == 4) return trayRightClick(argv[2], argv[3]);
    if (command == L"trust-ca" && argc == 3) return trustCa(argv[2]);
    return 2;
}
