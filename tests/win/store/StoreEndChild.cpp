// A program that queues a store write and then ends at once, as the application
// ends: `loop FOLDER MARKER` ends its event loop the way the tray's quit does
// (the loop is told to exit, exec returns, the application object stays to the
// process's end); `early FOLDER MARKER` ends before any loop ran (the application
// object goes as the entry returns). MARKER is made once the write is queued.
#include "platform/win/common/Utf16.h"
#include "platform/win/store/WinSecureStorage.h"

#include <windows.h>
#include <shellapi.h>

#include <QCoreApplication>
#include <QTimer>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> arguments() {
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> out(list, list + (list ? count : 0));
    if (list) LocalFree(list);
    return out;
}

void queueWriteAndMark(qx::WinSecureStorage& storage, const std::wstring& marker) {
    // Not awaited, as the record's clear at the quit is not.
    (void)storage.write("qx_conn", "{\"stage\":\"disconnected\"}");
    HANDLE f = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::wstring> args = arguments();
    if (args.size() < 4) return 2;
    const std::string folder = qx::win::narrow(args[2]);
    const std::wstring marker = args[3];
    if (args[1] == L"loop") {
        auto* app = new QCoreApplication(argc, argv);  // stays to the process's end
        auto* storage = new qx::WinSecureStorage(folder);  // as the program's store does
        QTimer::singleShot(0, app, [storage, marker] {
            queueWriteAndMark(*storage, marker);
            QCoreApplication::exit(0);
        });
        return QCoreApplication::exec();
    }
    if (args[1] == L"early") {
        QCoreApplication app(argc, argv);
        auto* storage = new qx::WinSecureStorage(folder);
        queueWriteAndMark(*storage, marker);
        return 0;
    }
    return 2;
}
