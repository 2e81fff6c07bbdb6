// The video downloader's own stream fetchers, for when yt-dlp cannot take a
// video: an HLS playlist with its segments and init section, a playlist found
// beside a segment URL, or a run of numbered segments addressed with the
// segment's own access query. Segments stream straight into a work folder (a
// fixed memory budget however large they are), every request counts against
// the task's budget (the page's copies too, their share set aside before the
// page is asked), and the files are remuxed into the output MP4 by ffmpeg,
// through a local playlist or by concatenation, always with their container
// named. Joining files and decoding a page's copy run off the UI thread.
#include "app/core/download/CookieRules.h"
#include "app/core/download/HlsPlaylist.h"
#include "app/core/download/HttpClient.h"
#include "app/core/download/MediaFormat.h"
#include "app/core/download/OffLoop.h"
#include "app/core/download/VideoTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace qx {

namespace {

constexpr std::int64_t kRequestMs = 30'000;
constexpr std::int64_t kDeriveMs = 15'000;
constexpr std::int64_t kTextCap = 16 << 20;     // a playlist
constexpr std::int64_t kSegmentCap = 256 << 20;  // one segment or init section
constexpr int kBatch = 16;
constexpr int kRetryGroup = 8;
constexpr int kRetryPasses = 2;
constexpr int kLastFirstNumber = 5000;
constexpr std::size_t kMaxSegments = 30'000;

using Req = VideoDownloader::Request;

bool writeBytes(const std::string& path, const QByteArray& bytes) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file fetched under a temporary name takes its own: only a whole one counts.
bool settle(const std::string& part, const std::string& path) {
    QFile::remove(QString::fromStdString(path));
    return QFile::rename(QString::fromStdString(part), QString::fromStdString(path));
}

std::string partOf(const std::string& path) { return path + ".part"; }

bool freshFolder(const std::string& path) {
    QDir(QString::fromStdString(path)).removeRecursively();
    return QDir().mkpath(QString::fromStdString(path));
}

void dropFolder(const std::string& path) { removeFolderOffLoop(path); }

bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// The page's answer for url, of at most maxBytes.
Task<std::optional<std::string>> askPage(PageFetch fetch, std::string url, std::int64_t maxBytes) {
    if (!fetch) co_return std::nullopt;
    try {
        auto r = co_await fetch(url, maxBytes);
        co_return std::move(r);
    } catch (...) {
        co_return std::nullopt;
    }
}

HttpHeaders plainHeaders(const std::string& referer, const std::string& userAgent) {
    HttpHeaders h;
    if (cookies::usableHeaderValue(referer)) h.push_back({"Referer", referer});
    if (cookies::usableHeaderValue(userAgent)) h.push_back({"User-Agent", userAgent});
    return h;
}

// One run of the playlist fetcher.
struct PlaylistRun {
    PlaylistRun(Clock& c, FetchBudget& b) : clock(c), budget(b), client(c) {}
    Clock& clock;
    FetchBudget& budget;  // the task's; the task outlives the run
    VideoDownloader::RequestPtr req;
    std::vector<cookies::Row> rows;
    HttpClient client;
    std::string segQuery;
    bool pageMode = false;

    // One header map per referer value: the page, none, the URL's origin.
    std::vector<HttpHeaders> variants(const QUrl& u) const {
        std::string origin;
        if (u.isValid() && !u.host().isEmpty())
            origin = u.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                         .toString()
                         .toStdString() +
                     "/";
        const std::string cookie =
            cookies::headerForHost(rows, u.host().toLower().toStdString(), req->cookieHeader, cookies::hostOfUrl(req->pageUrl));
        std::vector<std::string> referers;
        if (cookies::usableHeaderValue(req->referer)) referers.push_back(req->referer);
        referers.push_back("");
        if (!origin.empty()) referers.push_back(origin);
        std::vector<HttpHeaders> out;
        for (const auto& r : referers) {
            HttpHeaders h;
            if (cookies::usableHeaderValue(req->userAgent)) h.push_back({"User-Agent", req->userAgent});
            if (cookies::usableHeaderValue(cookie)) h.push_back({"Cookie", cookie});
            if (!r.empty()) h.push_back({"Referer", r});
            out.push_back(std::move(h));
        }
        return out;
    }
};
using RunPtr = std::shared_ptr<PlaylistRun>;

// url keeps its encoding all the way: it is never read back from its display text.
Task<std::string> getText(RunPtr run, QUrl url) {
    if (!isWebUrl(url)) co_return std::string();
    FetchBudget& budget = run->budget;
    for (const HttpHeaders& h : run->variants(url)) {
        if (!budget.take(run->clock.monotonicMs())) co_return std::string();
        const std::int64_t allowed = budget.reserve(kTextCap);
        if (allowed == 0) co_return std::string();
        const HttpResult r = co_await run->client.get(url, h, budget.timeFor(kRequestMs, run->clock.monotonicMs()), allowed);
        budget.settle(allowed, r.body.size());
        if (r.answered && r.status == 200 && !r.body.isEmpty()) co_return r.body.toStdString();
    }
    if (!budget.take(run->clock.monotonicMs())) co_return std::string();
    const std::int64_t allowed = budget.reserve(kTextCap);
    if (allowed == 0) co_return std::string();
    auto t = co_await askPage(run->req->wvText, url.toString(QUrl::FullyEncoded).toStdString(), allowed);
    budget.settle(allowed, t ? static_cast<std::int64_t>(t->size()) : 0);
    if (t && t->size() > 10 && static_cast<std::int64_t>(t->size()) <= allowed) {
        run->pageMode = true;
        co_return *t;
    }
    co_return std::string();
}

// The bytes a base64 text stands for (its padding is none of them).
std::int64_t decodedSize(const std::string& text) {
    std::int64_t pad = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && pad < 2; ++it) ++pad;
    return static_cast<std::int64_t>(text.size()) / 4 * 3 - pad;
}

// The page's copy of url, decoded into the file at path (off the UI thread: it
// may be hundreds of MiB). Like a request, it may bring at most allowance bytes:
// that much is set aside before the page is asked, the page is told so (a larger
// body it refuses before reading), and a larger answer is not taken.
Task<bool> pageBytesTo(RunPtr run, std::string url, std::string path, std::int64_t allowance) {
    FetchBudget& budget = run->budget;
    if (!budget.take(run->clock.monotonicMs())) co_return false;
    const std::int64_t allowed = budget.reserve(allowance);
    if (allowed == 0) co_return false;
    auto b = co_await askPage(run->req->wvB64, url, allowed);
    const std::int64_t size = b ? decodedSize(*b) : 0;
    budget.settle(allowed, size);
    if (!b || b->size() <= 20 || size > allowed) co_return false;
    auto text = std::make_shared<std::string>(std::move(*b));
    b.reset();
    std::function<bool()> work = [text, path] {
        // Read in place: the text is hundreds of MiB, and a copy would double them.
        const QByteArray view = QByteArray::fromRawData(text->data(), static_cast<qsizetype>(text->size()));
        auto decoded = QByteArray::fromBase64Encoding(view, QByteArray::AbortOnBase64DecodingErrors);
        text->clear();
        text->shrink_to_fit();
        return decoded && writeBytes(partOf(path), *decoded) && settle(partOf(path), path);
    };
    const bool ok = co_await offLoop(std::move(work));
    co_return ok;
}

// The reference, resolved against base, into the file at path; false when
// nothing could be fetched. allowance: what one try may fetch (its part of the
// budget among the requests started with it).
Task<bool> fetchTo(RunPtr run, QUrl base, std::string ref, std::string path, std::int64_t allowance) {
    QUrl url = base.resolved(QUrl(QString::fromStdString(ref)));
    if (!run->segQuery.empty() && !url.hasQuery()) url.setQuery(QString::fromStdString(run->segQuery.substr(1)));
    if (!isWebUrl(url)) co_return false;  // file:, data: and the like are never read
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (run->pageMode) {
        const bool fromPage = co_await pageBytesTo(run, text, path, allowance);
        if (fromPage) co_return true;
    }
    const auto vs = run->variants(url);
    FetchBudget& budget = run->budget;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!budget.take(run->clock.monotonicMs())) co_return false;
        const std::int64_t allowed = budget.reserve(allowance);
        if (allowed == 0) co_return false;
        const HttpFileResult r =
            co_await run->client.getToFile(url, vs[i % vs.size()], budget.timeFor(kRequestMs, run->clock.monotonicMs()),
                                           allowed, partOf(path));
        budget.settle(allowed, r.received);
        if (r.answered && r.status == 200 && r.bytes > 0) co_return settle(partOf(path), path);
        QFile::remove(QString::fromStdString(partOf(path)));
        if (budget.spent(run->clock.monotonicMs())) co_return false;
    }
    const bool ok = co_await pageBytesTo(run, text, path, allowance);
    co_return ok;
}

std::string segPath(const std::string& dir, std::size_t index) {
    return joinPath(dir, std::to_string(index) + ".seg");
}

Task<bool> fetchAndStore(RunPtr run, QUrl base, std::string dir, std::size_t index, std::string ref,
                         std::int64_t allowance) {
    const bool ok = co_await fetchTo(run, std::move(base), ref, segPath(dir, index), allowance);
    co_return ok;
}

// One numbered segment into file: up to two tries; a 404 ends at once.
Task<std::int64_t> fetchSeg(HttpClient* client, Clock* clock, FetchBudget* budget, HttpHeaders headers,
                            std::string url, std::string file, std::int64_t allowance) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!budget->take(clock->monotonicMs())) co_return 0;
        const std::int64_t allowed = budget->reserve(allowance);
        if (allowed == 0) co_return 0;
        const HttpFileResult r = co_await client->getToFile(url, headers, budget->timeFor(kRequestMs, clock->monotonicMs()),
                                                            allowed, partOf(file));
        budget->settle(allowed, r.received);
        if (r.answered && r.status == 200 && r.bytes >= 200) co_return settle(partOf(file), file) ? r.bytes : 0;
        QFile::remove(QString::fromStdString(partOf(file)));
        if (r.answered && r.status == 404) co_return 0;
    }
    co_return 0;
}

std::string fileNameOf(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName().toStdString(); }

// Appends the files in order to out, in slices; stops (false) once halted is set.
bool concatenate(const std::string& out, const std::vector<std::string>& files, const std::atomic<bool>& halted) {
    QFile o(QString::fromStdString(out));
    if (!o.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    for (const auto& p : files) {
        QFile in(QString::fromStdString(p));
        if (!in.open(QIODevice::ReadOnly)) continue;
        while (!in.atEnd()) {
            if (halted) return false;
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty() || o.write(chunk) != chunk.size()) return false;
        }
    }
    return true;
}

// The same on a worker thread: the segments of a long video are gigabytes.
Task<bool> concatenateOffLoop(std::string out, std::vector<std::string> files, std::shared_ptr<std::atomic<bool>> halted) {
    std::function<bool()> work = [out, files = std::move(files), halted] { return concatenate(out, files, *halted); };
    const bool ok = co_await offLoop(std::move(work));
    co_return ok;
}

}  // namespace

namespace {

// One media playlist of a run: the video's, or its separate audio's.
struct MediaList {
    QUrl base;  // what its references resolve against
    hls::Media media;
    std::string dir;  // its files in the work folder
    bool init = false;
    std::size_t fetched = 0;  // in the first pass
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < media.segments.size(); ++i)
            if (exists(segPath(dir, i))) out.push_back(segPath(dir, i));
        return out;
    }
    std::optional<std::string> initFile() const {
        if (!init) return std::nullopt;
        return joinPath(dir, "init.mp4");
    }
};

}  // namespace

Task<bool> VideoDownloader::_playlistHls(TaskPtr task, std::string ffmpeg, std::string playlistUrl,
                                         std::string outPath, std::string segQuery, RequestPtr req) {
    FetchBudget& budget = budgetOf(task);
    auto run = std::make_shared<PlaylistRun>(clock_, budget);
    run->req = req;
    run->segQuery = segQuery;
    // Ends the run's fetching; false when the task's budget is spent (said once).
    auto stillWithin = [this, &budget] {
        if (!budget.spent(clock_.monotonicMs())) return true;
        if (budget.firstReport(clock_.monotonicMs())) _d("budget spent: " + budget.why(clock_.monotonicMs()));
        return false;
    };
    auto fail = [&run] {
        run->client.close();
        return false;
    };
    try {
        run->rows = cookies::readFile(req->cookieFile);
        const QUrl listUrl(QString::fromStdString(playlistUrl), QUrl::StrictMode);
        std::string text = co_await getText(run, listUrl);
        _d("pl fetch len=" + std::to_string(text.size()));
        if (text.empty()) {
            stillWithin();
            co_return fail();
        }
        std::vector<MediaList> lists(1);
        lists[0].base = listUrl;
        std::optional<QUrl> audioUrl;
        if (hls::isMaster(text)) {
            if (const auto v = hls::chooseVariant(text)) {
                const QUrl variantUrl = listUrl.resolved(QUrl(QString::fromStdString(v->uri)));
                _d("pl master→variant bw=" + std::to_string(v->bandwidth));
                // The variant's own audio group: its sound is a playlist of its own.
                if (const auto a = hls::audioRendition(text, v->audioGroup)) {
                    audioUrl = listUrl.resolved(QUrl(QString::fromStdString(*a)));
                    _d("pl audio group=" + v->audioGroup);
                }
                text = co_await getText(run, variantUrl);
                lists[0].base = variantUrl;
                if (text.empty()) {
                    stillWithin();
                    co_return fail();
                }
            }
        }
        lists[0].media = hls::parseMedia(text, kMaxSegments);
        text.clear();
        if (audioUrl) {
            const std::string audioText = co_await getText(run, *audioUrl);
            if (audioText.empty()) {
                // Without it the file would have no sound: not a result.
                _d("pl audio playlist not fetched");
                stillWithin();
                co_return fail();
            }
            MediaList audio;
            audio.base = *audioUrl;
            audio.media = hls::parseMedia(audioText, kMaxSegments);
            lists.push_back(std::move(audio));
        }
        std::size_t all = 0;
        for (const MediaList& l : lists) {
            if (l.media.encrypted) {
                // Encrypted segments would remux into a file that does not play.
                _d("pl encrypted (EXT-X-KEY): not fetched");
                co_return fail();
            }
            if (l.media.truncated) {
                _d("pl more than " + std::to_string(kMaxSegments) + " segments: not fetched");
                co_return fail();
            }
            all += l.media.segments.size();
        }
        _d("pl segs=" + std::to_string(lists[0].media.segments.size()) +
           " init=" + (lists[0].media.initUri ? "true" : "false") +
           (lists.size() > 1 ? " audio=" + std::to_string(lists[1].media.segments.size()) : std::string()));
        bool empty = false;
        for (const MediaList& l : lists) empty = empty || l.media.segments.empty();
        if (empty || task->cancelled) co_return fail();
        const std::string workDir = joinPath(folders_.appSupport, "vpl_" + std::to_string(task->id));
        lists[0].dir = workDir;
        if (lists.size() > 1) lists[1].dir = joinPath(workDir, "audio");
        if (!freshFolder(workDir) || (lists.size() > 1 && !freshFolder(lists[1].dir))) co_return fail();

        std::size_t fetched = 0;
        for (MediaList& l : lists) {
            const std::vector<std::string>& segs = l.media.segments;
            if (l.media.initUri)
                l.init = co_await fetchTo(run, l.base, *l.media.initUri, joinPath(l.dir, "init.mp4"), kSegmentCap);
            for (std::size_t b = 0; b < segs.size() && stillWithin(); b += kBatch) {
                std::vector<Task<bool>> batch;
                const std::size_t n = std::min(segs.size(), b + kBatch) - b;
                const std::int64_t each = budget.share(kSegmentCap, static_cast<int>(n));
                for (std::size_t i = b; i < b + n; ++i) batch.push_back(fetchAndStore(run, l.base, l.dir, i, segs[i], each));
                const std::vector<bool> got = co_await whenAll(std::move(batch));
                const auto now = static_cast<std::size_t>(std::count(got.begin(), got.end(), true));
                l.fetched += now;
                fetched += now;
                if (task->cancelled) co_return fail();
                task->progress = static_cast<double>(fetched) / static_cast<double>(all);
                task->statusText = "Đã tải " + std::to_string(fetched) + "/" + std::to_string(all) + " đoạn…";
                notify();
            }
        }
        _d("pl downloaded " + std::to_string(fetched) + "/" + std::to_string(all) +
           " miss=" + std::to_string(all - fetched) + " (lượt 1)");
        for (int pass = 0; pass < kRetryPasses && stillWithin(); ++pass) {
            std::vector<std::pair<MediaList*, std::size_t>> missing;
            for (MediaList& l : lists)
                for (std::size_t i = 0; i < l.media.segments.size(); ++i)
                    if (!exists(segPath(l.dir, i))) missing.emplace_back(&l, i);
            if (missing.empty()) break;
            _d("pl retry round=" + std::to_string(pass) + " missing=" + std::to_string(missing.size()));
            for (std::size_t g = 0; g < missing.size() && stillWithin(); g += kRetryGroup) {
                std::vector<Task<bool>> group;
                const std::size_t n = std::min(missing.size(), g + kRetryGroup) - g;
                const std::int64_t each = budget.share(kSegmentCap, static_cast<int>(n));
                for (std::size_t k = g; k < g + n; ++k) {
                    const MediaList& l = *missing[k].first;
                    group.push_back(
                        fetchAndStore(run, l.base, l.dir, missing[k].second, l.media.segments[missing[k].second], each));
                }
                co_await whenAll(std::move(group));
                if (task->cancelled) co_return fail();
            }
        }
        std::size_t present = 0;
        for (const MediaList& l : lists) present += l.files().size();
        _d("pl final " + std::to_string(present) + "/" + std::to_string(all));
        run->client.close();
        // A spent budget is a failed step: what it fetched is not the whole video,
        // and it is not kept.
        if (!stillWithin()) {
            dropFolder(workDir);
            co_return false;
        }
        bool eachFetched = true;
        for (const MediaList& l : lists) eachFetched = eachFetched && l.fetched > 0;
        if (!eachFetched || task->cancelled) co_return false;
        bool ok = false;
        if (lists.size() == 1) {
            ok = co_await _remuxSegments(task, ffmpeg, workDir, lists[0].initFile(), lists[0].files(), outPath);
        } else {
            // Each track into an MP4 of its own, then both into the output.
            const std::string video = joinPath(workDir, "video.mp4");
            const std::string sound = joinPath(lists[1].dir, "audio.mp4");
            ok = co_await remux(task, ffmpeg, workDir, lists[0].initFile(), lists[0].files(), video, false);
            if (ok) ok = co_await remux(task, ffmpeg, lists[1].dir, lists[1].initFile(), lists[1].files(), sound, false);
            if (ok) ok = co_await ffmpegRun(task, ffmpeg, muxArgs(video, sound, outPath), outPath, true);
        }
        dropFolder(workDir);
        co_return ok;
    } catch (const std::exception& e) {
        _d(std::string("pl EXC ") + e.what());
    }
    co_return false;
}

Task<std::string> VideoDownloader::_deriveHlsFromSeg(std::string segUrl, std::string referer, std::string userAgent) {
    const auto q = segUrl.find('?');
    const std::string query = q == std::string::npos ? "" : segUrl.substr(q);
    const std::string rest = segUrl.substr(0, q);
    const auto slash = rest.rfind('/');
    if (slash == std::string::npos) co_return std::string();
    const std::string folder = rest.substr(0, slash + 1);
    std::string parent = folder;
    if (folder.size() > 1) {
        const auto up = folder.rfind('/', folder.size() - 2);
        if (up != std::string::npos) parent = folder.substr(0, up + 1);
    }
    std::vector<std::string> dirs = {folder};
    // The parent stays on the segment's host ("https://" alone is no folder).
    if (parent != folder && isWebUrl(parent) && cookies::hostOfUrl(parent) == cookies::hostOfUrl(folder)) dirs.push_back(parent);
    HttpClient client(clock_);
    const HttpHeaders headers = plainHeaders(referer, userAgent);
    for (const auto& dir : dirs) {
        static const char* const kNames[] = {"index.m3u8", "master.m3u8", "playlist.m3u8", "media.m3u8", "video.m3u8"};
        for (const char* name : kNames) {
            const std::string url = dir + name + query;
            if (!isWebUrl(url)) continue;
            const HttpResult r = co_await client.get(url, headers, kDeriveMs, kTextCap);
            if (r.answered && r.status == 200 && r.body.contains("#EXTM3U")) {
                _d("deriveHls hit=" + url);
                co_return url;
            }
        }
    }
    co_return std::string();
}

Task<bool> VideoDownloader::_tokenHls(TaskPtr task, std::string ffmpeg, std::string segUrl, std::string outPath,
                                      std::string referer, std::string userAgent) {
    try {
        const auto q = segUrl.find('?');
        const std::string query = q == std::string::npos ? "" : segUrl.substr(q);
        const std::string rest = segUrl.substr(0, q);
        const auto slash = rest.rfind('/');
        if (slash == std::string::npos || !isWebUrl(segUrl)) co_return false;
        const std::string folder = rest.substr(0, slash + 1);
        const QString file = QString::fromStdString(rest.substr(slash + 1));
        static const QRegularExpression numbered(QStringLiteral(R"(^(.*?)(\d+)(\D*\.\w+)$)"));
        const auto m = numbered.match(file);
        if (!m.hasMatch()) co_return false;
        const std::string prefix = m.captured(1).toStdString();
        const std::string suffix = m.captured(3).toStdString();

        const std::string work = joinPath(folders_.appSupport, "vseg_" + std::to_string(task->id));
        if (!freshFolder(work)) co_return false;
        const HttpHeaders headers = plainHeaders(referer, userAgent);
        HttpClient client(clock_);
        FetchBudget& budget = budgetOf(task);

        static const QRegularExpression version(QStringLiteral(R"(-(v\d+-a\d+)\.)"));
        const auto vm = version.match(file);
        const std::string tag = vm.hasMatch() ? vm.captured(1).toStdString() : std::string();
        std::optional<std::string> initFile;
        const std::vector<std::string> initNames = {"init-" + tag + ".mp4", "init.mp4"};
        for (const std::string& cand : initNames) {
            if (cand.find("-.") != std::string::npos) continue;
            if (!budget.take(clock_.monotonicMs())) break;
            const std::int64_t allowed = budget.reserve(kSegmentCap);
            if (allowed == 0) break;
            const std::string p = joinPath(work, "init.mp4");
            const HttpFileResult r =
                co_await client.getToFile(folder + cand + query, headers, budget.timeFor(kRequestMs, clock_.monotonicMs()),
                                          allowed, partOf(p));
            budget.settle(allowed, r.received);
            if (r.answered && r.status == 200 && r.bytes > 100) {
                if (settle(partOf(p), p)) initFile = p;
                break;
            }
            QFile::remove(QString::fromStdString(partOf(p)));
        }

        int counted = 0;
        int last = 0;
        bool ended = false;
        for (int first = 1; first <= kLastFirstNumber && !ended; first += kBatch) {
            std::vector<Task<std::int64_t>> batch;
            const std::int64_t each = budget.share(kSegmentCap, kBatch);
            for (int n = first; n < first + kBatch; ++n)
                batch.push_back(fetchSeg(&client, &clock_, &budget, headers,
                                         folder + prefix + std::to_string(n) + suffix + query,
                                         joinPath(work, std::to_string(n) + ".seg"), each));
            const std::vector<std::int64_t> got = co_await whenAll(std::move(batch));
            for (std::size_t k = 0; k < got.size(); ++k) {
                if (got[k] == 0) {
                    ended = true;
                    break;
                }
                ++counted;
                last = first + static_cast<int>(k);
            }
            if (task->cancelled) {
                client.close();
                co_return false;
            }
            task->statusText = "Đã tải " + std::to_string(counted) + " đoạn…";
            notify();
        }
        _d(std::string("tok init=") + (initFile ? "true" : "false") + " segs=" + std::to_string(counted) +
           " total=" + std::to_string(last));
        client.close();
        if (budget.spent(clock_.monotonicMs())) {
            // Where the numbers ran out is unknown: what was fetched is not the whole video.
            if (budget.firstReport(clock_.monotonicMs())) _d("budget spent: " + budget.why(clock_.monotonicMs()));
            dropFolder(work);
            co_return false;
        }
        if (counted == 0) co_return false;
        std::vector<std::string> files;
        for (int n = 1; n <= last; ++n) {
            const std::string p = joinPath(work, std::to_string(n) + ".seg");
            if (exists(p)) files.push_back(p);
        }
        const bool ok = co_await _remuxSegments(task, ffmpeg, work, initFile, files, outPath);
        dropFolder(work);
        co_return ok;
    } catch (const std::exception& e) {
        _d(std::string("tok EXC ") + e.what());
    }
    co_return false;
}

Task<bool> VideoDownloader::_remuxSegments(TaskPtr task, std::string ffmpeg, std::string workDir,
                                           std::optional<std::string> initFile, std::vector<std::string> segFiles,
                                           std::string outPath) {
    return remux(std::move(task), std::move(ffmpeg), std::move(workDir), std::move(initFile), std::move(segFiles),
                 std::move(outPath), true);
}

Task<bool> VideoDownloader::remux(TaskPtr task, std::string ffmpeg, std::string workDir,
                                  std::optional<std::string> initFile, std::vector<std::string> segFiles,
                                  std::string outPath, bool finish) {
    if (segFiles.empty() || task->cancelled) co_return false;
    // The local playlist form reads every listed file as a fragment of the init's
    // MP4: it is taken only when every one of them is one.
    bool allMp4 = initFile && containerOfFile(*initFile) == Container::mp4;
    for (std::size_t i = 0; allMp4 && i < segFiles.size(); ++i) allMp4 = containerOfFile(segFiles[i]) == Container::mp4;
    if (initFile && !allMp4) _d("remux: not every part is MP4, playlist form skipped");
    if (allMp4) {
        std::vector<std::string> names;
        for (auto& path : segFiles) {
            if (!QString::fromStdString(path).endsWith(QLatin1String(".m4s"), Qt::CaseInsensitive)) {
                const std::string renamed = path + ".m4s";
                if (QFile::rename(QString::fromStdString(path), QString::fromStdString(renamed))) path = renamed;
            }
            names.push_back(fileNameOf(path));
        }
        const std::string playlist = joinPath(workDir, "dl.m3u8");
        if (writeBytes(playlist, QByteArray::fromStdString(hls::localPlaylist(fileNameOf(*initFile), names)))) {
            const bool ok = co_await ffmpegRun(task, ffmpeg, remuxPlaylistArgs(playlist, outPath), outPath, finish);
            if (ok) co_return true;
        }
        if (task->cancelled) co_return false;
    }
    std::vector<std::string> parts;
    if (initFile) parts.push_back(*initFile);
    parts.insert(parts.end(), segFiles.begin(), segFiles.end());
    const std::string format = ffmpegFormat(containerOfFile(parts.front()));
    if (format.empty()) {
        _d("remux: unknown container, not handed to ffmpeg");
        co_return false;
    }
    const std::string combined = joinPath(workDir, "combined.bin");
    const bool joined = co_await concatenateOffLoop(combined, std::move(parts), task->halted);
    if (!joined || task->cancelled) co_return false;
    const bool ok = co_await ffmpegRun(task, ffmpeg, remuxConcatArgs(combined, format, outPath), outPath, finish);
    co_return ok;
}

}  // namespace qx
