/*
 * Queues usage events in memory and sends them in batches through a sender supplied by start().
 * add() stamps an event with the version and an id, drops the oldest entries beyond the cap and
 * starts a flush once enough are waiting; a periodic timer starts flushes too. Events leave the
 * queue after the sender reports success, so a failed batch waits for a later flush. Error texts
 * pass through scrubError before they are queued.
 */
#include "app/core/telemetry/WinTelemetry.h"

#include "base/async/Combinators.h"
#include "app/core/config/AppVersion.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <unordered_set>

namespace qx {

namespace {
// Builds a new string from the gaps between matches and the results of with. Matching runs on the
// input alone, so inserted text is not searched again.
template <typename F>
QString replaceAll(const QString& in, const QRegularExpression& re, F with) {
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(in);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(in).mid(last, m.capturedStart() - last);
        out += with(m);
        last = m.capturedEnd();
    }
    out += QStringView(in).mid(last);
    return out;
}

// The first n characters (code points, so a surrogate pair is never split).
QString firstChars(const QString& s, int n) {
    // For n = 2, "a" plus an emoji plus "b" moves i to 1 and then 3, keeping the whole emoji. A
    // lone surrogate counts as one character.
    qsizetype i = 0;
    for (int count = 0; i < s.size() && count < n; ++count)
        i += (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return s.left(i);
}
}  // namespace

WinTelemetry::WinTelemetry(Clock* clock) : clock_(clock) {}

WinTelemetry::~WinTelemetry() {
    if (timer_ && timerClock_) timerClock_->cancel(timer_);
}

WinTelemetry& WinTelemetry::instance() {
    static auto* t = new WinTelemetry();  // process-wide, never freed
    return *t;
}

void WinTelemetry::add(const std::string& name, const EventParams& params) {
    if (!enabled_) return;
    EventParams p = params.is_object() ? params : EventParams::object();
    // Assigning alone would leave a member passed in by the caller at its old place.
    p.erase("app_version");  // always the last member
    p["app_version"] = appVersion_ ? appVersion_() : std::string("0.0.0");
    Event ev = Event::object();
    ev["name"] = name;
    ev["params"] = std::move(p);
    queue_.push_back(Entry{nextId_++, std::move(ev)});
    while (queue_.size() > kMaxQueued) queue_.pop_front();
    // After a failed send the queue stays long, so a later add that still finds it at the
    // threshold tries again.
    if (queue_.size() >= kFlushAt) spawn(flush(), "telemetry flush");
}

Task<void> WinTelemetry::flush() {
    // Only one flush sends at a time, since two would pick the same front entries and send them
    // twice. Without a sender the events just wait.
    if (flushing_ || !sender_) co_return;
    flushing_ = true;
    try {
        while (!queue_.empty()) {
            const std::size_t n = std::min(kBatch, queue_.size());
            std::vector<Event> batch;
            std::unordered_set<std::uint64_t> ids;
            batch.reserve(n);
            // Events are copied, because the queue can change during the send. With ids 5, 6 and 7
            // in flight, 5 may fall to the cap and 8 may arrive; the erase then removes 6 and 7
            // and keeps 8.
            for (std::size_t i = 0; i < n; ++i) {
                batch.push_back(queue_[i].event);
                ids.insert(queue_[i].id);
            }
            bool ok = false;
            try {
                // A copy, so that start() can replace sender_ while this call is suspended.
                Sender send = sender_;
                ok = co_await send(std::move(batch));
            } catch (...) {
                ok = false;
            }
            if (!ok) break;
            // By identity: events added or dropped meanwhile are not confused with the batch.
            std::erase_if(queue_, [&](const Entry& e) { return ids.count(e.id) != 0; });
        }
    } catch (...) {
    }
    // Reached after failures as well, because the outer catch swallows them; a flag left set would
    // block later flushes.
    flushing_ = false;
}

void WinTelemetry::start(Sender sender) {
    sender_ = std::move(sender);
    if (timer_ && timerClock_) timerClock_->cancel(timer_);
    // Remembered beside the timer, so that a later cancel goes to the clock that issued it.
    timerClock_ = &clock();
    timer_ = timerClock_->periodic(kFlushEveryMs, [this] { spawn(flush(), "telemetry flush"); });
    // Sends at once what add() collected before there was a sender.
    spawn(flush(), "telemetry flush");
}

Task<void> WinTelemetry::flushWithin() {
    try {
        co_await withTimeout(clock(), flush(), kFlushWithinMs);
    } catch (...) {
    }
}

bool WinTelemetry::reportError(const std::string& message) {
    if (!enabled_) return false;
    // Refused reports, here or while disabled, do not use up the allowance.
    if (errors_ >= kMaxErrorsPerRun) return false;
    ++errors_;
    add("app_error", EventParams{{"msg", scrubError(message)}});
    return true;
}

std::string WinTelemetry::scrubError(const std::string& message) {
    static const QRegularExpression userDir(QStringLiteral(R"(([A-Za-z]:)([\\/])Users\2[^\\/]*)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression share(QStringLiteral(R"(\\\\[^\\]+\\)"));
    static const QRegularExpression email(QStringLiteral(R"([\w.+-]+@[\w-]+\.[\w.-]+)"));
    static const QRegularExpression ipv4(QStringLiteral(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"));

    QString s = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    // "C:\Users\abc\x.log" becomes "C:\Users\*\x.log"; the backreference requires the same
    // separator on both sides of "Users".
    s = replaceAll(s, userDir, [](const QRegularExpressionMatch& m) {
        const QString sep = m.captured(2);
        return m.captured(1) + sep + QStringLiteral("Users") + sep + QStringLiteral("*");
    });
    s = replaceAll(s, share, [](const QRegularExpressionMatch&) { return QStringLiteral("\\\\*\\"); });
    s = replaceAll(s, email, [](const QRegularExpressionMatch&) { return QStringLiteral("<email>"); });
    s = replaceAll(s, ipv4, [](const QRegularExpressionMatch&) { return QStringLiteral("<ip>"); });
    // Cut last, since an earlier cut could split an address so that its pattern no longer matches.
    return firstChars(s, kErrorChars).toStdString();
}

// With 1.2.0 running, a last version of 1.1.0 gives "app_updated" from "1.1.0", and 1.2.0 gives
// "app_open" alone. With no last version, an earlier account or connection gives "app_updated"
// from "<1.2.0"; otherwise it is "first_open". "app_open" always comes last.
std::vector<std::pair<std::string, EventParams>> WinTelemetry::launchEvents(bool hadAccountOrConnection,
                                                                            std::optional<std::string> lastVersion) {
    const std::string kBaseVersion(kAppVersion);
    std::vector<std::pair<std::string, EventParams>> out;
    if (lastVersion && !lastVersion->empty()) {
        if (*lastVersion != kBaseVersion) out.emplace_back("app_updated", EventParams{{"from", *lastVersion}});
    } else if (hadAccountOrConnection) {
        out.emplace_back("app_updated", EventParams{{"from", "<" + kBaseVersion}});
    } else {
        out.emplace_back("first_open", EventParams::object());
    }
    out.emplace_back("app_open", EventParams::object());
    return out;
}

std::vector<WinTelemetry::Event> WinTelemetry::queued() const {
    std::vector<Event> out;
    out.reserve(queue_.size());
    for (const auto& e : queue_) out.push_back(e.event);
    return out;
}

}  // namespace qx
