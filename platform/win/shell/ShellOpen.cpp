#include "platform/win/shell/ShellOpen.h"

#include "platform/win/common/Utf16.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <thread>
#include <utility>

namespace qx::win {

namespace {

std::string messageFor(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "file not found";
        case ERROR_NO_ASSOCIATION:
        case SE_ERR_NOASSOC:
        case ERROR_BAD_EXE_FORMAT:  // no handler, and not a program either
            return "no application opens this file";
        case ERROR_ACCESS_DENIED: return "access denied";
        case ERROR_CANCELLED: return "cancelled";
        default: return "cannot open the file (error " + std::to_string(error) + ")";
    }
}

}  // namespace

ShellOpenOutcome shellOpenNow(const std::string& path) {
    const std::wstring wide = widen(path);  // empty for text that is not UTF-8
    const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {false, "file not found"};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {false, "not a file"};

    // Shell extensions are COM objects and expect an apartment on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOASYNC: the hand-over is finished before the call returns (this thread
    // ends right after); FLAG_NO_UI: failures are reported by the caller.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = nullptr;  // the type's default verb
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL ok = ShellExecuteExW(&info);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (ok) return {true, {}};
    return {false, messageFor(error)};
}

void openWithShell(std::string path, PostToLoop post, std::function<void(const ShellOpenOutcome&)> done) {
    std::thread([path = std::move(path), post = std::move(post), done = std::move(done)]() mutable {
        ShellOpenOutcome outcome = shellOpenNow(path);
        post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
    }).detach();
}

}  // namespace qx::win
