#pragma once
// The own telemetry queue: events wait here (at most 200, oldest dropped first)
// and are uploaded in batches of 25 by the sender; a batch leaves the queue only
// when the sender answered true for it.
#include "base/async/Clock.h"
#include "base/async/Task.h"
#include "app/core/telemetry/EventParams.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

class WinTelemetry {
public:
    using Event = nlohmann::ordered_json;  // {name, params}
    using Sender = std::function<Task<bool>(std::vector<Event>)>;

    static constexpr std::size_t kMaxQueued = 200;
    static constexpr std::size_t kBatch = 25;
    static constexpr std::size_t kFlushAt = 10;
    static constexpr std::int64_t kFlushEveryMs = 20'000;
    static constexpr std::int64_t kFlushWithinMs = 2'000;
    static constexpr int kMaxErrorsPerRun = 5;
    static constexpr int kErrorChars = 120;

    // clock nullptr: the process-wide clock.
    explicit WinTelemetry(Clock* clock = nullptr);
    ~WinTelemetry();
    WinTelemetry(const WinTelemetry&) = delete;
    WinTelemetry& operator=(const WinTelemetry&) = delete;

    static WinTelemetry& instance();

    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    // Where `app_version` comes from (the application version set at start).
    void setAppVersionSource(std::function<std::string()> source) { appVersion_ = std::move(source); }

    void add(const std::string& name, const EventParams& params = EventParams::object());
    Task<void> flush();
    void start(Sender sender);
    Task<void> flushWithin();
    bool reportError(const std::string& message);

    static std::vector<std::pair<std::string, EventParams>> launchEvents(bool hadAccountOrConnection,
                                                                         std::optional<std::string> lastVersion);
    // User folders, share servers, e-mail and IPv4 addresses scrubbed, then cut.
    static std::string scrubError(const std::string& message);

    std::vector<Event> queued() const;
    std::size_t queueSize() const { return queue_.size(); }
    bool isFlushing() const { return flushing_; }

private:
    struct Entry {
        std::uint64_t id;
        Event event;
    };
    Clock& clock() const { return clock_ ? *clock_ : Clock::instance(); }

    Clock* clock_;
    Clock* timerClock_ = nullptr;
    TimerId timer_ = 0;
    bool enabled_ = false;
    bool flushing_ = false;
    int errors_ = 0;
    std::uint64_t nextId_ = 1;
    Sender sender_;
    std::function<std::string()> appVersion_;
    std::deque<Entry> queue_;
};

}  // namespace qx
