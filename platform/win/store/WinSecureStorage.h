#pragma once
// The secure-storage port on Windows: the DPAPI-sealed store file of the user.
// Small synchronous file work on the loop, like every store write; every failure
// of the file is raised (the settings store turns a failed read into "absent").
#include "platform/ports/SecureStorage.h"
#include "platform/win/store/WinDpapiStore.h"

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
};

}  // namespace qx
