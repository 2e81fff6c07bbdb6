#include "app/design/Navigator.h"

#include "app/core/startup/ErrorView.h"
#include "app/core/telemetry/Analytics.h"
#include "app/core/tv/FirstControl.h"
#include "app/design/ModalOverlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedLayout>

#include <algorithm>

namespace qx {

namespace {

QPointer<Navigator>& appSlot() {
    static QPointer<Navigator> nav;
    return nav;
}

constexpr const char* kBackHandler = "qxBackHandler";

struct HandlerHolder : QObject {
    explicit HandlerHolder(QObject* parent, Navigator::BackHandler h) : QObject(parent), handler(std::move(h)) {
        setObjectName(QString::fromLatin1(kBackHandler));
    }
    Navigator::BackHandler handler;
};

Navigator::BackHandler handlerOf(QWidget* page) {
    if (!page) return {};
    auto* holder = page->findChild<QObject*>(QString::fromLatin1(kBackHandler), Qt::FindDirectChildrenOnly);
    return holder ? static_cast<HandlerHolder*>(holder)->handler : Navigator::BackHandler{};
}

void report(const std::string& name) {
    if (name.empty()) return;
    if (ScreenViewObserver* o = Analytics::observer()) o->didShow(name);
}

}  // namespace

void AnalyticsRouteObserver::didPush(const RouteInfo& route, const RouteInfo*) { report(route.name); }
void AnalyticsRouteObserver::didPop(const RouteInfo&, const RouteInfo* previous) {
    if (previous) report(previous->name);
}

Navigator::Navigator(QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::NoFocus);
}

Navigator::~Navigator() {
    if (appSlot() == this) appSlot() = nullptr;
}

Navigator* Navigator::app() { return appSlot(); }
void Navigator::setApp(Navigator* navigator) { appSlot() = navigator; }

Navigator* Navigator::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* nav = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return nav;
    return app();
}

void Navigator::registerRoute(const std::string& name, PageBuilder builder, RouteInfo route) {
    if (route.name.empty()) route.name = name;
    routes_[name] = NamedRoute{std::move(builder), std::move(route)};
}

void Navigator::push(QWidget* page, RouteInfo route, PopCallback onPopped) {
    if (!page) return;
    const RouteInfo* prev = entries_.empty() ? nullptr : &entries_.back().route;
    RouteInfo prevCopy = prev ? *prev : RouteInfo{};
    if (!entries_.empty()) entries_.back().focus = FocusMemory::ofPlaceUsed(entries_.back().page);
    entries_.push_back({page, std::move(route), std::move(onPopped), {}});
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    const RouteInfo shown = entries_.back().route;
    for (auto* o : std::vector<NavigatorObserver*>(observers_)) o->didPush(shown, prev ? &prevCopy : nullptr);
    // The keyboard goes with the person onto the new page.
    focusNewPage(page);
    emit changed();
}

bool Navigator::pushNamed(const std::string& name, PopCallback onPopped) {
    auto it = routes_.find(name);
    if (it == routes_.end() || !it->second.build) return false;
    // A page whose build fails is the error view, reported, and the program goes on.
    QWidget* page = buildOrErrorView(it->second.build);
    if (!page) return false;
    push(page, it->second.route, std::move(onPopped));
    return true;
}

void Navigator::setRoot(QWidget* page, RouteInfo route) {
    auto old = std::move(entries_);
    entries_.clear();
    for (auto& e : old) {
        ModalOverlay::closeOpenedFrom(e.page);
        stack_->removeWidget(e.page);
        e.page->hide();
        e.page->deleteLater();
    }
    push(page, std::move(route));
    for (auto& e : old)
        if (e.onPopped) e.onPopped(QVariant());
}

void Navigator::popEntry(std::size_t index, const QVariant& result) {
    Entry e = std::move(entries_[index]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    const bool wasTop = index == entries_.size();
    ModalOverlay::closeOpenedFrom(e.page);
    stack_->removeWidget(e.page);
    e.page->hide();
    e.page->deleteLater();
    if (!entries_.empty()) stack_->setCurrentWidget(entries_.back().page);
    if (wasTop) {
        const RouteInfo prev = entries_.empty() ? RouteInfo{} : entries_.back().route;
        for (auto* o : std::vector<NavigatorObserver*>(observers_))
            o->didPop(e.route, entries_.empty() ? nullptr : &prev);
        if (!entries_.empty() && !entries_.back().focus.restore(entries_.back().page))
            focusFirstControl(entries_.back().page);
    }
    emit changed();
    if (e.onPopped) e.onPopped(result);
}

bool Navigator::pop(const QVariant& result) {
    if (!canPop()) return false;
    popEntry(entries_.size() - 1, result);
    return true;
}

bool Navigator::maybePop() {
    if (entries_.empty()) return false;
    if (auto handler = handlerOf(entries_.back().page); handler && handler()) return false;
    return pop();
}

void Navigator::popToFirst() {
    while (canPop()) pop();
}

bool Navigator::remove(QWidget* page, const QVariant& result) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [page](const Entry& e) { return e.page == page; });
    if (it == entries_.end() || (entries_.size() == 1)) return false;
    popEntry(static_cast<std::size_t>(it - entries_.begin()), result);
    return true;
}

QWidget* Navigator::top() const { return entries_.empty() ? nullptr : entries_.back().page; }
const RouteInfo* Navigator::topRoute() const { return entries_.empty() ? nullptr : &entries_.back().route; }

std::vector<std::string> Navigator::routeNames() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.route.name);
    return out;
}

void Navigator::setBackHandler(QWidget* page, BackHandler handler) {
    if (!page) return;
    if (auto* old = page->findChild<QObject*>(QString::fromLatin1(kBackHandler), Qt::FindDirectChildrenOnly))
        delete old;
    if (handler) new HandlerHolder(page, std::move(handler));
}

void Navigator::addObserver(NavigatorObserver* observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void Navigator::removeObserver(NavigatorObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Navigator::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
        if (canPop()) {
            maybePop();
            e->accept();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void Navigator::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::BackButton && canPop()) {
        maybePop();
        e->accept();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

}  // namespace qx
