// How each tab's web view is made and what it reports: settings, user scripts,
// the three blocking layers, the page handlers, downloads, popups, permissions,
// renderer loss, the long-press menu and view source.
#include "app/core/browser/BrowserScreenState.h"

#include "base/async/Combinators.h"
#include "app/core/browser/CookieExport.h"
#include "app/core/download/FileNames.h"
#include "app/core/browser/ImageBytes.h"
#include "app/core/browser/PageMessages.h"
#include "app/core/browser/PageScripts.h"
#include "app/core/browser/Quietly.h"
#include "app/core/i18n/Translate.h"
#include "app/core/models/JsonText.h"

#include <nlohmann/json.hpp>

#include <QUrl>

namespace qx::browser {

namespace {

// Wraps a plain value as a task, so that onCreateWindow can stay an ordinary function and still
// return one.
Task<bool> answer(bool v) { co_return v; }
Task<PermissionAnswer> denyAll(PermissionRequest) { co_return PermissionAnswer::deny; }

std::string text(std::string_view key) { return std::string(tr(key)); }

// The three blocking calls of one view, for as long as that view lives in its tab.
Task<void> applyBlocking(std::weak_ptr<Tab> weak, WebViewController* c, std::vector<std::string> list) {
    // Each call has its own try, so a failure in the first still lets the second layer be set.
    try {
        co_await c->setAdblockUrls(list);
    } catch (...) {
    }
    // The tab may have closed or taken another controller during the wait; c is used again only if
    // it is still this tab's controller.
    auto tab = weak.lock();
    if (!tab || tab->controller != c) co_return;
    tab.reset();
    try {
        const std::string params = nlohmann::json{{"urls", devToolsBlockPatterns(list)}}.dump();
        co_await c->callDevToolsProtocolMethod("Network.setBlockedURLs", params);
    } catch (...) {
    }
}

}  // namespace

WebViewSettings BrowserScreenState::_settings() const {
    WebViewSettings s;
    s.incognito = true;
    s.useOnDownloadStart = true;
    s.supportMultipleWindows = true;
    // Windows opened by script are allowed at this level and filtered in onCreateWindow, which
    // refuses a request reported as made without a gesture.
    s.javaScriptCanOpenWindowsAutomatically = true;
    return s;
}

// Makes the view once and hands back the same one on later calls. The answer is null without a
// session, for a tab that is no longer in the list, or when creation throws; tab.view then stays
// empty, so the next call tries again.
WebViewController* BrowserScreenState::_buildTab(Tab& tab) {
    if (tab.view) return tab.view.get();
    if (!session_) return nullptr;
    // eventsFor needs a shared pointer to derive its weak one, and a plain reference cannot give
    // that, so the owner is looked up in the list.
    std::shared_ptr<Tab> shared;
    for (const auto& t : tabs_.tabs())
        if (t.get() == &tab) shared = t;
    if (!shared) return nullptr;
    WebViewSpec spec;
    spec.settings = _settings();
    spec.userScripts = userScripts_;
    // The address the tab has reached wins over the one it was created with. A blank tab or a
    // popup has neither, and the spec's address is left unset.
    if (!tab.url.empty())
        spec.initialUrl = tab.url;
    else if (tab.initialUrl && !tab.initialUrl->empty())
        spec.initialUrl = tab.initialUrl;
    spec.windowId = tab.windowId;
    spec.events = eventsFor(shared);
    try {
        tab.view = session_->createView(std::move(spec));
    } catch (const std::exception& e) {
        _diag(std::string("createView failed: ") + e.what());
    }
    return tab.view.get();
}

// The handlers hold the tab weakly because the tab owns its view: a strong pointer kept in the
// view's handlers would form a cycle, and neither would be freed.
WebViewEvents BrowserScreenState::eventsFor(std::shared_ptr<Tab> tabPtr) {
    const std::weak_ptr<Tab> weak = tabPtr;
    const Life life = life_;
    // Each handler acts only while the page exists and the tab is still there.
    auto live = [this, life, weak]() -> std::shared_ptr<Tab> {
        // This test has to come first. The flag is shared and outlives the page, while tabs_
        // belongs to the page and must not be read once the page is gone.
        if (!*life) return nullptr;
        auto t = weak.lock();
        // A closed tab can live on for a while, for example in a coroutine that still holds it, so
        // a successful lock is not enough; it must also be in the list.
        return t && tabs_.indexOf(t->id) >= 0 ? t : nullptr;
    };
    WebViewEvents e;
    e.onCreated = [this, live](WebViewController& c) {
        if (auto t = live()) onCreated(t, c);
    };
    e.onLoadStart = [this, live](std::optional<std::string> url) {
        if (auto t = live()) onLoadStart(t, std::move(url));
    };
    e.onLoadStop = [this, live](std::optional<std::string> url) {
        if (auto t = live()) spawn(onLoadStop(t, std::move(url)), "browser load stop");
    };
    e.onProgressChanged = [this, live](int p) {
        if (auto t = live()) {
            // The view reports percent and the tab keeps a fraction: 45 becomes 0.45.
            t->progress = p / 100.0;
            surface_.redraw();
        }
    };
    e.onTitleChanged = [this, live](std::optional<std::string> title) {
        if (auto t = live()) {
            t->title = title.value_or("");
            surface_.redraw();
        }
    };
    e.onUpdateVisitedHistory = [this, live](std::optional<std::string> url) {
        if (auto t = live()) {
            setTabUrl(*t, url);
            surface_.redraw();
        }
    };
    e.onConsoleMessage = [this, live](const ConsoleMessage& m) {
        if (auto t = live()) onConsole(t, m);
    };
    e.onCreateWindow = [this, live](CreateWindowRequest r) -> Task<bool> {
        if (!live()) return answer(false);
        return onCreateWindow(std::move(r));
    };
    // A page asking to close its window changes nothing here; the tab stays open.
    e.onCloseWindow = [] {};
    e.onPermissionRequest = [](PermissionRequest r) { return denyAll(std::move(r)); };
    e.onLoadError = [](std::string, int, std::string) {};
    const int tabId = tabPtr->id;
    // Unlike the other handlers this one does not go through live(), so a download reported after
    // its tab was closed is still handled. The id is captured by value for that case, and the page
    // address is empty once the tab object is gone.
    e.onDownloadStart = [this, life, weak, tabId](DownloadStartRequest r) {
        if (!*life) return;
        const auto t = weak.lock();
        onDownloadStart(tabId, t ? t->url : std::string(), std::move(r));
    };
    e.onRenderProcessGone = [this, live](bool crashed) {
        if (auto t = live()) {
            _diag(std::string("renderGone did=") + (crashed ? "true" : "false"));
            if (t->controller) _safe(t->controller->reload());
        }
    };
    e.onLongPressHitTestResult = [this, live](HitTestResult hit) {
        if (live()) onLongPress(hit);
    };
    return e;
}

// The controller must be set before blocking is applied, because _applyWinAdblock finds the tab by
// comparing controllers. A tab with an initial address counts as navigated at once, so the new-tab
// page does not cover it while it loads; a blank tab or popup waits for onLoadStart.
void BrowserScreenState::onCreated(const std::shared_ptr<Tab>& tab, WebViewController& c) {
    tab->controller = &c;
    if (tab->initialUrl) tab->navigated = true;
    spawn(_applyWinAdblock(&c), "browser blocking");
    const Life life = life_;
    const std::weak_ptr<Tab> weak = tab;
    c.addJavascriptHandler("qxvideo", [this, life, weak](std::string args) {
        auto t = weak.lock();
        if (*life && t) onQxvideo(t, args);
    });
    // No tab is captured here: the messages carry their own transfer id, and onQxdl passes them on
    // by that id alone.
    c.addJavascriptHandler("qxdl", [this, life](std::string args) {
        if (*life) onQxdl(args);
    });
    surface_.redraw();
}

Task<void> BrowserScreenState::_applyWinAdblock(WebViewController* c) {
    if (!c) co_return;
    std::shared_ptr<Tab> owner;
    for (const auto& t : tabs_.tabs())
        if (t->controller == c) owner = t;
    if (!owner) co_return;
    // The list is copied so that the calls, which wait, do not depend on a member of the page.
    std::vector<std::string> list = blockList_;
    co_await applyBlocking(owner, c, std::move(list));  // touches nothing of this page afterwards
}

// A missing address leaves the last known one in place. The address field follows only the
// selected tab, so a page loading in the background does not overwrite what the field shows.
void BrowserScreenState::setTabUrl(Tab& tab, const std::optional<std::string>& url) {
    if (!url) return;
    tab.url = *url;
    if (isSelected(tab)) {
        addr_ = *url;
        surface_.addressChanged();
    }
}

void BrowserScreenState::onLoadStart(const std::shared_ptr<Tab>& tab, std::optional<std::string> url) {
    _diag("loadStart " + url.value_or(""));
    // Blocking is applied again at each load start, on top of the call in onCreated, but skipped
    // while the list is empty.
    if (!blockList_.empty() && tab->controller) spawn(_applyWinAdblock(tab->controller), "browser blocking");
    tab->loading = true;
    tab->navigated = true;
    setTabUrl(*tab, url);
    surface_.redraw();
}

// The page can close or the tab can lose its controller during either wait, so both are checked
// after each one and a late answer is dropped. The favicon is fetched in a task of its own and
// does not hold up the redraw of the back and forward state.
Task<void> BrowserScreenState::onLoadStop(std::shared_ptr<Tab> tab, std::optional<std::string> url) {
    const Life life = life_;
    _diag("loadStop-begin " + url.value_or(""));
    tab->loading = false;
    setTabUrl(*tab, url);
    WebViewController* c = tab->controller;
    const bool back = co_await _safeCanBack(c);
    if (!*life || tab->controller != c) co_return;
    tab->canBack = back;
    const bool fwd = co_await _safeCanFwd(c);
    if (!*life || tab->controller != c) co_return;
    tab->canFwd = fwd;
    surface_.redraw();
    spawn(_grabFavicon(tab), "browser favicon");
    _diag("loadStop-end");
}

// Asks the page's script first. When that gives no text and the address begins with http, the
// guess is favicon.ico at the root of the same scheme and host, with path and query left out. A
// failure on the way keeps the icon the tab had.
Task<void> BrowserScreenState::_grabFavicon(std::shared_ptr<Tab> tab) {
    const Life life = life_;
    std::string candidate;
    try {
        if (WebViewController* c = tab->controller) {
            const std::string result = co_await c->evaluateJavascript(faviconJs());
            if (!*life) co_return;
            const auto v = json::parseOutside(result);
            if (v.is_string()) candidate = v.get<std::string>();
        }
        if (candidate.empty() && tab->url.rfind("http", 0) == 0) {
            const QUrl u(QString::fromStdString(tab->url));
            if (u.isValid() && !u.host().isEmpty())
                candidate = (u.scheme() + QStringLiteral("://") + u.host() + QStringLiteral("/favicon.ico")).toStdString();
        }
        if (!candidate.empty() && candidate != tab->favicon) {
            tab->favicon = candidate;
            surface_.redraw();
        }
    } catch (...) {
    }
}

Task<bool> BrowserScreenState::onCreateWindow(CreateWindowRequest request) {
    const std::string flag = request.userGesture ? (*request.userGesture ? "true" : "false") : "null";
    _diag("createWindow gesture=" + flag + " tabs=" + std::to_string(tabs_.size()));
    try {
        // A request known to lack a gesture is refused before _allowPopup is asked. An unknown
        // gesture is not refused here and goes on to that check.
        if (request.userGesture && !*request.userGesture) return answer(false);
        if (!_allowPopup()) return answer(false);
        // The popup's tab gets no address, just the window id that its view attaches to in
        // _buildTab.
        _newTab(std::nullopt, request.windowId);
        return answer(true);
    } catch (...) {
        return answer(false);
    }
}

void BrowserScreenState::addMedia(const std::shared_ptr<Tab>& tab, const std::string& url) {
    if (tab->media.add(url) && isSelected(*tab)) surface_.redraw();
}

void BrowserScreenState::onConsole(const std::shared_ptr<Tab>& tab, const ConsoleMessage& m) {
    if (auto url = mediaFromConsole(m.message)) addMedia(tab, *url);
}

// A message that yields no address and an address that is not accepted are both dropped silently.
void BrowserScreenState::onQxvideo(const std::shared_ptr<Tab>& tab, const std::string& argsJson) {
    auto url = qxvideoUrl(argsJson);
    if (url && isAcceptedMediaUrl(*url)) addMedia(tab, *url);
}

// Feeds the bytes a page script sends to the video downloader: chunks are added under their id,
// then done or failed ends that id, a failure with its note. Messages that do not parse are
// dropped.
void BrowserScreenState::onQxdl(const std::string& argsJson) {
    const auto m = parseQxdl(argsJson);
    if (!m) return;
    switch (m->kind) {
    case QxdlMessage::Kind::chunk:
        deps_.videos->wvChunk(m->id, m->bytes);
        break;
    case QxdlMessage::Kind::done:
        deps_.videos->wvEnd(m->id, true);
        break;
    case QxdlMessage::Kind::failed:
        deps_.videos->wvEnd(m->id, false, m->note);
        break;
    case QxdlMessage::Kind::ignored:
        break;
    }
}

void BrowserScreenState::onDownloadStart(int tabId, const std::string& pageUrl, DownloadStartRequest r) {
    // A suggested name made of blanks counts as none, and the name is then taken from the URL.
    const bool named = r.suggestedFilename && !QString::fromStdString(*r.suggestedFilename).trimmed().isEmpty();
    const std::string name =
        DownloadManager::_safeName(named ? *r.suggestedFilename : DownloadManager::_nameFromUrl(r.url), clock_.nowMs());
    // The gate gets the monotonic clock, which does not jump when the system time is changed; the
    // wall clock above goes into the naming.
    switch (downloadGate_.decide(tabId, name, clock_.monotonicMs())) {
        case DownloadGate::Decision::start:
            startDownload(r.url, r.suggestedFilename, r.contentLength, pageUrl);
            break;
        case DownloadGate::Decision::ask:
            spawn(askThenStart(this, life_, tabId, r.url, r.suggestedFilename, r.contentLength, pageUrl, name),
                  "browser download question");
            break;
        case DownloadGate::Decision::refuse:
            _diag("download refused: " + name);
            break;
    }
}

// Static, with the page as a plain pointer and the rest by value, because the question can stay
// open longer than the page lives. After the wait, self may be used only once life has been
// tested.
Task<void> BrowserScreenState::askThenStart(BrowserScreenState* self, Life life, int tabId, std::string url,
                                            std::optional<std::string> suggested, std::int64_t length,
                                            std::string pageUrl, std::string name) {
    // No is the starting answer, so a missing confirmDownload or one that throws means no
    // download.
    bool yes = false;
    // The callback is copied into the coroutine, so it stays valid if the page goes away while the
    // question is open.
    if (auto ask = self->deps_.confirmDownload) {
        try {
            yes = co_await ask(name, pageHost(pageUrl));
        } catch (...) {
            yes = false;
        }
    }
    if (!*life) co_return;  // the page is gone: nothing of it is touched
    // The gate hears a no as well as a yes, before the download starts.
    self->downloadGate_.answered(tabId, yes, self->clock_.monotonicMs());
    if (yes) self->startDownload(url, std::move(suggested), length, pageUrl);
}

void BrowserScreenState::startDownload(const std::string& url, std::optional<std::string> suggested,
                                       std::int64_t length, const std::string& pageUrl) {
    const auto item = deps_.downloads->start(url, std::move(suggested), length, pageUrl);
    const Life life = life_;
    // The toast can outlast the page, so its action tests life before opening the list. The name
    // shown is the item's own, which may differ from the suggested one.
    surface_.downloadToast(text("dl_started"), item->name, text("dl_view"), [this, life] {
        if (*life) _openDownloads();
    });
}

void BrowserScreenState::onLongPress(const HitTestResult& hit) {
    const bool web = hit.url.rfind("http", 0) == 0;
    switch (hit.kind) {
    case HitTestResult::Kind::image:
        // An image needs just a non-empty address, since _imageBytes can also read data URLs; the
        // link kinds must begin with http.
        if (!hit.url.empty()) _hitMenu(std::nullopt, hit.url);
        break;
    case HitTestResult::Kind::link:
    case HitTestResult::Kind::imageLink:
        if (web) _hitMenu(hit.url, std::nullopt);
        break;
    case HitTestResult::Kind::other:
        break;
    }
}

void BrowserScreenState::_hitMenu(std::optional<std::string> link, std::optional<std::string> image) {
    if (!link && !image) return;
    const Life life = life_;
    surface_.showHitMenu(HitMenu{std::move(link), std::move(image)}, [this, life] {
        if (!*life) return;
        // The selected tab is looked up when the menu closes, not when it opened, as it may have
        // changed or gone in between.
        Tab* t = tabs_.selected();
        if (!t || !t->controller) return;
        try {
            spawn(detail::quietly(t->controller->evaluateJavascript(selectionClearJs())), "browser selection");
            _safe(t->controller->clearFocus());
        } catch (...) {
        }
    });
}

void BrowserScreenState::copyLink(std::string link) {
    if (deps_.clipboard) _safe(deps_.clipboard->writeText(std::move(link)));
}

void BrowserScreenState::downloadImage(std::string url) {
    // The person asked for it; a file of a type that runs or loads is still asked about.
    const std::string name = DownloadManager::_safeName(DownloadManager::_nameFromUrl(url), clock_.nowMs());
    Tab* t = tabs_.selected();
    const std::string page = t ? t->url : std::string();
    // Tab ids count from 0, so kPersonAsked, which is -1, matches no real tab in the gate.
    if (filenames::runsOrLoads(name)) {
        // Asked outside the page's own rules: the answer changes nothing for the tab.
        spawn(askThenStart(this, life_, kPersonAsked, url, std::nullopt, 0, page, name), "browser download question");
        return;
    }
    startDownload(url, std::nullopt, 0, page);
}

// A data URL is decoded on the spot without a request. Otherwise a missing httpGet and a failed
// one both give nullopt, so the caller has one failure case to handle.
Task<std::optional<QByteArray>> BrowserScreenState::_imageBytes(std::string url) {
    if (isDataUrl(url)) co_return dataUrlBytes(url);
    if (!deps_.httpGet) co_return std::nullopt;
    try {
        Task<std::optional<QByteArray>> get = deps_.httpGet(url);
        std::optional<QByteArray> body = co_await get;
        co_return body;
    } catch (...) {
        co_return std::nullopt;
    }
}

Task<void> BrowserScreenState::_copyImage(std::string url) {
    const Life life = life_;
    Clipboard* clipboard = deps_.clipboard;
    std::optional<QByteArray> bytes = co_await _imageBytes(url);
    if (!*life) co_return;
    // No bytes, an empty body and a missing clipboard all end in the same failure message.
    if (!bytes || bytes->isEmpty() || !clipboard) {
        _snack(text("img_copy_fail"));
        co_return;
    }
    bool ok = true;
    try {
        co_await clipboard->writeImage(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    } catch (...) {
        ok = false;
    }
    // Writing to the clipboard waits too, so life is tested a second time before the message is
    // shown.
    if (*life) _snack(text(ok ? "img_copied" : "img_copy_fail"));
}

void BrowserScreenState::_viewSource() {
    Tab* t = tabs_.selected();
    if (!t) return;
    const std::string& u = t->url;
    // Other schemes are ignored, so asking again on a view-source tab, or on a blank one, opens
    // nothing.
    if (u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0) _newTab("view-source:" + u);
}

}  // namespace qx::browser
