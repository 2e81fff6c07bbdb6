#pragma once
// The file downloads of the in-app browser: a safe, unique name in the user's
// download folder, the body streamed into that file with progress and a smoothed
// speed, cancel, remove and open, and the folder's other files listed beside
// them. Nothing is persisted: a new process rebuilds the list from the folder.
#include "base/async/Clock.h"
#include "base/async/Task.h"
#include "app/core/download/DownloadFolders.h"
#include "app/core/download/FolderClaims.h"
#include "app/core/download/HttpClient.h"
#include "platform/ports/DownloadMark.h"
#include "platform/ports/FileOpener.h"
#include "platform/ports/MethodChannel.h"
#include "platform/ports/Signal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFile;

namespace qx {

enum class DlStatus { downloading, done, error, canceled };
// "DlStatus." and the value's name.
std::string toString(DlStatus s);

struct DownloadItem {
    std::string url;   // empty for a file found in the folder
    std::string pageUrl;  // the page that started it (recorded in the file's mark of origin)
    std::string name;  // the file name shown; the final unique name once settled
    std::optional<std::string> path;
    std::int64_t received = 0;
    std::int64_t total = 0;  // 0: unknown
    DlStatus status = DlStatus::downloading;
    std::shared_ptr<HttpStream> subscription;
    std::shared_ptr<QFile> sink;
    std::optional<int> sysId;  // only for a system download
    double speed = 0;          // smoothed bytes per second
    std::int64_t sampleBytes = 0;
    std::int64_t sampleMs = 0;  // 0: no sample yet

    // 0 when the total is below 1, else received / total clamped to 0..1.
    double progress() const;
    // One speed sample at nowMs: at least 400 ms after the last, smoothed 0.6 old / 0.4 new.
    void updateSpeed(std::int64_t nowMs);
};

class DownloadManager final : public FolderClaims {
public:
    using ItemPtr = std::shared_ptr<DownloadItem>;

    struct Deps {
        Clock* clock = nullptr;             // default: Clock::instance()
        FileOpener* opener = nullptr;       // none: open answers that nothing opens files
        ChannelRegistry* channels = nullptr;  // default: ChannelRegistry::instance()
        DownloadFolders folders;            // empty fields: the platform's folders
        // Asked before a downloaded program or script is opened (the file name);
        // none: such a file is not opened.
        std::function<Task<bool>(std::string name)> confirmOpen;
        // Marks every saved file as coming from the internet; none: no mark.
        DownloadMark* mark = nullptr;
        // Diagnostic lines; default: diagLogHook at the moment of writing.
        std::function<void(const std::string&)> diag;
    };

    static constexpr const char* kChannel = "quorvex/apps";
    // open's answer when the person said no to opening a program: not a failure.
    static constexpr const char* kDeclined = "declined";
    static constexpr const char* kSysListFile = "sys_downloads.json";
    static constexpr std::int64_t kNotifyMs = 150;
    static constexpr std::int64_t kSpeedSampleMs = 400;
    static constexpr std::int64_t kSysPollMs = 700;
    static constexpr int kNameLimit = 120;  // UTF-16 units, before a " (n)"

    // The process-wide instance, made on first use with the deps given to
    // setInstanceDeps before (else the defaults); never freed.
    static DownloadManager& instance();
    static void setInstanceDeps(Deps deps);

    DownloadManager();
    explicit DownloadManager(Deps deps);
    ~DownloadManager() override;
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Newest first, then the files found in the folder.
    const std::vector<ItemPtr>& items() const { return items_; }
    // Heard after every change.
    Signal<>& changed() { return changed_; }

    // Adds an item and starts its download without waiting for it; its name is
    // the one the file gets (settled before this returns, unless the folder is
    // missing). pageUrl: the page that asked for it.
    ItemPtr start(std::string url, std::optional<std::string> suggestedName = std::nullopt,
                  std::int64_t contentLength = 0, std::string pageUrl = {});
    void cancel(const ItemPtr& item);
    void remove(const ItemPtr& item);
    // Null when the file was handed to the system, else why not ("not_ready" for
    // an item that is not done, "declined" when the person said no).
    Task<std::optional<std::string>> open(ItemPtr item);
    // Lists the folder's files that no item knows yet (each time the page opens),
    // once the start's sweep of an earlier run is done, but for those another
    // writer of the folder still claims.
    Task<void> loadFromDisk();
    // The video downloader, which writes into the same folder; none: no claims.
    void setClaims(FolderClaims* claims) { claims_ = claims; }
    // What the video downloader is told: the downloads under way have settled
    // their files' names, and their files come when their servers answer.
    Task<void> earlierRunSwept() override { co_return; }
    bool claims(const std::string& fileName) const override;
    std::vector<std::string> claimedNames() const override;
    int activeCount() const;

    static std::string fmtBytes(std::int64_t bytes);
    static std::string fmtSpeed(double bytesPerSecond);
    static std::string fmtEta(std::int64_t seconds);

    static std::string _nameFromUrl(const std::string& url);
    static std::string _safeName(const std::string& name, std::int64_t nowMs);
    std::string _dir() const;

private:
    Task<void> _run(ItemPtr item);
    // The folder joined with name, or with "base (n).ext" (filenames::firstFree):
    // no file there, no other download and no video task's name takes it.
    std::string choosePath(const std::string& dir, const std::string& name, const DownloadItem* self) const;
    void notify() { changed_.notify(); }
    void markSaved(const DownloadItem& item);
    void diag(const std::string& line) const;

    // System downloads over the channel (no native side answers it here).
    Task<void> loadSystemItems();
    void _pollSys(ItemPtr item);
    static Task<void> pollTick(DownloadManager* self, ItemPtr item, int sysId);
    void stopPoll(int sysId);
    void writeSysList() const;
    std::string sysListPath() const;
    Task<std::optional<std::string>> openSystem(ItemPtr item);
    static Task<void> sysRemoveQuietly(MethodChannel channel, int sysId);

    Clock& clock_;
    FileOpener* opener_;
    MethodChannel channel_;
    DownloadFolders folders_;
    std::function<Task<bool>(std::string)> confirmOpen_;
    DownloadMark* mark_;
    std::function<void(const std::string&)> diag_;
    HttpClient client_;
    FolderClaims* claims_ = nullptr;
    std::vector<ItemPtr> items_;
    std::map<int, TimerId> pollTimers_;
    Signal<> changed_;
};

}  // namespace qx
