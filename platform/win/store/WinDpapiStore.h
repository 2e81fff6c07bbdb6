#pragma once
// The Windows store file: all entries in one file under the user's local
// application-data folder, sealed with DPAPI for the current user. Every
// operation holds an exclusive lock on a lock file beside it (a second process
// may run at the same time); writes go through a temp file, flush and an atomic
// replace, so a kill at any moment leaves the last committed state. Only a
// missing file starts empty, or a file plainly not ours (not of our form, a link,
// damaged or sealed for someone else), which is moved aside first; any other
// failure (sharing, I/O, the system's unsealing) is raised and nothing is moved
// or rewritten. Win32 and standard C++ only, synchronous.
#include "base/store/EntryCodec.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qx::store {

class WinDpapiStore {
public:
    // folder: UTF-8 path; created when missing.
    explicit WinDpapiStore(std::string folder);

    // %LOCALAPPDATA%\Quorvex (UTF-8); empty when the system does not say.
    static std::string defaultFolder();

    // Raises std::runtime_error on an I/O failure (folder or lock unusable).
    Entries load();
    // Replaces every entry.
    void save(const Entries& entries);
    // Locks, reads the current file, applies the change and commits it.
    void update(const std::function<void(Entries&)>& change);

    enum class Step { tempWritten, beforeRename };
    void setFaultHook(std::function<void(Step)> hook) { fault_ = std::move(hook); }
    // The next unsealing fails with this system error code instead of running.
    void setUnsealErrorForTests(std::uint32_t code) { unsealErrorForTests_ = code; }

    std::string dataPath() const { return folder_ + "\\settings.qxd"; }

private:
    class Lock;
    struct FileId {
        std::uint32_t volume = 0;
        std::uint64_t index = 0;
        std::uint64_t size = 0;
        std::uint64_t written = 0;
        bool operator==(const FileId&) const = default;
    };

    void ensureFolder();
    Entries readLocked();
    void writeLocked(const Entries& entries);
    void moveAside();

    std::string folder_;
    std::function<void(Step)> fault_;
    std::uint32_t unsealErrorForTests_ = 0;
    std::optional<FileId> cachedId_;
    Entries cached_;
};

}  // namespace qx::store
