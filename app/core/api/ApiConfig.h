#pragma once
// Which backend host requests go to: the main host (the built-in default until the
// remote configuration names another) or a fallback host that rescued a request.
#include <optional>
#include <string>
#include <vector>

namespace qx {

class ApiConfig {
public:
    static std::string defaultHost();  // built-in default host
    static std::string secondHost();   // second built-in host
    static std::string hostChinh();    // main host, or the default when empty
    static std::string apiHost();      // fallback in use, else the main host
    static std::optional<std::string> fallbackInUse();
    static std::vector<std::string> fallbackHosts();
    static std::string baseCua(const std::string& host);
    static std::string base();

    // Trimmed and lower-cased; accepted only as a bare host name with an optional
    // port. Drops the fallback.
    static void setApiHost(const std::string& host);
    static void dungDuPhong(const std::string& host);
    static void boDuPhong();

    // "name" or "name:port" made of DNS labels; nothing else (no path, user, query).
    static bool isBareHost(const std::string& host);

    static void reset();  // back to the built-in hosts, no fallback (tests)
};

}  // namespace qx
