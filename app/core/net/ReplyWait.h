#pragma once
// Waiting for a network reply under deadlines of the injected clock. Qt's own
// transfer timeout is an inactivity timer, so a deadline aborts the reply itself.
#include "base/async/Clock.h"
#include "base/async/Task.h"

#include <cstdint>
#include <optional>

class QNetworkReply;

namespace qx {

struct ReplyLimits {
    std::int64_t totalMs = 0;               // the whole exchange, body included
    std::optional<std::int64_t> connectMs;  // until the request has gone out
    std::optional<std::int64_t> bodyLimit;  // bytes waiting to be read before the reply is aborted
    bool statusIsEnough = false;            // the wait ends once the status line has arrived
};

// Waits until reply finishes (or, with statusIsEnough, shows its status), aborting
// it when a limit passes first; true when a deadline aborted it. The reply stays
// the caller's. A reply disconnected or deleted without finishing (its owner is
// going away) leaves the wait pending.
Task<bool> awaitReply(QNetworkReply* reply, Clock& clock, ReplyLimits limits);

}  // namespace qx
