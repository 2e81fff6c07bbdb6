/*
 * Builds the state shared by the simulator's handlers from its options, seeds its random
 * generators, and offers load calculation, account saving and output as messages on stderr or JSON
 * events on stdout.
 */
#include "sim/backend/SimContext.h"

#include <algorithm>
#include <cstdio>

namespace qx::sim {

SimContext::SimContext(const SimOptions& o, Clock& c)
    : opt(o),
      clock(c),
      world(o.seed, o.qgxMode.toStdString(), o.serverNet),
      accounts(o.stateDir + QStringLiteral("/accounts.json"), c.nowMs()),
      otp(o.otpTtlMs, o.otpResendMs),
      qr(o.stateDir, o.qrTtlMs),
      registry(world, o.wgPortBase),
      games(world),
      recorder(o.stateDir),
      tunnel(o.controlDir),
      codes(o.seed ^ 0x6f7470636f646573ULL),
      chance(o.seed ^ 0x6661756c74730000ULL) {
    faults.latencyMs = o.latencyMs;
    faults.errorRate = o.errorRate;
    faults.mainDown = o.mainDown;
    faults.refuseRegistration = o.refuseRegistration;
    faults.tokenTtlMs = o.tokenTtlMs;
}

int SimContext::loadOf(const SimServer& s) const {
    // Each active registration adds 3 to the base load, capped at 100: 40 with 5 active gives 55,
    // 90 with 4 gives 100.
    return std::min(100, s.baseLoad + 3 * registry.activeOn(s.id));
}

void SimContext::saveAccounts() {
    QString error;
    if (!accounts.save(&error)) say(QStringLiteral("cannot save accounts: %1").arg(error));
}

void SimContext::say(const QString& line) const {
    if (opt.quiet) return;
    std::fprintf(stderr, "[sim] %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void SimContext::announce(const nlohmann::ordered_json& event) const {
    if (opt.quiet) return;
    // Invalid UTF-8 is replaced instead of throwing, and line breaks in values are escaped, so one
    // event stays one line.
    const std::string text = event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace qx::sim
