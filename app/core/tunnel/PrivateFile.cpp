#include "app/core/tunnel/PrivateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qx {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw std::runtime_error("cannot write " + path + ": " + why);
}

#ifdef _WIN32
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

void writeFileOwnerOnly(const std::string& tmp, const std::string& text) {
    // Owner, SYSTEM (the tunnel service) and Administrators; nothing inherited.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)",
                                                              SDDL_REVISION_1, &sd, nullptr))
        fail(tmp, "security descriptor");
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const std::wstring w = widen(tmp);
    DeleteFileW(w.c_str());
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(sd);
    if (h == INVALID_HANDLE_VALUE) fail(tmp, "error " + std::to_string(GetLastError()));
    DWORD written = 0;
    const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
    if (!ok || written != text.size()) {
        DeleteFileW(w.c_str());
        fail(tmp, "short write");
    }
}

void replaceFile(const std::string& tmp, const std::string& path) {
    if (!MoveFileExW(widen(tmp).c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(widen(tmp).c_str());
        fail(path, "error " + std::to_string(GetLastError()));
    }
}
#else
void writeFileOwnerOnly(const std::string& tmp, const std::string& text) {
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(tmp, std::strerror(errno));
    ::fchmod(fd, 0600);  // whatever the umask
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            fail(tmp, why);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        ::unlink(tmp.c_str());
        fail(tmp, std::strerror(errno));
    }
}

void replaceFile(const std::string& tmp, const std::string& path) {
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(tmp.c_str());
        fail(path, why);
    }
}
#endif

}  // namespace

void writePrivateFile(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    writeFileOwnerOnly(tmp, text);
    replaceFile(tmp, path);
}

}  // namespace qx
