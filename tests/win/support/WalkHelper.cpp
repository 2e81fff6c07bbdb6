// The walk's hand from outside the program under wine (scripts/windows-walk):
//   qx_win_walk_helper tray-right-click|tray-left-click <class> <title>
//       sends the window what the notification area sends for a click on its icon;
//   qx_win_walk_helper tray-icon <class> <title>
//       exits 0 when the window's icon is in the notification area (changing nothing);
//   qx_win_walk_helper maximize|restore|close <class> <title>
//       what the caption's buttons (or Win+Up, Snap) send the window;
//   qx_win_walk_helper idle <seconds>
//       a wine program at rest with a window of its own, for comparing CPU use;
//   qx_win_walk_helper window <class> <title> <seconds>
//       the same with a window of that class and title (another process's window
//       for the wine tests);
//   qx_win_walk_helper trust-ca <PEM file>
//       adds the certificate to the machine's trusted roots of the throw-away
//       prefix, as an administrator installs a private authority.
// Exits 0 when done, 1 when it could not be done, 2 on bad use.
#include <windows.h>
#include <wincrypt.h>
#include <shellapi.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/desktop/Win32Tray.h"

namespace {

int trayClick(const wchar_t* windowClass, const wchar_t* title, bool right) {
    HWND window = FindWindowW(windowClass, title);
    if (!window) return 1;
    using qx::win::Win32Tray;
    const LPARAM down = MAKELPARAM(right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, Win32Tray::kIconId);
    const LPARAM up = MAKELPARAM(right ? WM_RBUTTONUP : WM_LBUTTONUP, Win32Tray::kIconId);
    if (!PostMessageW(window, Win32Tray::kCallbackMessage, 0, down)) return 1;
    return PostMessageW(window, Win32Tray::kCallbackMessage, 0, up) ? 0 : 1;
}

// A modification that changes nothing succeeds only for an icon the shell holds.
int trayIcon(const wchar_t* windowClass, const wchar_t* title) {
    HWND window = FindWindowW(windowClass, title);
    if (!window) return 1;
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = window;
    d.uID = qx::win::Win32Tray::kIconId;
    d.uFlags = 0;
    return Shell_NotifyIconW(NIM_MODIFY, &d) ? 0 : 1;
}

int sysCommand(const wchar_t* windowClass, const wchar_t* title, WPARAM command) {
    HWND window = FindWindowW(windowClass, title);
    if (!window) return 1;
    return PostMessageW(window, WM_SYSCOMMAND, command, 0) ? 0 : 1;
}

int idle(int seconds, const wchar_t* windowClass = L"QxWalkIdle", const wchar_t* title = L"idle") {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = windowClass;
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             wc.hInstance, nullptr);
    if (!w) return 1;
    ShowWindow(w, SW_HIDE);
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    MSG m;
    for (;;) {
        const DWORD now = GetTickCount();
        if (static_cast<LONG>(end - now) <= 0) break;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT) == WAIT_OBJECT_0) {
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        }
    }
    DestroyWindow(w);
    return 0;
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
    if (command == L"tray-right-click" && argc == 4) return trayClick(argv[2], argv[3], true);
    if (command == L"tray-left-click" && argc == 4) return trayClick(argv[2], argv[3], false);
    if (command == L"tray-icon" && argc == 4) return trayIcon(argv[2], argv[3]);
    if (command == L"maximize" && argc == 4) return sysCommand(argv[2], argv[3], SC_MAXIMIZE);
    if (command == L"restore" && argc == 4) return sysCommand(argv[2], argv[3], SC_RESTORE);
    if (command == L"close" && argc == 4) return sysCommand(argv[2], argv[3], SC_CLOSE);
    if (command == L"idle" && argc == 3) return idle(_wtoi(argv[2]));
    if (command == L"window" && argc == 5) return idle(_wtoi(argv[4]), argv[2], argv[3]);
    if (command == L"trust-ca" && argc == 3) return trustCa(argv[2]);
    return 2;
}
