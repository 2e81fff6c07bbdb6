/*
 * Runs TCP connect probes side by side and publishes two results: the winning index, as early as
 * it is certain, and the full list of times. The constructor starts the probes; each one writes
 * its time into a shared State and calls settle, which decides whether a result can be given out.
 * When the best time so far could still be beaten or tied, settle sets a timer that calls it
 * again.
 */
#include "app/core/state/TcpRace.h"

#include "base/async/Deferred.h"

#include <algorithm>
#include <numeric>

namespace qx {

// Shared by the race and its probes, so late probes still have somewhere to write after the
// TcpRace object is gone.
struct TcpRace::State {
    explicit State(Clock& c) : clock(&c), tieTimer(c) {}

    Clock* clock;
    bool started = false;
    std::int64_t startUs = 0;  // taken after every probe started: no probe's own stopwatch began later
    std::vector<std::optional<int>> times;
    std::size_t left = 0;
    Deferred<std::optional<std::size_t>> winner;
    Deferred<std::vector<int>> all;
    Timer tieTimer;

    void settle(const std::shared_ptr<State>& self);
};

// A probe still running whose stopwatch reads e ms can still end with any time
// from about e on. So once the race has run t ms, nothing running can beat a
// time t any more, and once it has run t + 1 ms nothing can tie it either.
void TcpRace::State::settle(const std::shared_ptr<State>& self) {
    // A probe may end while the constructor is still starting others, before startUs is valid. The
    // constructor calls settle itself once started is set.
    if (!started) return;
    if (left == 0) {
        tieTimer.stop();
        std::vector<int> out;
        out.reserve(times.size());
        for (const auto& t : times) out.push_back(t.value_or(kNoAnswerMs));
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i] < kNoAnswerMs && (!best || out[i] < out[*best])) best = i;
        winner.resolve(best);
        all.resolve(std::move(out));
        return;
    }
    if (winner.isSettled()) return;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < times.size(); ++i)
        if (times[i] && *times[i] < kNoAnswerMs && (!best || *times[i] < *times[*best])) best = i;
    if (!best) return;  // nothing answered yet: wait for the next probe to end
    bool earlierRunning = false, laterRunning = false;
    for (std::size_t i = 0; i < times.size(); ++i)
        if (!times[i]) (i < *best ? earlierRunning : laterRunning) = true;
    const std::int64_t t = *times[*best];
    // Example: the best is index 1 with 20 ms. If only later targets still run, 20000 us are
    // enough, since a tie goes to the earlier index. If index 0 still runs it could tie, so 21000
    // us are needed; at 20400 us the wait is 600 us, rounded up to 1 ms.
    std::int64_t needUs = 0;
    if (laterRunning) needUs = t * 1000;
    if (earlierRunning) needUs = (t + 1) * 1000;
    const std::int64_t elapsedUs = clock->monotonicUs() - startUs;
    if (elapsedUs >= needUs) {
        tieTimer.stop();
        winner.resolve(best);
        return;
    }
    const std::int64_t waitMs = (needUs - elapsedUs + 999) / 1000;
    // State owns the timer, so a strong pointer in its callback would keep State alive through
    // itself.
    std::weak_ptr<State> weak = self;
    tieTimer.start(waitMs, [weak] {
        if (auto s = weak.lock()) s->settle(s);
    });
}

Task<void> TcpRace::probe(std::shared_ptr<State> s, TcpProber* prober, TcpTarget target, std::int64_t timeoutMs,
                          std::size_t index) {
    int ms = kNoAnswerMs;
    try {
        const int answer = co_await prober->connectMs(target.host, target.port, timeoutMs);
        if (answer >= 0 && answer < kNoAnswerMs) ms = answer;
    } catch (...) {
    }
    // The time and the count must be in place before settle, which reads both.
    s->times[index] = ms;
    --s->left;
    s->settle(s);
}

TcpRace::TcpRace(Clock& clock, TcpProber& prober, std::vector<TcpTarget> targets, std::int64_t timeoutMs)
    : s_(std::make_shared<State>(clock)) {
    s_->times.resize(targets.size());
    // Set before the loop, as a probe that ends at once already counts down. With no targets, the
    // final settle resolves to no winner and an empty list.
    s_->left = targets.size();
    for (std::size_t i = 0; i < targets.size(); ++i) probe(s_, &prober, std::move(targets[i]), timeoutMs, i);
    s_->startUs = clock.monotonicUs();
    s_->started = true;
    s_->settle(s_);
}

Task<std::optional<std::size_t>> TcpRace::winner() const { return s_->winner.task(); }

Task<std::vector<int>> TcpRace::times() const { return s_->all.task(); }

std::vector<std::optional<int>> TcpRace::known() const { return s_->times; }

Task<std::vector<int>> raceTcp(Clock& clock, TcpProber& prober, std::vector<TcpTarget> targets,
                               std::int64_t timeoutMs) {
    TcpRace race(clock, prober, std::move(targets), timeoutMs);
    std::vector<int> times = co_await race.times();
    co_return times;
}

std::vector<std::size_t> raceOrder(const std::vector<int>& times) {
    std::vector<std::size_t> idx(times.size());
    std::iota(idx.begin(), idx.end(), std::size_t{0});
    // The stable sort keeps equal times in target order: {30, 10, 10} gives {1, 2, 0}.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    return idx;
}

}  // namespace qx
