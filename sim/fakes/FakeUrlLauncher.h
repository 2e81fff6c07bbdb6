#pragma once
#include "platform/ports/UrlLauncher.h"
#include "sim/fakes/Scripted.h"

namespace qx::sim {

class FakeUrlLauncher final : public UrlLauncher, public Scripted {
public:
    using Scripted::Scripted;
    std::vector<std::string> launched;
    bool answer = true;

    Task<bool> canLaunch(std::string url) override {
        co_await enter("canLaunch", url);
        co_return answer;
    }
    Task<bool> launch(std::string url) override {
        co_await enter("launch", url);
        launched.push_back(url);
        co_return answer;
    }
};

}  // namespace qx::sim
