#pragma once
// The secure-storage port on Windows: the DPAPI-sealed store file of the user.
// Every operation runs on a worker thread of its own, one at a time in the
// order asked, and is answered on the loop that asked: the file's lock may be
// held by another process (a second instance, a backup or scanning program)
// and the unsealing may take long, and neither holds the loop up. Every failure
// of the file is raised (the settings store turns a failed read into "absent").
// The program's end would end that thread with a write half done or not begun
// (the connection record's clear of the tray's quit): when the loop ends and when
// the application object goes, the queued work is waited for, at most
// kEndWaitMs in all.
#include "platform/ports/SecureStorage.h"
#include "platform/win/store/WinDpapiStore.h"

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <mutex>
#include <optional>

namespace qx {

class WinSecureStorage final : public SecureStorage {
public:
    // %LOCALAPPDATA%\Quorvex unless another folder is given.
    explicit WinSecureStorage(std::string folder = store::WinDpapiStore::defaultFolder());

    Task<std::optional<std::string>> read(std::string key) override;
    Task<void> write(std::string key, std::string value) override;
    Task<void> remove(std::string key) override;
    Task<std::map<std::string, std::string>> readAll() override;
    Task<void> removeAll() override;

    static constexpr int kEndWaitMs = 2000;

private:
    // Ties the waits to the application object's end, once there is one.
    void watchTheEnd();
    void waitAtTheEnd();

    QObject endWatch_;  // the waits' connections go with the storage
    bool watching_ = false;
    std::optional<std::int64_t> endBy_;  // monotonic ms
    std::mutex mutex_;  // the file lock is per call; this guards the store's cache
    store::WinDpapiStore file_;
    // One thread, so the operations keep their order; last, so it finishes them before the file goes.
    QThreadPool pool_;
};

}  // namespace qx
