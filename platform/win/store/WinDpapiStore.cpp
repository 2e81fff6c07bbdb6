#include "platform/win/store/WinDpapiStore.h"

#include "platform/win/common/Utf16.h"
#include "platform/win/store/DpapiFile.h"

#include <windows.h>
#include <dpapi.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <filesystem>
#include <utility>
#include <stdexcept>

namespace qx::store {

namespace {

using qx::win::narrow;
using qx::win::widen;

constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

struct Handle {
    HANDLE h;
    explicit Handle(HANDLE x) : h(x) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// The plain text, or the error of CryptUnprotectData.
struct Unsealed {
    std::optional<std::string> plain;
    DWORD error = 0;
};

Unsealed unprotect(const std::string& blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {std::nullopt, GetLastError()};
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return {std::move(plain), 0};
}

// The blob itself is bad (damaged, or sealed by another user or machine, whose
// key will never be ours): the file may be moved aside. Every other failure of
// the system's unsealing (memory, the security service not answering, ...) is
// passing and must not cost the stored values.
bool isForeignOrDamaged(DWORD unsealError) {
    switch (unsealError) {
        case ERROR_INVALID_DATA:
        case static_cast<DWORD>(NTE_BAD_DATA):
        case static_cast<DWORD>(NTE_BAD_KEY_STATE):
        case static_cast<DWORD>(NTE_BAD_KEY):
        case static_cast<DWORD>(NTE_BAD_SIGNATURE):
        case static_cast<DWORD>(CRYPT_E_BAD_ENCODE):
        case static_cast<DWORD>(CRYPT_E_ASN1_BADTAG):
            return true;
        default:
            return false;
    }
}

std::string protect(std::string plain) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(plain.data())};
    DATA_BLOB out{};
    const BOOL ok = CryptProtectData(&in, L"Quorvex settings", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    SecureZeroMemory(plain.data(), plain.size());
    if (!ok) fail("cannot seal the store");
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

bool writeAll(HANDLE h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

class WinDpapiStore::Lock {
public:
    explicit Lock(const std::wstring& path)
        : file_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (!file_.ok()) fail("cannot open the store lock");
        OVERLAPPED ov{};
        if (!LockFileEx(file_.h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &ov)) fail("cannot lock the store");
    }
    ~Lock() {
        OVERLAPPED ov{};
        UnlockFileEx(file_.h, 0, MAXDWORD, MAXDWORD, &ov);
    }

private:
    Handle file_;
};

WinDpapiStore::WinDpapiStore(std::string folder) : folder_(std::move(folder)) {}

std::string WinDpapiStore::defaultFolder() {
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) && path)
        out = narrow(path) + "\\Quorvex";
    if (path) CoTaskMemFree(path);
    return out;
}

void WinDpapiStore::ensureFolder() {
    if (folder_.empty()) throw std::runtime_error("no folder for the store");
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(widen(folder_)), ec);
    const DWORD attrs = GetFileAttributesW(widen(folder_).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) fail("cannot make the store folder");
}

void WinDpapiStore::moveAside() {
    const std::wstring data = widen(dataPath());
    const std::wstring aside = data + L".bad-" + std::to_wstring(GetTickCount64());
    if (!MoveFileExW(data.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        DeleteFileW(data.c_str());
    cachedId_.reset();
    cached_.clear();
}

Entries WinDpapiStore::readLocked() {
    const std::wstring path = widen(dataPath());
    Handle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!f.ok()) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            cachedId_.reset();
            cached_.clear();
            return {};
        }
        fail("cannot read the store");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(f.h, &info)) fail("cannot read the store");
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(f.h);
        f.h = INVALID_HANDLE_VALUE;
        moveAside();  // a link in place of the file is not ours to follow
        return {};
    }
    const FileId id{info.dwVolumeSerialNumber,
                    (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                    (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                    (std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime};
    if (cachedId_ && *cachedId_ == id) return cached_;

    std::optional<Entries> entries;
    if (id.size <= kMaxFileBytes) {
        std::string bytes(static_cast<std::size_t>(id.size), '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 20));
            if (!ReadFile(f.h, bytes.data() + got, want, &n, nullptr)) fail("cannot read the store");
            if (n == 0) break;
            got += n;
        }
        // Under the lock no writer of ours is at work: a file that ends early was
        // cut by someone else just now, so leave it and report the error.
        if (got != bytes.size()) {
            SetLastError(ERROR_HANDLE_EOF);
            fail("cannot read the store");
        }
        if (auto blob = unframeDpapiBlob(bytes)) {
            Unsealed u;
            if (unsealErrorForTests_) {
                u.error = std::exchange(unsealErrorForTests_, 0);
            } else {
                u = unprotect(*blob);
            }
            if (!u.plain && !isForeignOrDamaged(u.error)) {
                SetLastError(u.error);
                fail("cannot unseal the store");
            }
            if (u.plain) {
                entries = decodeEntries(*u.plain);
                SecureZeroMemory(u.plain->data(), u.plain->size());
            }
        }
    }
    if (!entries) {
        CloseHandle(f.h);
        f.h = INVALID_HANDLE_VALUE;
        moveAside();
        return {};
    }
    cachedId_ = id;
    cached_ = *entries;
    return cached_;
}

void WinDpapiStore::writeLocked(const Entries& entries) {
    const std::string file = frameDpapiBlob(protect(encodeEntries(entries)));
    const std::wstring path = widen(dataPath());
    const std::wstring tmp = path + L".tmp";
    DeleteFileW(tmp.c_str());  // left over by a process killed mid-write (a link is removed, not followed)
    try {
        {
            Handle f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!f.ok()) fail("cannot write the store");
            if (!writeAll(f.h, file)) fail("cannot write the store");
            if (fault_) fault_(Step::tempWritten);
            if (!FlushFileBuffers(f.h)) fail("cannot write the store");
        }
        if (fault_) fault_(Step::beforeRename);
        if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            fail("cannot write the store");
    } catch (...) {
        DeleteFileW(tmp.c_str());
        throw;
    }
    cachedId_.reset();
    Handle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (f.ok() && GetFileInformationByHandle(f.h, &info)) {
        cachedId_ = FileId{info.dwVolumeSerialNumber,
                           (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                           (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                           (std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime};
        cached_ = entries;
    }
}

Entries WinDpapiStore::load() {
    ensureFolder();
    Lock lock(widen(folder_ + "\\settings.lock"));
    return readLocked();
}

void WinDpapiStore::save(const Entries& entries) {
    ensureFolder();
    Lock lock(widen(folder_ + "\\settings.lock"));
    writeLocked(entries);
}

void WinDpapiStore::update(const std::function<void(Entries&)>& change) {
    ensureFolder();
    Lock lock(widen(folder_ + "\\settings.lock"));
    Entries e = readLocked();
    change(e);
    writeLocked(e);
}

}  // namespace qx::store
