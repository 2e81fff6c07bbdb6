#pragma once
// The self-updater: reads the update manifest on the maker's web host and
// offers an update only when the maker's signed statement names a newer
// version; applies it: download, the archive held against the statement, unpack
// with tar into a folder only this (elevated) program can write, every unpacked
// file held against the signed list, the installer script handed to wscript,
// then the process ends so the script can copy the new files in and start the
// program again (or put the old ones back).
#include "base/async/Clock.h"
#include "app/core/desktop/UpdateHttp.h"
#include "app/core/desktop/UpdateInfo.h"
#include "app/core/desktop/UpdateStatement.h"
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
    std::string publicKey;        // base64 Ed25519 key that signs update statements
    std::string currentVersion;   // gAppVersion
    std::string executable;       // full path of the running program
    // Where the working folder is made: the install folder, which only the
    // elevated program (and the installer it starts) can write, unlike TEMP.
    std::string workRoot;
    std::int64_t processId = 0;   // the installer waits for this process to end
    std::function<Task<void>()> flushTelemetry;
    // Removes the tray icon just before the process ends for the installer; empty: none.
    std::function<Task<void>()> leaveTray;
    std::function<void(int)> exitProcess;
};

// The placeholders of the installer script, already in the form it needs.
struct InstallerPaths {
    std::string exeName;     // __EXE__
    std::string extractDir;  // __EXTRACT__
    std::string installDir;  // __INSTALL__
    std::string workDir;     // __WORK__: holds the archive, the unpacked files, the backup and the script
    std::int64_t processId = 0;
};

class WinUpdater {
public:
    static constexpr std::int64_t kManifestLimitMs = 10'000;
    static constexpr std::int64_t kDownloadBeginMs = 300'000;
    static constexpr std::int64_t kDownloadIdleMs = 60'000;  // no byte for this long: the download has stalled

    explicit WinUpdater(UpdaterDeps deps);

    // The offered update when it is newer than this program; none on any failure,
    // and none without asking when the key is not one a signature can be checked with.
    Task<std::optional<UpdateInfo>> check();
    // Ends the process (exit code 0) on success; raises on failure.
    Task<void> apply(UpdateInfo info, std::function<void(double)> progress);

    // Removes the working folders that earlier tries left in root ("qxupdate-*",
    // after a quit or a log-off during the download): every one the installer
    // never took over (it holds no installer script) and no running try still
    // writes. Links are left alone. Run at start and after a failed try.
    static void sweepStaleWorkFolders(const std::string& root);

    static std::array<long long, 3> _parse(const std::string& version);
    static bool _isNewer(const std::string& a, const std::string& b);
    static std::string _basename(const std::string& path);
    // The VBScript installer with every placeholder replaced (escaped for the
    // VBScript string and the WMI query it lands in).
    static std::string installerScript(const InstallerPaths& paths);
    // The manifest's update, or none: bad JSON, missing fields, not newer, an
    // address that is not https, or no statement that the key signed for this
    // very version. What it gives, apply accepts up to the download.
    static std::optional<UpdateInfo> parseManifest(const std::string& body, const std::string& currentVersion,
                                                   const std::string& publicKey);
    // The statement of an offer that may be installed, or none with the reason.
    static std::optional<UpdateStatement> verifyOffer(const UpdateInfo& info, const std::string& currentVersion,
                                                      const std::string& publicKey, std::string* why);

private:
    UpdaterDeps d_;
};

// The reason sent with "update_failed" for an error of the update.
std::string _lyDoCapNhat(const std::exception& error);

}  // namespace qx
