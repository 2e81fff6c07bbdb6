#pragma once
#include "platform/ports/DisplayList.h"
#include "sim/fakes/Scripted.h"

namespace qx::sim {

class FakeDisplayList final : public DisplayList, public Scripted {
public:
    using Scripted::Scripted;
    // The first display is the primary one.
    std::vector<Display> list{{"1", "Primary", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}};
    Point cursor{100, 100};

    Task<std::vector<Display>> displays() override {
        co_await enter("displays");
        auto copy = list;  // a plain co_return of a member moves it out (QCoro 0.8)
        co_return copy;
    }
    Task<Display> primaryDisplay() override {
        co_await enter("primaryDisplay");
        co_return list.empty() ? Display{} : list.front();
    }
    Task<Point> cursorScreenPoint() override {
        co_await enter("cursorScreenPoint");
        co_return cursor;
    }
};

}  // namespace qx::sim
