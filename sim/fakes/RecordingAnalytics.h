#pragma once
// Records what the analytics front hands to Firebase while installed: each event
// as its name and parameters, each screen view by name.
#include "app/core/telemetry/Analytics.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qx::sim {

class RecordingAnalytics {
public:
    struct Port final : FirebaseAnalyticsPort {
        std::vector<std::pair<std::string, EventParams>> events;
        std::vector<std::string> screens;
        Task<void> logEvent(std::string name, EventParams params) override {
            events.emplace_back(std::move(name), std::move(params));
            co_return;
        }
        Task<void> logScreenView(std::string name, std::string) override {
            screens.push_back(std::move(name));
            co_return;
        }
        Task<void> logLogin(std::string) override { co_return; }
        Task<void> setUserProperty(std::string, std::string) override { co_return; }
    };

    RecordingAnalytics() { Analytics::enable(port_); }
    ~RecordingAnalytics() { Analytics::enable(nullptr); }
    RecordingAnalytics(const RecordingAnalytics&) = delete;
    RecordingAnalytics& operator=(const RecordingAnalytics&) = delete;

    const std::vector<std::pair<std::string, EventParams>>& events() const { return port_->events; }
    const std::vector<std::string>& screens() const { return port_->screens; }
    // Each event as "name" followed by " key=value" for its parameters, in order.
    std::vector<std::string> eventLines() const {
        std::vector<std::string> out;
        for (const auto& [name, params] : port_->events) {
            std::string line = name;
            for (const auto& [k, v] : params.items()) line += " " + k + "=" + (v.is_string() ? v.get<std::string>() : v.dump());
            out.push_back(std::move(line));
        }
        return out;
    }
    void clear() {
        port_->events.clear();
        port_->screens.clear();
    }

private:
    std::shared_ptr<Port> port_ = std::make_shared<Port>();
};

}  // namespace qx::sim
