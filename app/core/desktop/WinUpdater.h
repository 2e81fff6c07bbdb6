#pragma once
// The self-updater: reads the update manifest on the maker's web host, and
// applies an offered update: download, signature check, unpack with tar, the
// installer script handed to wscript, then the process ends so the script can
// copy the new files in and start the program again.
#include "app/core/async/Clock.h"
#include "app/core/desktop/UpdateHttp.h"
#include "app/core/desktop/UpdateInfo.h"
#include "platform/ports/ProcessRunner.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qx {

// Everything the updater needs from the rest of the application.
struct UpdaterDeps {
    UpdateHttp* http = nullptr;
    ProcessRunner* runner = nullptr;
    Clock* clock = nullptr;
    std::string webHost;          // host of the manifest ("host" or "host:port")
    std::string publicKey;        // base64 Ed25519 key that signs release archives
    std::string currentVersion;   // gAppVersion
    std::string executable;       // full path of the running program
    std::string tempDir;          // TEMP, else the system's temporary folder
    std::int64_t processId = 0;   // the installer waits for this process to end
    std::function<Task<void>()> flushTelemetry;
    std::function<void(int)> exitProcess;
};

// The placeholders of the installer script, already in the form it needs.
struct InstallerPaths {
    std::string exeName;     // __EXE__
    std::string extractDir;  // __EXTRACT__
    std::string installDir;  // __INSTALL__
    std::string archive;     // __ZIP__
    std::int64_t processId = 0;
};

class WinUpdater {
public:
    static constexpr std::int64_t kManifestLimitMs = 10'000;
    static constexpr std::int64_t kDownloadBeginMs = 300'000;
    static constexpr std::int64_t kSignatureLimitMs = 30'000;

    explicit WinUpdater(UpdaterDeps deps);

    // The offered update when it is newer than this program; none on any failure.
    Task<std::optional<UpdateInfo>> check();
    // Ends the process (exit code 0) on success; raises on failure.
    Task<void> apply(UpdateInfo info, std::function<void(double)> progress);

    static std::array<long long, 3> _parse(const std::string& version);
    static bool _isNewer(const std::string& a, const std::string& b);
    static std::string _basename(const std::string& path);
    // The VBScript installer with every placeholder replaced (escaped for the
    // VBScript string and the WMI query it lands in).
    static std::string installerScript(const InstallerPaths& paths);
    // The manifest's update, or none (bad JSON, missing fields, not newer).
    static std::optional<UpdateInfo> parseManifest(const std::string& body, const std::string& currentVersion);

private:
    UpdaterDeps d_;
};

// The reason sent with "update_failed" for an error of the update.
std::string _lyDoCapNhat(const std::exception& error);

}  // namespace qx
