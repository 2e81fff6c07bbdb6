#include "platform/linux/store/SodiumFileStore.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx::store {

namespace {

constexpr off_t kMaxFileBytes = 64 * 1024 * 1024;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool writeAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool readAll(int fd, std::string& out, std::size_t n) {
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out.data() + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return got == n;
}

void syncFolder(const std::string& folder) {
    Fd d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0) ::fsync(d.fd);
}

long nanos(const timespec& t) { return static_cast<long>(t.tv_sec) * 1'000'000'000L + t.tv_nsec; }

// Only a missing file (ENOENT) or one that is plainly not ours (a link: ELOOP
// under O_NOFOLLOW) may be replaced; every other failure to open (EACCES, EMFILE,
// EIO, ...) is passed on, with nothing moved or rewritten.
bool mayStartAfresh(int openErrno) { return openErrno == ENOENT || openErrno == ELOOP; }

}  // namespace

class SodiumFileStore::Lock {
public:
    explicit Lock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        if (fd_.fd < 0) fail("cannot open the store lock " + path);
        while (::flock(fd_.fd, LOCK_EX) != 0) {
            if (errno != EINTR) fail("cannot lock the store");
        }
    }
    ~Lock() { ::flock(fd_.fd, LOCK_UN); }

private:
    Fd fd_;
};

SodiumFileStore::SodiumFileStore(std::string folder) : folder_(std::move(folder)) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

void SodiumFileStore::ensureFolder() {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    struct stat st {};
    if (folder_.empty() || ::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        fail("cannot make the store folder " + folder_);
    // Someone else's folder (made ahead of us in a shared place) is not ours to keep secrets in.
    if (st.st_uid != ::geteuid()) throw std::runtime_error("the store folder belongs to another user: " + folder_);
    if ((st.st_mode & 077) != 0) ::chmod(folder_.c_str(), 0700);
}

void SodiumFileStore::moveAside(const std::string& path) {
    unsigned char tag[4];
    randombytes_buf(tag, sizeof tag);
    char hex[9];
    sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
    const std::string aside = path + ".bad-" + hex;
    if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT) ::unlink(path.c_str());
    syncFolder(folder_);
}

int SodiumFileStore::openForReading(const std::string& path) const {
    if (openFault_) {
        if (const int e = openFault_(path)) {
            errno = e;
            return -1;
        }
    }
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

SealKey SodiumFileStore::loadOrMakeKey() {
    const std::string path = keyPath();
    bool absent = false;
    {
        Fd f(openForReading(path));
        if (f.fd < 0) {
            const int e = errno;
            if (!mayStartAfresh(e)) fail("cannot open the store key");
            absent = e == ENOENT;
        } else {
            struct stat st {};
            if (::fstat(f.fd, &st) != 0) fail("cannot read the store key");
            if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size == static_cast<off_t>(sizeof(SealKey))) {
                std::string bytes;
                if (!readAll(f.fd, bytes, sizeof(SealKey))) {
                    sodium_memzero(bytes.data(), bytes.size());
                    fail("cannot read the store key");
                }
                if ((st.st_mode & 077) != 0) ::fchmod(f.fd, 0600);
                SealKey key{};
                std::memcpy(key.data(), bytes.data(), key.size());
                sodium_memzero(bytes.data(), bytes.size());
                return key;
            }
        }
    }
    // Not a key we can use (a link, wrong size, someone else's): keep it for
    // inspection; the data sealed with it will not open and is moved aside too.
    if (!absent) moveAside(path);

    SealKey key{};
    randombytes_buf(key.data(), key.size());
    const std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());
    {
        Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (f.fd < 0) fail("cannot write the store key");
        if (!writeAll(f.fd, key.data(), key.size()) || ::fsync(f.fd) != 0) {
            ::unlink(tmp.c_str());
            fail("cannot write the store key");
        }
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        fail("cannot write the store key");
    }
    syncFolder(folder_);
    return key;
}

const Entries& SodiumFileStore::readLocked(const SealKey& key) {
    const std::string path = dataPath();
    Fd f(openForReading(path));
    if (f.fd < 0) {
        const int e = errno;
        if (!mayStartAfresh(e)) fail("cannot open the store");
        if (e == ELOOP) moveAside(path);
        cachedId_.reset();
        cached_.clear();
        return cached_;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) fail("cannot read the store");
    const FileId id{st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
    if (cachedId_ && *cachedId_ == id) return cached_;

    std::optional<Entries> entries;
    if (S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes) {
        std::string bytes;
        if (!readAll(f.fd, bytes, static_cast<std::size_t>(st.st_size))) fail("cannot read the store");
        entries = openEntries(key, bytes);
    }
    if (!entries) {
        // Damaged, sealed with another key, or not a file of ours.
        moveAside(path);
        cachedId_.reset();
        cached_.clear();
        return cached_;
    }
    cachedId_ = id;
    cached_ = *entries;
    return cached_;
}

void SodiumFileStore::writeLocked(const SealKey& key, const Entries& entries) {
    SealNonce nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    const std::string bytes = sealEntries(key, nonce, entries);
    const std::string path = dataPath();
    const std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());  // left over by a process killed mid-write
    try {
        {
            Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (f.fd < 0) fail("cannot write the store");
            if (!writeAll(f.fd, bytes.data(), bytes.size())) fail("cannot write the store");
            if (fault_) fault_(Step::tempWritten);
            if (::fsync(f.fd) != 0) fail("cannot write the store");
        }
        if (fault_) fault_(Step::beforeRename);
        if (::rename(tmp.c_str(), path.c_str()) != 0) fail("cannot write the store");
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    syncFolder(folder_);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        cachedId_ = FileId{st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
        cached_ = entries;
    } else {
        cachedId_.reset();
    }
}

Entries SodiumFileStore::load() {
    ensureFolder();
    Lock lock(folder_ + "/settings.lock");
    SealKey key = loadOrMakeKey();
    Entries e = readLocked(key);
    sodium_memzero(key.data(), key.size());
    return e;
}

std::optional<std::string> SodiumFileStore::get(const std::string& name) {
    ensureFolder();
    Lock lock(folder_ + "/settings.lock");
    SealKey key = loadOrMakeKey();
    const Entries& e = readLocked(key);
    sodium_memzero(key.data(), key.size());
    auto it = e.find(name);
    if (it == e.end()) return std::nullopt;
    return it->second;
}

void SodiumFileStore::update(const std::function<void(Entries&)>& change) {
    ensureFolder();
    Lock lock(folder_ + "/settings.lock");
    SealKey key = loadOrMakeKey();
    try {
        Entries e = readLocked(key);
        change(e);
        writeLocked(key, e);
    } catch (...) {
        sodium_memzero(key.data(), key.size());
        throw;
    }
    sodium_memzero(key.data(), key.size());
}

}  // namespace qx::store
