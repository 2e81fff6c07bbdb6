#pragma once
// Everything AppState::boot and the constructor are given. The real set is made
// by realAppDeps (RealAdapters.h); tests fill it with fakes.
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "app/core/state/AppPorts.h"
#include "app/core/store/SecureTokenStore.h"
#include "app/core/util/Random.h"

#include <functional>
#include <memory>
#include <string>

namespace qx {

struct AppDeps {
    Clock* clock = nullptr;    // nullptr: the process-wide clock
    Random* random = nullptr;  // nullptr: the process-wide random source
    // Opens the settings store (default: SecureTokenStore::shared).
    std::function<SharedResult<SecureTokenStore::Ptr>()> openStore;
    // Makes the backend client over the opened store.
    std::function<std::unique_ptr<AppBackend>(SecureTokenStore::Ptr)> makeApi;
    // Makes the tunnel driver (called by the constructor).
    std::function<std::unique_ptr<AppTunnel>()> makeTunnel;
    std::shared_ptr<TcpProber> prober;
    std::shared_ptr<NetProbes> probes;
    std::shared_ptr<AppTelemetry> telemetry;
    std::shared_ptr<GoogleSignInPort> google;
    std::shared_ptr<PushPort> push;
    // The system's language reduced to one of the 23 codes (default: deviceLang).
    std::function<std::string()> deviceLang;
    // The Google project's server client id (configuration).
    std::string googleServerClientId;
};

}  // namespace qx
