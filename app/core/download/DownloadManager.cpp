#include "app/core/download/DownloadManager.h"

#include "base/async/Combinators.h"
#include "app/core/download/FileNames.h"
#include "app/core/download/OriginUrl.h"
#include "app/core/download/VideoFiles.h"
#include "app/core/startup/DiagLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qx {

std::string toString(DlStatus s) {
    switch (s) {
        case DlStatus::downloading: return "DlStatus.downloading";
        case DlStatus::done: return "DlStatus.done";
        case DlStatus::error: return "DlStatus.error";
        case DlStatus::canceled: return "DlStatus.canceled";
    }
    return "DlStatus.error";
}

double DownloadItem::progress() const {
    if (total < 1) return 0;
    return std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
}

void DownloadItem::updateSpeed(std::int64_t nowMs) {
    if (sampleMs == 0) {
        sampleMs = nowMs;
        sampleBytes = received;
        return;
    }
    const std::int64_t elapsed = nowMs - sampleMs;
    if (elapsed < DownloadManager::kSpeedSampleMs) return;
    const double instant = static_cast<double>(received - sampleBytes) * 1000.0 / static_cast<double>(elapsed);
    speed = speed > 0 ? 0.6 * speed + 0.4 * instant : instant;
    sampleMs = nowMs;
    sampleBytes = received;
}

namespace {
DownloadManager::Deps& pendingDeps() {
    static DownloadManager::Deps d;
    return d;
}

void closeQuietly(const std::shared_ptr<QFile>& f) {
    if (f && f->isOpen()) {
        f->flush();
        f->close();
    }
}

void deleteQuietly(const std::optional<std::string>& path) {
    if (path) QFile::remove(QString::fromStdString(*path));
}
}  // namespace

DownloadManager& DownloadManager::instance() {
    static DownloadManager* m = new DownloadManager(pendingDeps());
    return *m;
}

void DownloadManager::setInstanceDeps(Deps deps) { pendingDeps() = std::move(deps); }

DownloadManager::DownloadManager() : DownloadManager(Deps{}) {}

DownloadManager::DownloadManager(Deps d)
    : clock_(d.clock ? *d.clock : Clock::instance()),
      opener_(d.opener),
      channel_(kChannel, d.channels ? *d.channels : ChannelRegistry::instance()),
      folders_(d.folders.withDefaults()),
      confirmOpen_(std::move(d.confirmOpen)),
      mark_(d.mark),
      diag_(std::move(d.diag)),
      client_(clock_) {}

DownloadManager::~DownloadManager() {
    for (auto& [id, timer] : pollTimers_) clock_.cancel(timer);
    for (auto& item : items_)
        if (item->subscription) item->subscription->cancel();
}

int DownloadManager::activeCount() const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [](const ItemPtr& i) { return i->status == DlStatus::downloading; }));
}

std::string DownloadManager::_dir() const { return folders_.downloads; }

std::string DownloadManager::_nameFromUrl(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    if (!u.isValid()) return "download";
    const QString last = u.path().section(QLatin1Char('/'), -1);
    return last.isEmpty() ? std::string("download") : last.toStdString();
}

std::string DownloadManager::_safeName(const std::string& name, std::int64_t nowMs) {
    std::string s = name;
    if (auto p = s.rfind('/'); p != std::string::npos) s = s.substr(p + 1);
    if (auto p = s.rfind('\\'); p != std::string::npos) s = s.substr(p + 1);
    if (auto p = s.find('?'); p != std::string::npos) s = s.substr(0, p);
    s = filenames::clean(s, kNameLimit, true);
    if (s.empty()) s = "download_" + std::to_string(nowMs);
    return s;
}

std::string DownloadManager::choosePath(const std::string& dir, const std::string& name,
                                        const DownloadItem* self) const {
    // A name counts as taken when a file is there, or when another download has
    // settled on it and not created its file yet.
    auto taken = [&](const std::string& fileName) {
        const std::string p = joinPath(dir, fileName);
        if (QFileInfo::exists(QString::fromStdString(p))) return true;
        // A video task's file that is not there yet: its tool would replace ours.
        if (claims_ && claims_->claims(fileName)) return true;
        return std::any_of(items_.begin(), items_.end(), [&](const ItemPtr& i) {
            return i.get() != self && i->status == DlStatus::downloading && i->path && videofiles::samePath(*i->path, p);
        });
    };
    // Each file there, each other download and each video task's name takes one
    // "base (n).ext" at most: a task's files have no " (n)" after its name's dot.
    const QDir folder(QString::fromStdString(dir));
    std::size_t blockers = static_cast<std::size_t>(
        folder.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
    blockers += items_.size() + (claims_ ? claims_->claimedNames().size() : 0);
    auto numbered = [&](int n) { return filenames::numbered(name, n); };
    return joinPath(dir, filenames::firstFree(name, blockers, numbered, taken));
}

bool DownloadManager::claims(const std::string& fileName) const {
    const QString f = QString::fromStdString(fileName);
    return std::any_of(items_.begin(), items_.end(), [&](const ItemPtr& i) {
        return !i->sysId && i->status == DlStatus::downloading && i->path &&
               QString::fromStdString(i->name).compare(f, Qt::CaseInsensitive) == 0;
    });
}

std::vector<std::string> DownloadManager::claimedNames() const {
    std::vector<std::string> out;
    for (const auto& i : items_)
        if (!i->sysId && i->status == DlStatus::downloading && i->path) out.push_back(i->name);
    return out;
}

DownloadManager::ItemPtr DownloadManager::start(std::string url, std::optional<std::string> suggestedName,
                                                std::int64_t contentLength, std::string pageUrl) {
    std::string raw;
    if (suggestedName && !QString::fromStdString(*suggestedName).trimmed().isEmpty())
        raw = *suggestedName;
    else
        raw = _nameFromUrl(url);
    auto item = std::make_shared<DownloadItem>();
    item->url = std::move(url);
    item->pageUrl = std::move(pageUrl);
    item->name = _safeName(raw, clock_.nowMs());
    item->total = contentLength > 0 ? contentLength : 0;
    items_.insert(items_.begin(), item);
    notify();
    spawn(_run(item), "DownloadManager::_run");
    return item;
}

Task<void> DownloadManager::_run(ItemPtr item) {
    auto fail = [this, &item] {
        if (item->status != DlStatus::canceled) item->status = DlStatus::error;
        notify();
    };
    const std::string dir = _dir();
    if (!ensureFolder(dir)) {
        fail();
        co_return;
    }
    const std::string path = choosePath(dir, item->name, item.get());
    item->path = path;
    item->name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();

    auto stream = client_.stream(item->url);
    item->subscription = stream;
    const HttpHead head = co_await stream->head();
    if (item->status == DlStatus::canceled) {
        stream->cancel();
        co_return;
    }
    if (!head.answered || head.status >= 400) {
        stream->cancel();
        item->subscription = nullptr;
        fail();
        co_return;
    }
    if (item->total == 0) item->total = std::max<std::int64_t>(0, head.contentLength);

    auto file = std::make_shared<QFile>(QString::fromStdString(path));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        stream->cancel();
        item->subscription = nullptr;
        fail();
        co_return;
    }
    item->sink = file;
    auto lastNote = std::make_shared<std::int64_t>(-1);
    Clock* clock = &clock_;
    // The sink is built first: a lambda made inside a co_await operand can be
    // destroyed twice by g++ 12.
    std::function<bool(const char*, std::int64_t)> sink = [this, item, file, lastNote, clock](const char* data,
                                                                                             std::int64_t n) {
        if (file->write(data, n) != n) return false;
        item->received += n;
        const std::int64_t now = clock->monotonicMs();
        if (*lastNote < 0 || now - *lastNote > kNotifyMs) {
            *lastNote = now;
            item->updateSpeed(clock->nowMs());
            notify();
        }
        return true;
    };
    auto reading = stream->read(std::move(sink));
    const StreamEnd end = co_await reading;
    closeQuietly(file);
    item->sink = nullptr;
    item->subscription = nullptr;
    if (item->status != DlStatus::canceled) {
        item->status = end.ok ? DlStatus::done : DlStatus::error;
        markSaved(*item);  // a broken body's part stays on disk too
    }
    notify();
}

void DownloadManager::markSaved(const DownloadItem& item) {
    if (!mark_ || !item.path) return;
    const MarkResult r = mark_->markFromInternet(*item.path, zoneUrl(item.pageUrl), zoneUrl(item.url));
    if (!r.done) diag("dl mark: " + r.message);
}

void DownloadManager::diag(const std::string& line) const {
    diagOrHook(diag_, line);
}

void DownloadManager::cancel(const ItemPtr& item) {
    if (!item) return;
    if (item->sysId) {
        const int id = *item->sysId;
        item->status = DlStatus::canceled;
        stopPoll(id);
        spawn(sysRemoveQuietly(channel_, id), "DownloadManager::sysRemove");
        writeSysList();
        notify();
        return;
    }
    item->status = DlStatus::canceled;
    if (auto sub = std::move(item->subscription)) sub->cancel();
    closeQuietly(item->sink);
    item->sink = nullptr;
    deleteQuietly(item->path);
    notify();
}

void DownloadManager::remove(const ItemPtr& item) {
    if (!item) return;
    if (item->sysId) {
        const int id = *item->sysId;
        stopPoll(id);
        spawn(sysRemoveQuietly(channel_, id), "DownloadManager::sysRemove");
        std::erase(items_, item);
        writeSysList();
        notify();
        return;
    }
    if (item->status == DlStatus::downloading) cancel(item);
    deleteQuietly(item->path);
    std::erase(items_, item);
    notify();
}

Task<std::optional<std::string>> DownloadManager::open(ItemPtr item) {
    if (!item || item->status != DlStatus::done) co_return std::optional<std::string>("not_ready");
    if (item->sysId) {
        auto r = co_await openSystem(item);
        co_return r;
    }
    if (!item->path) co_return std::optional<std::string>("not_ready");
    if (filenames::runsOrLoads(item->name)) {
        bool yes = false;
        if (confirmOpen_) {
            try {
                yes = co_await confirmOpen_(item->name);
            } catch (...) {
                yes = false;
            }
        }
        if (!yes) co_return std::optional<std::string>(kDeclined);
    }
    if (!opener_) co_return std::optional<std::string>("no application opens files here");
    try {
        const FileOpenResult r = co_await opener_->open(*item->path);
        if (r.done) co_return std::nullopt;
        co_return std::optional<std::string>(r.message.empty() ? std::string("could not open the file") : r.message);
    } catch (const std::exception& e) {
        co_return std::optional<std::string>(std::string(e.what()));
    } catch (...) {
        co_return std::optional<std::string>("could not open the file");
    }
}

Task<void> DownloadManager::loadFromDisk() {
    co_await loadSystemItems();
    try {
        // What a video task of an earlier run left unfinished is no download; one
        // under way writes its pieces and its output, which are no download yet.
        if (claims_) co_await claims_->earlierRunSwept();
        std::vector<std::string> known;
        for (const auto& i : items_)
            if (i->path) known.push_back(*i->path);
        const QDir dir(QString::fromStdString(_dir()));
        if (!dir.exists()) co_return;
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time);
        bool added = false;
        for (const QFileInfo& f : files) {
            const std::string path = joinPath(_dir(), f.fileName().toStdString());
            if (std::find(known.begin(), known.end(), path) != known.end()) continue;
            if (claims_ && claims_->claims(f.fileName().toStdString())) continue;
            auto item = std::make_shared<DownloadItem>();
            item->name = f.fileName().toStdString();
            item->path = path;
            item->received = item->total = f.size();
            item->status = DlStatus::done;
            items_.push_back(item);
            added = true;
        }
        if (added) notify();
    } catch (...) {
        // A listing that fails leaves the list as it was.
    }
}

std::string DownloadManager::fmtBytes(std::int64_t n) {
    if (n < 1) return "0 MB";
    static const char* const kUnits[] = {"B", "KB", "MB", "GB"};
    double v = static_cast<double>(n);
    int u = 0;
    while (v >= 1024 && u < 3) {
        v /= 1024;
        ++u;
    }
    char buf[64];
    if (v < 100 && u > 0)
        std::snprintf(buf, sizeof buf, "%.1f %s", v, kUnits[u]);
    else
        std::snprintf(buf, sizeof buf, "%.0f %s", v, kUnits[u]);
    return buf;
}

std::string DownloadManager::fmtSpeed(double x) {
    return fmtBytes(static_cast<std::int64_t>(std::llround(x))) + "/s";
}

std::string DownloadManager::fmtEta(std::int64_t s) {
    if (s < 0) return "";
    if (s < 60) return std::to_string(s) + "s";
    if (s >= 3600) return std::to_string(s / 3600) + "h " + std::to_string((s % 3600) / 60) + "m";
    return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
}

}  // namespace qx
