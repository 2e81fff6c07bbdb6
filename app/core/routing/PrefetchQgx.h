#pragma once
// One connect session's prefetched registration for the second protocol. No
// prefetch is started on this platform, so only none, dung and bo are reached;
// the holder still answers every question the connect code puts to it.
#include "base/async/Combinators.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace qx {

// A registration reply that is still on its way (the backend's reply data).
using PendingRegistration = SharedResult<nlohmann::json>;

class PrefetchQgx {
public:
    enum class St { none, bay, trao, cho, dung, bo };

    using AttemptSource = std::function<int()>;
    using Logger = std::function<void(const std::string&)>;

    // logger empty: the "QXNOI prefetch " debug line.
    explicit PrefetchQgx(AttemptSource attemptSource, Logger logger = {});

    void batDauPhien();
    std::optional<PendingRegistration> nhan(const std::string& serverId);
    bool boVi(const std::string& reason);
    void daDung(std::int64_t nowMs);
    std::optional<std::pair<std::string, std::string>> layCommit(const std::string& serverId);  // (key, server id)

    int session() const { return session_; }
    St state() const { return state_; }
    int attempt() const { return attempt_; }
    int pre() const { return pre_; }
    int esc() const { return esc_; }

private:
    void log(const std::string& text) const { logger_(text); }

    AttemptSource attemptSource_;
    Logger logger_;
    int session_ = 0;
    St state_ = St::none;
    int attempt_ = -1;
    std::string serverId_;
    std::string key_;
    std::optional<PendingRegistration> handed_;
    std::optional<std::int64_t> fetchedAtMs_;
    bool commitPending_ = false;
    int pre_ = 0;
    int esc_ = 0;
};

}  // namespace qx
