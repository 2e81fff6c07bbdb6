#pragma once
// A minimal listener list for port events (tray clicks, window blur, ...).
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qx {

template <typename... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;
    using Id = std::uint64_t;

    Id connect(Slot s) {
        slots_.emplace_back(++next_, std::move(s));
        return next_;
    }
    void disconnect(Id id) {
        std::erase_if(slots_, [id](const auto& p) { return p.first == id; });
    }
    // Listeners connected during delivery hear the next emission, not this one.
    void notify(Args... args) const {
        auto copy = slots_;
        for (auto& [id, s] : copy) s(args...);
    }
    std::size_t size() const { return slots_.size(); }

private:
    Id next_ = 0;
    std::vector<std::pair<Id, Slot>> slots_;
};

}  // namespace qx
