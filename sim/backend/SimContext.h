#pragma once
// Everything the simulator's handlers share: options, clock, the world, the
// accounts and sessions, codes, registrations, fault knobs and the recorder.
#include "base/async/Clock.h"
#include "app/core/util/Random.h"
#include "sim/backend/SimAccounts.h"
#include "sim/backend/SimFaults.h"
#include "sim/backend/SimGames.h"
#include "sim/backend/SimOptions.h"
#include "sim/backend/SimOtp.h"
#include "sim/backend/SimQr.h"
#include "sim/backend/SimRecorder.h"
#include "sim/backend/SimRegistry.h"
#include "sim/backend/SimWorld.h"
#include "sim/backend/TunnelWatch.h"

#include <functional>

namespace qx::sim {

struct SimContext {
    SimContext(const SimOptions& o, Clock& c);

    SimOptions opt;
    Clock& clock;
    SimWorld world;
    SimAccounts accounts;
    SimOtp otp;
    SimQr qr;
    SimRegistry registry;
    SimGames games;
    SimFaults faults;
    SimRecorder recorder;
    TunnelWatch tunnel;
    SeededRandom codes;   // one-time and QR codes: repeatable for a seed
    SeededRandom chance;  // the error-rate draw
    quint16 mainPort = 0;

    std::function<void(bool)> setMainDown;  // set by the simulator

    std::int64_t now() const { return clock.nowMs(); }
    int loadOf(const SimServer& s) const;
    void saveAccounts();
    void say(const QString& line) const;                 // a console line (stderr)
    void announce(const nlohmann::ordered_json& event) const;  // a JSON line on stdout
};

}  // namespace qx::sim
