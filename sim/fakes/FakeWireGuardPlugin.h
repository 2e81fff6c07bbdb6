#pragma once
#include "platform/ports/WireGuardPlugin.h"
#include "sim/fakes/Scripted.h"

namespace qx::sim {

class FakeWireGuardPlugin final : public WireGuardPlugin, public Scripted {
public:
    using Scripted::Scripted;
    std::string flag;
    std::string location;

    Task<void> initialize() override { co_await enter("initialize"); }
    Task<void> setNotificationInfo(std::string f, std::string loc) override {
        co_await enter("setNotificationInfo", f + "|" + loc);
        flag = std::move(f);
        location = std::move(loc);
    }
};

}  // namespace qx::sim
