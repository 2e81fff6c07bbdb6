#pragma once
// The secure-storage port on Windows: the DPAPI-sealed store file of the user.
// Every operation runs on a worker thread of its own, one at a time in the
// order asked, and is answered on the loop that asked: the file's lock may be
// held by another process (a second instance, a backup or scanning program)
// and the unsealing may take long, and neither holds the loop up. Every failure
// of the file is raised (the settings store turns a failed read into "absent").
#include "platform/ports/SecureStorage.h"
#include "platform/win/store/WinDpapiStore.h"

#include <QThreadPool>

#include <mutex>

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

private:
    std::mutex mutex_;  // the file lock is per call; this guards the store's cache
    store::WinDpapiStore file_;
    // One thread, so the operations keep their order; last, so it finishes them before the file goes.
    QThreadPool pool_;
};

}  // namespace qx
