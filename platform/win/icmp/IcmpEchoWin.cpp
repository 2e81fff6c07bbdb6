// The Win32 side of the ICMP echo: plain Win32, no Qt (built by the mingw build).
#include "platform/win/icmp/IcmpEcho.h"

#include <windows.h>

#include <stdexcept>

namespace qx::win {

namespace {

using IcmpCreateFileFn = HANDLE(WINAPI*)();
using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);
using IcmpSendEchoFn = DWORD(WINAPI*)(HANDLE, std::uint32_t, LPVOID, WORD, LPVOID, LPVOID, DWORD, DWORD);

struct Library {
    HMODULE h = nullptr;
    ~Library() {
        if (h) FreeLibrary(h);
    }
};

struct Handle {
    IcmpCloseHandleFn close;
    HANDLE h;
    ~Handle() { close(h); }
};

template <typename Fn>
Fn lookup(HMODULE lib, const char* name) {
    FARPROC p = GetProcAddress(lib, name);
    if (!p) throw std::runtime_error(std::string("iphlpapi.dll lacks ") + name);
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

class WinSender final : public IcmpSender {
public:
    WinSender(IcmpSendEchoFn fn, HANDLE h) : fn_(fn), h_(h) {}
    std::uint32_t send(std::uint32_t destination, const std::uint8_t* request, std::uint16_t requestSize,
                       std::uint8_t* reply, std::uint32_t replySize, std::uint32_t timeoutMs) override {
        return fn_(h_, destination, const_cast<std::uint8_t*>(request), requestSize, nullptr, reply, replySize,
                   timeoutMs);
    }

private:
    IcmpSendEchoFn fn_;
    HANDLE h_;
};

}  // namespace

std::optional<double> icmpBlockingWin(const std::string& ipv4, int count, bool giveUpEarly,
                                      const std::function<std::int64_t()>& monotonicMs) {
    Library lib;
    // Only the system folder: never a DLL planted beside the program or in the working folder.
    lib.h = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!lib.h) throw std::runtime_error("iphlpapi.dll could not be loaded");
    auto create = lookup<IcmpCreateFileFn>(lib.h, "IcmpCreateFile");
    auto close = lookup<IcmpCloseHandleFn>(lib.h, "IcmpCloseHandle");
    auto sendEcho = lookup<IcmpSendEchoFn>(lib.h, "IcmpSendEcho");

    HANDLE h = create();
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return std::nullopt;
    Handle handle{close, h};

    const std::int64_t start = monotonicMs();
    const std::uint32_t destination = ipv4ToIpAddr(ipv4);
    WinSender sender(sendEcho, h);
    return icmpEchoLoop(sender, destination, count, giveUpEarly, [&] { return monotonicMs() - start; });
}

}  // namespace qx::win
