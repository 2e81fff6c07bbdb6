#pragma once
// The secure-storage plug-in on Linux: the sealed store file in the user's data
// folder. Small synchronous file work on the loop, like every store write.
#include "platform/linux/store/SodiumFileStore.h"
#include "platform/ports/SecureStorage.h"

#include <mutex>

namespace qx {

class LinuxSecureStorage final : public SecureStorage {
public:
    explicit LinuxSecureStorage(std::string folder);

    // QX_STORE_DIR when set, else $XDG_DATA_HOME/Quorvex, else ~/.local/share/Quorvex;
    // empty when there is no home folder.
    static std::string defaultFolder();

    Task<std::optional<std::string>> read(std::string key) override;
    Task<void> write(std::string key, std::string value) override;
    Task<void> remove(std::string key) override;
    Task<std::map<std::string, std::string>> readAll() override;
    Task<void> removeAll() override;

    store::SodiumFileStore& file() { return file_; }

private:
    std::mutex mutex_;  // the file lock is per open file; this guards our cache
    store::SodiumFileStore file_;
};

}  // namespace qx
