// The video hand-off: what the download tools need to fetch the selected tab's
// video as the page would (cookies as a header and a file, the page's user
// agent, every media URL seen, two in-page fetches), handed to the downloader.
#include "app/core/browser/BrowserScreenState.h"

#include "base/async/Combinators.h"
#include "app/core/browser/CookieExport.h"
#include "app/core/browser/CookieFiles.h"
#include "app/core/browser/PageScripts.h"
#include "app/core/i18n/Translate.h"
#include "app/core/models/JsonText.h"

#include <nlohmann/json.hpp>

#include <QString>

namespace qx::browser {

std::string usableUserAgent(const std::string& scriptResult) {
    const auto v = nlohmann::json::parse(scriptResult, nullptr, false);
    if (!v.is_string()) return {};
    const QString agent = QString::fromStdString(v.get<std::string>()).trimmed();
    if (agent.size() > 1024) return {};
    for (const QChar ch : agent)
        if (ch.category() == QChar::Other_Control) return {};
    return agent.toStdString();
}

Task<std::optional<std::string>> BrowserScreenState::pageFetch(std::weak_ptr<Tab> weak, std::string body,
                                                               std::string args) {
    WebViewController* c = nullptr;
    if (auto tab = weak.lock()) c = tab->controller;
    if (!c) co_return std::nullopt;
    try {
        const std::string result = co_await c->callAsyncJavaScript(body, args);
        const auto v = json::parseOutside(result);
        if (v.is_string()) co_return v.get<std::string>();
    } catch (...) {
    }
    co_return std::nullopt;
}

Task<void> BrowserScreenState::_downloadCurrentVideo() {
    auto tab = tabs_.selectedPtr();
    if (!tab) co_return;
    co_await handOff(this, life_, std::move(tab));  // touches this page only while it lives
}

Task<void> BrowserScreenState::handOff(BrowserScreenState* self, Life life, std::shared_ptr<Tab> tab) {
    // What this hand-off needs of the page, taken now: the page may go meanwhile.
    const auto download = self->deps_.videoDownload;
    const std::string temp = self->deps_.tempFolder;
    const std::string pageUrl = tab->url;
    const std::string host = pageHost(pageUrl);
    const std::string site = cookieSite(pageUrl);

    std::vector<BrowserCookie> cookies;
    if (WebViewController* c = tab->controller) {
        try {
            const std::string reply = co_await c->callDevToolsProtocolMethod("Network.getAllCookies", "{}");
            cookies = parseCookieReply(reply);
        } catch (...) {
            cookies.clear();
        }
    }

    std::string header;
    std::string cookieFile;
    bool wrote = false;
    try {
        header = cookieHeader(cookies, site);
        const std::string path = CookieFiles::pathFor(temp, tab->id);
        wrote = CookieFiles::instance().write(path, netscapeCookieFile(cookies, host));
        if (wrote) cookieFile = path;
    } catch (...) {
        cookieFile.clear();
    }

    // The agent the page itself reports, so the tools ask as the page does; one that could not be a
    // header value (line breaks, other control characters) is not passed on.
    std::string agent;
    if (WebViewController* c = tab->controller) {
        try {
            const std::string reply = co_await c->evaluateJavascript("navigator.userAgent");
            agent = usableUserAgent(reply);
        } catch (...) {
            agent.clear();
        }
    }
    if (agent.empty()) agent = kFallbackUserAgent;

    if (*life) {
        self->surface_.snack(std::string(tr("vd_started")), kHandOffSnackMs, std::string(tr("dl_view")), [self, life] {
            if (*life) self->_openDownloads();
        });
    }

    MediaSet media;
    for (const auto& u : tab->media.items()) media.add(u);
    if (WebViewController* c = tab->controller) {
        try {
            const std::vector<std::string> sniffed = co_await c->getSniffedVideos();
            for (const auto& u : sniffed)
                if (isAcceptedMediaUrl(u)) media.add(u);
        } catch (...) {
        }
    }

    const std::weak_ptr<Tab> weak = tab;
    // The page is told what the fetcher may take, so it refuses a larger body before reading it.
    PageFetch wvB64 = [weak](std::string u, std::int64_t maxBytes) {
        return pageFetch(weak, wvB64Body(), pageFetchArgs(u, maxBytes, kPageBytesCap));
    };
    PageFetch wvText = [weak](std::string u, std::int64_t maxBytes) {
        return pageFetch(weak, wvTextBody(), pageFetchArgs(u, maxBytes, kPageTextCap));
    };
    const std::string title = tab->title.empty() ? std::string("video") : tab->title;
    tab.reset();
    try {
        Task<void> run = download(header, cookieFile, pageUrl, pageUrl, title, agent, media.items(), wvB64, wvText);
        co_await run;
    } catch (...) {
    }
    if (wrote) CookieFiles::instance().release(cookieFile);
}

}  // namespace qx::browser
