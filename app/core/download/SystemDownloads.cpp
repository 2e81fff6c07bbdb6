// Downloads run by a platform download service, reached over the channel
// "quorvex/apps" (sysStatus, sysRemove, sysOpen with {"id": n}; answers are JSON
// maps). No native side answers it on Windows, so every call fails and no item
// ever comes from here; the list file is written only by this code.
#include "base/async/Combinators.h"
#include "app/core/download/DownloadManager.h"

#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <optional>

namespace qx {

namespace {

using Json = nlohmann::json;

std::any idArgs(int id) { return std::any(Json{{"id", id}}); }

// The answer as a JSON map; nullopt when the call failed or answered otherwise.
Task<std::optional<Json>> sysStatus(MethodChannel channel, int id) {
    try {
        const std::any a = co_await channel.invoke("sysStatus", idArgs(id));
        if (const Json* j = std::any_cast<Json>(&a); j && j->is_object()) co_return std::optional<Json>(*j);
    } catch (...) {
    }
    co_return std::nullopt;
}

std::string textOf(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t numberOf(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

}  // namespace

std::string DownloadManager::sysListPath() const { return joinPath(folders_.appSupport, kSysListFile); }

void DownloadManager::writeSysList() const {
    Json list = Json::array();
    for (const auto& i : items_)
        if (i->sysId) list.push_back(Json{{"id", *i->sysId}, {"name", i->name}});
    if (!ensureFolder(folders_.appSupport)) return;
    QSaveFile f(QString::fromStdString(sysListPath()));
    if (!f.open(QIODevice::WriteOnly)) return;
    const std::string text = list.dump();
    f.write(text.data(), static_cast<qint64>(text.size()));
    f.commit();
}

Task<void> DownloadManager::loadSystemItems() {
    QFile f(QString::fromStdString(sysListPath()));
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) co_return;
    const QByteArray raw = f.readAll();
    f.close();
    const Json list = Json::parse(raw.constData(), raw.constData() + raw.size(), nullptr, false);
    if (!list.is_array()) co_return;
    bool added = false;
    for (const Json& entry : list) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer()) continue;
        const int id = entry["id"].get<int>();
        const bool known =
            std::any_of(items_.begin(), items_.end(), [id](const ItemPtr& i) { return i->sysId && *i->sysId == id; });
        if (known) continue;
        const std::optional<Json> st = co_await sysStatus(channel_, id);
        if (!st || textOf(*st, "status") == "gone") continue;
        auto item = std::make_shared<DownloadItem>();
        item->sysId = id;
        const std::string name = textOf(entry, "name");
        item->name = name.empty() ? std::string("download.apk") : name;
        item->received = numberOf(*st, "bytes");
        item->total = numberOf(*st, "total");
        if (st->contains("uri") && (*st)["uri"].is_string()) item->path = (*st)["uri"].get<std::string>();
        const std::string status = textOf(*st, "status");
        item->status = status == "done" ? DlStatus::done : status == "error" ? DlStatus::error : DlStatus::downloading;
        items_.push_back(item);
        if (item->status == DlStatus::downloading) _pollSys(item);
        added = true;
    }
    if (added) {
        notify();
        writeSysList();
    }
}

void DownloadManager::_pollSys(ItemPtr item) {
    const int id = *item->sysId;
    stopPoll(id);
    pollTimers_[id] = clock_.periodic(kSysPollMs, [this, item, id] { spawn(pollTick(this, item, id), "sys poll"); });
}

void DownloadManager::stopPoll(int sysId) {
    auto it = pollTimers_.find(sysId);
    if (it == pollTimers_.end()) return;
    clock_.cancel(it->second);
    pollTimers_.erase(it);
}

Task<void> DownloadManager::pollTick(DownloadManager* self, ItemPtr item, int sysId) {
    const std::optional<Json> st = co_await sysStatus(self->channel_, sysId);
    if (!st || !self->pollTimers_.count(sysId)) co_return;
    const std::string status = textOf(*st, "status");
    if (status == "gone") {
        self->stopPoll(sysId);
        co_return;
    }
    if (const auto bytes = numberOf(*st, "bytes"); bytes > 0) {
        item->received = bytes;
        item->updateSpeed(self->clock_.nowMs());
    }
    if (const auto total = numberOf(*st, "total"); total > 0) item->total = total;
    if (st->contains("uri") && (*st)["uri"].is_string()) item->path = (*st)["uri"].get<std::string>();
    if (status == "done" || status == "error") {
        item->status = status == "done" ? DlStatus::done : DlStatus::error;
        self->stopPoll(sysId);
        self->writeSysList();
    }
    self->notify();
}

Task<void> DownloadManager::sysRemoveQuietly(MethodChannel channel, int sysId) {
    try {
        co_await channel.invoke("sysRemove", idArgs(sysId));
    } catch (...) {
    }
}

Task<std::optional<std::string>> DownloadManager::openSystem(ItemPtr item) {
    try {
        const std::any a = co_await channel_.invoke("sysOpen", idArgs(*item->sysId));
        if (const std::string* s = std::any_cast<std::string>(&a)) co_return std::optional<std::string>(*s);
        co_return std::nullopt;
    } catch (const std::exception& e) {
        co_return std::optional<std::string>(std::string(e.what()));
    } catch (...) {
        co_return std::optional<std::string>("sysOpen failed");
    }
}

}  // namespace qx
