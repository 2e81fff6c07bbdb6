#include "app/features/auth/QrLoginFlow.h"

#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "app/core/api/ApiException.h"
#include "app/core/i18n/TextFold.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppState.h"

namespace qx {

QrBinding qrBinding(AppState& state) {
    AppState* s = &state;
    QrBinding b;
    b.ensureAnonSession = [s] { return s->ensureAnonSession(); };
    b.qrGenerate = [s] { return s->api()->qrGenerate(); };
    b.qrPoll = [s](std::string sessionId) { return s->api()->qrPoll(std::move(sessionId)); };
    b.loginWithToken = [s](std::string token) { return s->loginWithToken(std::move(token)); };
    b.clock = &s->clock();
    return b;
}

std::string spaced(const std::string& code) {
    std::string out;
    for (std::size_t i = 0; i < code.size();) {
        char32_t cp = 0;
        std::size_t len = 1;
        decodeUtf8(code, i, cp, len);
        if (!out.empty()) out += ' ';
        out.append(code, i, len);
        i += len;
    }
    return out;
}

QrView qrView(const QrState& s) {
    QrView v;
    v.main = s.done ? QrView::Main::success : !s.sessionId ? QrView::Main::generating : QrView::Main::code;
    v.showShortCode = !s.done && s.shortCode.has_value();
    if (v.showShortCode) v.spacedCode = spaced(*s.shortCode);
    v.error = s.error;
    return v;
}

QrLoginFlow::QrLoginFlow(QrBinding binding, std::function<void()> onChange, std::function<void()> onSignedIn)
    : b_(std::move(binding)), clock_(b_.clock ? *b_.clock : Clock::instance()), onChange_(std::move(onChange)),
      onSignedIn_(std::move(onSignedIn)), pollTimer_(std::make_unique<Timer>(clock_)),
      renewTimer_(std::make_unique<Timer>(clock_)), life_(std::make_shared<Life>(Life{this})) {}

QrLoginFlow::~QrLoginFlow() {
    life_->alive = false;
    pollTimer_->stop();
    renewTimer_->stop();
}

bool QrLoginFlow::timersRunning() const { return pollTimer_->isActive() || renewTimer_->isActive(); }

void QrLoginFlow::changed() {
    if (onChange_) onChange_();
}

void QrLoginFlow::start() {
    if (started_) return;
    started_ = true;
    spawn(run(life_), "qr start");
}

Task<void> QrLoginFlow::run(std::shared_ptr<Life> life) {
    auto ensure = life->flow->b_.ensureAnonSession;
    try {
        if (ensure) {
            Task<void> t = ensure();
            co_await t;
        }
    } catch (...) {
        // No session, no code: the generating state stays with the error until the person goes back.
        if (life->alive) {
            life->flow->s_.error = std::string(tr("conn_error"));
            life->flow->changed();
        }
        co_return;
    }
    if (!life->alive) co_return;
    co_await generate(life);
    if (!life->alive) co_return;
    life->flow->startTimers();
}

Task<void> QrLoginFlow::generate(std::shared_ptr<Life> life) {
    QrLoginFlow* f = life->flow;
    // Only the newest request may show its code: an older answer arriving late is dropped.
    const int ticket = ++f->genTicket_;
    auto gen = f->b_.qrGenerate;
    if (!gen) co_return;
    QrCode code;
    try {
        Task<QrCode> t = gen();
        code = co_await t;
    } catch (...) {
        co_return;  // the previous code (or the generating state) stays
    }
    if (!life->alive || ticket != f->genTicket_) co_return;
    f->s_.sessionId = code.sessionId;
    f->s_.shortCode = code.code;
    f->s_.error.reset();
    f->changed();
}

Task<void> QrLoginFlow::restartAfter(std::shared_ptr<Life> life, std::string failure) {
    QrLoginFlow* f = life->flow;
    f->s_.done = false;
    f->s_.sessionId.reset();
    f->s_.shortCode.reset();
    f->s_.error = failure;
    f->changed();
    co_await generate(life);
    if (!life->alive) co_return;
    f->s_.error = std::move(failure);  // shown beside the new code
    f->changed();
    f->startTimers();
}

void QrLoginFlow::startTimers() {
    pollTimer_->startPeriodic(kPollMs, [this] { tick(); });
    renewTimer_->startPeriodic(kRenewMs, [this] { spawn(generate(life_), "qr renew"); });
}

void QrLoginFlow::tick() {
    if (!s_.sessionId || s_.done) return;
    if (polling_) {
        pollDue_ = true;  // runs as soon as the running poll is through
        return;
    }
    spawn(poll(life_), "qr poll");
}

Task<void> QrLoginFlow::poll(std::shared_ptr<Life> life) {
    QrLoginFlow* f = life->flow;
    f->polling_ = true;
    f->pollDue_ = false;
    ++f->pollsStarted_;
    const std::string sid = *f->s_.sessionId;
    auto pollFn = f->b_.qrPoll;
    std::optional<QrPollResult> answer;
    try {
        Task<QrPollResult> t = pollFn(sid);
        QrPollResult r = co_await t;
        answer = std::move(r);
    } catch (...) {
        // Ignored: the next tick polls again.
    }
    if (!life->alive) co_return;
    if (answer && !f->s_.done) {
        const bool current = f->s_.sessionId == sid;
        if (answer->status == "verified" && !answer->token.empty()) {
            f->s_.done = true;
            f->pollTimer_->stop();
            f->renewTimer_->stop();
            f->polling_ = false;
            f->changed();
            // What the adoption needs is copied here: it completes even when the screen goes meanwhile.
            auto login = f->b_.loginWithToken;
            Clock& clock = f->clock_;
            const std::string token = answer->token;
            co_await delay(clock, kSuccessPauseMs);
            std::optional<std::string> failure;
            try {
                if (login) {
                    Task<void> t = login(token);
                    co_await t;
                }
            } catch (const ApiException& e) {
                failure = e.message();
            } catch (...) {
                failure = std::string(tr("conn_error"));
            }
            if (!life->alive) co_return;
            if (!failure) {
                if (life->flow->onSignedIn_) life->flow->onSignedIn_();
                co_return;
            }
            // A failed adoption is no success: say why and start over with a new code.
            co_await restartAfter(life, std::move(*failure));
            co_return;
        }
        // An answer about a code that was renewed meanwhile says nothing about the code on screen.
        if (current && answer->status == "error") {
            const bool limit = answer->code == "DEVICE_LIMIT";
            co_await generate(life);
            if (!life->alive) co_return;
            f->s_.error = std::string(tr(limit ? "qr_device_limit" : "qr_failed"));
            f->changed();
        } else if (current && answer->status == "expired") {
            co_await generate(life);
            if (!life->alive) co_return;
        }
    }
    f->polling_ = false;
    if (f->pollDue_ && !f->s_.done && f->s_.sessionId) spawn(poll(life), "qr poll");
}

}  // namespace qx
