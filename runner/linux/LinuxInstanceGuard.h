#pragma once
// One instance per user: a lock file held for the process's life, and a local
// socket on which a second instance asks the first to show itself.
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace qx::runner {

class LinuxInstanceGuard {
public:
    // `folder` holds the lock file and the socket; empty: DefaultFolder().
    explicit LinuxInstanceGuard(std::string folder = {});
    ~LinuxInstanceGuard();
    LinuxInstanceGuard(const LinuxInstanceGuard&) = delete;
    LinuxInstanceGuard& operator=(const LinuxInstanceGuard&) = delete;

    // True for the first instance, also when no lock could be made at all.
    bool Acquire();
    void Release();

    // First instance, on the Qt thread: call `onShow` for each show request.
    bool Listen(std::function<void()> onShow);
    // Second instance: ask the first to show itself; false when nobody answered.
    bool RequestShow(int timeoutMs) const;

    // $XDG_RUNTIME_DIR when it is a folder, else /tmp.
    static std::string DefaultFolder();
    std::string lockPath() const;
    std::string socketPath() const;

private:
    std::string folder_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace qx::runner
