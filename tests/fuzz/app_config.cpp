// The remote application configuration as the application state loads it: any
// answer of the backend leaves a usable state (a bare API host, a positive
// device limit) and the update check works on whatever minimum it names.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/api/ApiConfig.h"
#include "app/core/models/JsonText.h"
#include "app/core/state/AppState.h"
#include "tests/core/state/AppStateFixture.h"

namespace {

using namespace qx;

template <typename T>
Task<void> capture(SharedResult<T> r, std::shared_ptr<std::optional<detail::Stored<T>>> v,
                   std::shared_ptr<std::exception_ptr> e) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await r;
            v->emplace();
        } else {
            T x = co_await r;
            v->emplace(std::move(x));
        }
    } catch (...) {
        *e = std::current_exception();
    }
}

struct Bench {
    sim::ScopedVirtualClock vclock;
    sim::VirtualClock& clock = *vclock;
    SeededRandom rng{7};
    std::shared_ptr<sim::FakeSecureStorage> storage = std::make_shared<sim::FakeSecureStorage>(clock);
    SecureTokenStore::Ptr store;
    test::FakeBackend* backend = nullptr;
    std::unique_ptr<AppState> state;

    template <typename T>
    T run(Task<T> task) {
        SharedResult<T> r(std::move(task));
        clock.advanceUntil([&] { return r.isReady(); }, 120'000);
        QX_FUZZ_CHECK(r.isReady());
        auto v = std::make_shared<std::optional<detail::Stored<T>>>();
        auto e = std::make_shared<std::exception_ptr>();
        capture(r, v, e);
        QX_FUZZ_CHECK(!*e);
        if constexpr (!std::is_void_v<T>) return std::move(**v);
    }

    Bench() {
        fuzz::ensureApp();
        Random::setInstance(&rng);
        store = run(SecureTokenStore::create(storage));
        AppDeps d;
        d.clock = &clock;
        d.random = &rng;
        d.makeTunnel = [this] { return std::unique_ptr<AppTunnel>(std::make_unique<test::FakeTunnel>(clock)); };
        d.prober = std::make_shared<test::FakeProber>(clock);
        d.probes = std::make_shared<test::FakeProbes>(clock);
        d.telemetry = std::make_shared<test::FakeTelemetry>();
        d.google = std::make_shared<test::FakeGoogle>(clock);
        d.push = std::make_shared<test::FakePush>(clock);
        d.deviceLang = [] { return std::string("en"); };
        auto api = std::make_unique<test::FakeBackend>(clock, store);
        backend = api.get();
        state = std::make_unique<AppState>(std::move(d), std::move(api), store);
    }
};

Bench& bench() {
    static Bench* b = new Bench;  // kept to the end: nothing runs at exit
    return *b;
}

}  // namespace

// Fields: the configuration JSON, an application version to compare with its minimum.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = fuzz::fields(fuzz::asText(data, size), 2);
    const nlohmann::json cfg = json::parseOutside(f[0]);
    Bench& b = bench();
    ApiConfig::reset();
    b.backend->appConfig = cfg.is_discarded() ? nlohmann::json::object() : cfg;
    b.run(b.state->loadAppConfig());

    const std::string host = ApiConfig::hostChinh();
    QX_FUZZ_CHECK(ApiConfig::isBareHost(host));
    QX_FUZZ_CHECK(b.state->maxDevices() > 0);
    for (const auto& u : b.state->adblockUrls()) QX_FUZZ_CHECK(!u.empty());
    (void)b.state->mustUpdate();
    (void)b.state->storeUrl();
    (void)AppState::versionBelow(f[1], b.state->minVersion());
    (void)AppState::versionBelow(b.state->minVersion(), f[1]);
    QX_FUZZ_CHECK(!AppState::versionBelow(f[1], f[1]));
    return 0;
}
