#pragma once
// The Linux store file: all entries in one file sealed with libsodium secretbox,
// the key in an owner-only file beside it. Every operation holds an exclusive
// file lock (a second process may run at the same time), writes go through a temp
// file, fsync and rename, so a kill at any moment leaves the last committed
// state. A missing key or data file starts afresh; one that is plainly not ours
// (a link, the wrong size or owner) or cannot be opened with the key is moved
// aside and the store starts empty. Any other failure to read is an error of the
// call and changes nothing. Synchronous and Qt-free.
#include "base/store/EntryCodec.h"
#include "platform/linux/store/SealedFile.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace qx::store {

class SodiumFileStore {
public:
    explicit SodiumFileStore(std::string folder);

    // The stored entries; raises std::runtime_error on an I/O failure (folder or
    // key cannot be made, lock cannot be taken, a file cannot be opened or read).
    Entries load();
    // One entry, without copying the others.
    std::optional<std::string> get(const std::string& key);
    // Locks, reads the current file, applies the change and commits it.
    void update(const std::function<void(Entries&)>& change);

    // Test seam: called at the points where a crash must not lose committed data;
    // throwing from it aborts the write there.
    enum class Step { tempWritten, beforeRename };
    void setFaultHook(std::function<void(Step)> hook) { fault_ = std::move(hook); }
    // Test seam: opening the key or the data file for reading fails with the
    // errno this returns for its path (0: open it).
    void setOpenFault(std::function<int(const std::string& path)> fault) { openFault_ = std::move(fault); }

    const std::string& folder() const { return folder_; }
    std::string dataPath() const { return folder_ + "/settings.qxs"; }
    std::string keyPath() const { return folder_ + "/settings.key"; }

private:
    class Lock;
    struct FileId {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        long mtimeNs = 0;
        long ctimeNs = 0;
        bool operator==(const FileId&) const = default;
    };

    void ensureFolder();
    SealKey loadOrMakeKey();
    const Entries& readLocked(const SealKey& key);
    void writeLocked(const SealKey& key, const Entries& entries);
    void moveAside(const std::string& path);
    int openForReading(const std::string& path) const;

    std::string folder_;
    std::function<void(Step)> fault_;
    std::function<int(const std::string&)> openFault_;
    std::optional<FileId> cachedId_;
    Entries cached_;
};

}  // namespace qx::store
