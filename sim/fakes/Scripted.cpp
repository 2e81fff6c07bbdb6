#include "sim/fakes/Scripted.h"

#include <algorithm>
#include <stdexcept>

namespace qx::sim {

void Scripted::failOn(const std::string& method, std::string message, int times) {
    Rule r;
    r.kind = Kind::Fail;
    r.message = std::move(message);
    r.times = times;
    rules_[method] = r;
}

void Scripted::hangOn(const std::string& method) {
    Rule r;
    r.kind = Kind::Hang;
    rules_[method] = r;
}

void Scripted::answerLater(const std::string& method, std::int64_t ms) {
    Rule r;
    r.kind = Kind::Later;
    r.ms = ms;
    rules_[method] = r;
}

void Scripted::holdOn(const std::string& method) {
    Rule r;
    r.kind = Kind::Hold;
    rules_[method] = r;
}

void Scripted::release(const std::string& method) {
    auto it = rules_.find(method);
    if (it == rules_.end() || it->second.kind != Kind::Hold) return;
    auto gate = it->second.gate;
    it->second.gate = Deferred<void>();  // later calls wait for the next release
    gate.resolve();
}

void Scripted::answerNormally(const std::string& method) {
    auto it = rules_.find(method);
    if (it == rules_.end()) return;
    if (it->second.kind == Kind::Hold) release(method);
    rules_.erase(method);
}

void Scripted::cancelWaiting() {
    const auto cancelled = std::make_exception_ptr(std::runtime_error("cancelled"));
    auto hanging = std::move(hanging_);
    hanging_.clear();
    std::vector<Deferred<void>> gates;
    for (auto& [method, rule] : rules_) {
        if (rule.kind != Kind::Hold) continue;
        gates.push_back(rule.gate);
        rule.gate = Deferred<void>();
    }
    for (auto& d : hanging) d.reject(cancelled);
    for (auto& d : gates) d.reject(cancelled);
}

std::vector<std::string> Scripted::methods() const {
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.method);
    return out;
}

int Scripted::count(const std::string& method) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.method == method; }));
}

Task<void> Scripted::enter(std::string method, std::string args) {
    record(method, std::move(args));
    auto it = rules_.find(method);
    if (it == rules_.end()) co_return;
    Rule& r = it->second;
    switch (r.kind) {
        case Kind::Answer:
            co_return;
        case Kind::Fail: {
            const std::string msg = r.message;
            if (r.times > 0 && --r.times == 0) rules_.erase(it);
            throw std::runtime_error(msg);
        }
        case Kind::Hang: {
            Deferred<void> never;
            hanging_.push_back(never);
            co_await never;
            co_return;
        }
        case Kind::Later:
            co_await delay(clock_, r.ms);
            co_return;
        case Kind::Hold: {
            auto gate = r.gate;
            co_await gate;
            co_return;
        }
    }
}

}  // namespace qx::sim
