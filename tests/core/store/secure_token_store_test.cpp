#include "app/core/config/AppVersion.h"
#include "app/core/store/DeviceMeta.h"
#include "app/core/store/SecureTokenStore.h"
#include "app/core/util/Random.h"
#include "sim/clock/VirtualClock.h"
#include "tests/support/FixedRandom.h"
#include "tests/core/store/FakeSecureStorage.h"
#include "tests/core/store/Outcome.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

using qx::SecureTokenStore;
using qx::Task;
using qx::WgKeyPair;
using qx::test::FakeSecureStorage;
using qx::test::now;
using qx::test::observe;

namespace {

std::shared_ptr<FakeSecureStorage> fake() { return std::make_shared<FakeSecureStorage>(); }

SecureTokenStore::Ptr open(const std::shared_ptr<FakeSecureStorage>& s) { return now(SecureTokenStore::create(s)); }

std::string show(bool b) { return b ? "true" : "false"; }
std::string show(const std::string& s) { return s; }
std::string show(const std::optional<std::string>& s) { return s ? *s : "<absent>"; }
std::string show(const std::vector<std::string>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "|" : "") + v[i];
    return out + "]";
}

template <typename T>
std::function<std::string(SecureTokenStore&)> reader(Task<T> (SecureTokenStore::*m)()) {
    return [m](SecureTokenStore& s) { return show(now((s.*m)())); };
}

const std::regex kUuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

}  // namespace

TEST(SecureTokenStore, TypedReadersGiveTheirDefaultsAndParseStoredText) {
    struct Row {
        const char* key;
        std::optional<std::string> stored;
        std::function<std::string(SecureTokenStore&)> read;
        std::string expected;
    };
    const std::optional<std::string> absent;
    const std::vector<Row> rows = {
        {"qx_token", absent, reader(&SecureTokenStore::token), "<absent>"},
        {"qx_token", "abc", reader(&SecureTokenStore::token), "abc"},
        {"qx_lang", absent, reader(&SecureTokenStore::getLang), "<absent>"},
        {"qx_proto", absent, reader(&SecureTokenStore::getProto), "auto"},
        {"qx_proto", "quorguard", reader(&SecureTokenStore::getProto), "quorguard"},
        {"qx_proto", "quorguardx", reader(&SecureTokenStore::getProto), "quorguardx"},
        {"qx_proto", "wireguard", reader(&SecureTokenStore::getProto), "wireguard"},
        {"qx_proto", "WireGuard", reader(&SecureTokenStore::getProto), "auto"},
        {"qx_proto", "openvpn", reader(&SecureTokenStore::getProto), "auto"},
        {"qx_killswitch", absent, reader(&SecureTokenStore::getKill), "true"},
        {"qx_killswitch", "0", reader(&SecureTokenStore::getKill), "false"},
        {"qx_killswitch", "true", reader(&SecureTokenStore::getKill), "false"},
        {"qx_killswitch", "", reader(&SecureTokenStore::getKill), "false"},
        {"qx_killswitch", "1", reader(&SecureTokenStore::getKill), "true"},
        {"qx_adblock", absent, reader(&SecureTokenStore::getAdBlock), "true"},
        {"qx_adblock", "0", reader(&SecureTokenStore::getAdBlock), "false"},
        {"qx_adblock", "true", reader(&SecureTokenStore::getAdBlock), "false"},
        {"qx_autoconn_win", absent, reader(&SecureTokenStore::getAutoConn), "false"},
        {"qx_autoconn_win", "1", reader(&SecureTokenStore::getAutoConn), "true"},
        {"qx_perapp_on", absent, reader(&SecureTokenStore::getPerApp), "false"},
        {"qx_perapp_on", " 1", reader(&SecureTokenStore::getPerApp), "false"},
        {"qx_perapp_exe", absent, reader(&SecureTokenStore::getPerAppExe), "[]"},
        {"qx_perapp_exe", "", reader(&SecureTokenStore::getPerAppExe), "[]"},
        {"qx_perapp_exe", R"(["a.exe","b.exe"])", reader(&SecureTokenStore::getPerAppExe), "[a.exe|b.exe]"},
        {"qx_perapp_exe", R"({"a":1})", reader(&SecureTokenStore::getPerAppExe), "[]"},
        {"qx_perapp_exe", "not json", reader(&SecureTokenStore::getPerAppExe), "[]"},
        {"qx_game_on", "1", reader(&SecureTokenStore::getGameMode), "true"},
        {"qx_game_ids", R"([1,"cs2"])", reader(&SecureTokenStore::getGameIds), "[1|cs2]"},
        {"qx_game_ids", "[", reader(&SecureTokenStore::getGameIds), "[]"},
        {"qx_excl_apps", "x", reader(&SecureTokenStore::getExcludedApps), "x"},
        {"qx_recent_servers", absent, reader(&SecureTokenStore::getRecentServers), "[]"},
        {"qx_recent_servers", R"(["s1","s2","",7])", reader(&SecureTokenStore::getRecentServers), "[s1|s2]"},
        {"qx_recent_servers", "s1,s2", reader(&SecureTokenStore::getRecentServers), "[]"},
        {"qx_recent_servers", R"("s1")", reader(&SecureTokenStore::getRecentServers), "[]"},
        {"qx_conn", "{}", reader(&SecureTokenStore::getConn), "{}"},
        {"qx_servers_cache", absent, reader(&SecureTokenStore::getServersCache), "<absent>"},
        {"qx_game_catalog", "[]", reader(&SecureTokenStore::getGameCatalog), "[]"},
        {"qx_netmem", "{}", reader(&SecureTokenStore::getNetMem), "{}"},
        {"qx_api_host", "api.example", reader(&SecureTokenStore::getApiHost), "api.example"},
        {"qx_last_win_ver", "0.0.35", reader(&SecureTokenStore::getLastWinVer), "0.0.35"},
        {"qx_first_conn", absent, reader(&SecureTokenStore::getFirstConn), "false"},
        {"qx_first_conn", "1", reader(&SecureTokenStore::getFirstConn), "true"},
        {"qx_anon", "0", reader(&SecureTokenStore::getAnon), "false"},
        {"qx_anon", "1", reader(&SecureTokenStore::getAnon), "true"},
    };
    for (const auto& row : rows) {
        auto s = fake();
        if (row.stored) s->data[row.key] = *row.stored;
        auto store = open(s);
        EXPECT_EQ(row.read(*store), row.expected) << row.key << " = " << show(row.stored);
    }
}

TEST(SecureTokenStore, PlatformReadErrorsReadAsAbsentWithEachDefault) {
    auto s = fake();
    s->data = {{"qx_killswitch", "0"}, {"qx_token", "t"}, {"qx_proto", "wireguard"}, {"qx_perapp_exe", "[\"a\"]"}};
    auto store = open(s);
    s->failReads = true;
    EXPECT_EQ(now(store->token()), std::nullopt);
    EXPECT_TRUE(now(store->getKill()));
    EXPECT_TRUE(now(store->getAdBlock()));
    EXPECT_FALSE(now(store->getAutoConn()));
    EXPECT_EQ(now(store->getProto()), "auto");
    EXPECT_TRUE(now(store->getPerAppExe()).empty());
}

TEST(SecureTokenStore, WritersStoreTheAgreedTextForms) {
    auto s = fake();
    auto store = open(s);
    now(store->saveKill(false));
    now(store->saveAdBlock(true));
    now(store->saveAnon(true));
    now(store->saveAutoConn(false));
    now(store->saveRecentServers({"a", "b"}));
    now(store->saveFirstConn());
    now(store->saveLoginManual());
    now(store->saveLastWinVer());
    now(store->setToken("tok"));
    EXPECT_EQ(s->data["qx_killswitch"], "0");
    EXPECT_EQ(s->data["qx_adblock"], "1");
    EXPECT_EQ(s->data["qx_anon"], "1");
    EXPECT_EQ(s->data["qx_autoconn_win"], "0");
    EXPECT_EQ(s->data["qx_recent_servers"], R"(["a","b"])");
    EXPECT_EQ(s->data["qx_first_conn"], "1");
    EXPECT_EQ(s->data["qx_login_manual"], "1");
    EXPECT_EQ(s->data["qx_last_win_ver"], std::string(qx::kAppVersion));
    now(store->clear());
    EXPECT_EQ(s->data.count("qx_token"), 0u);
}

TEST(SecureTokenStore, SwitchIsWrittenBeforeItsListAndAFailedSwitchStopsTheList) {
    auto s = fake();
    auto store = open(s);
    s->log.clear();
    now(store->savePerApp(true, {"a.exe"}));
    now(store->saveGameMode(false, {}));
    EXPECT_EQ(s->log, (std::vector<std::string>{"w:qx_perapp_on", "w:qx_perapp_exe", "w:qx_game_on", "w:qx_game_ids"}));
    EXPECT_EQ(s->data["qx_perapp_exe"], R"(["a.exe"])");
    EXPECT_EQ(s->data["qx_game_ids"], "[]");

    s->failWrites = {"qx_perapp_on"};
    auto r = observe(store->savePerApp(false, {"b.exe"}));
    EXPECT_TRUE(r->failed());
    EXPECT_EQ(s->data["qx_perapp_exe"], R"(["a.exe"])");
    EXPECT_EQ(s->data["qx_perapp_on"], "1");  // the old value stays
}

TEST(SecureTokenStore, DeviceIdIsMadeWhenAbsentOrEmptyAndKeptAfterwards) {
    auto s = fake();
    auto first = open(s);
    EXPECT_TRUE(std::regex_match(first->deviceId(), kUuidV4)) << first->deviceId();
    EXPECT_EQ(s->data["qx_device_id"], first->deviceId());
    EXPECT_EQ(open(s)->deviceId(), first->deviceId());

    s->data["qx_device_id"] = "";
    auto renewed = open(s);
    EXPECT_TRUE(std::regex_match(renewed->deviceId(), kUuidV4));
    EXPECT_NE(renewed->deviceId(), first->deviceId());
    EXPECT_EQ(s->data["qx_device_id"], renewed->deviceId());
}

TEST(SecureTokenStore, DeviceIdSurvivesAFailingWriteAndFailingReadForThisRun) {
    auto s = fake();
    s->failWrites = {"qx_device_id"};
    s->failReads = true;
    auto store = open(s);
    EXPECT_TRUE(std::regex_match(store->deviceId(), kUuidV4));
    EXPECT_EQ(s->data.count("qx_device_id"), 0u);
}

// A read that fails says nothing about what is stored: the stored id is never
// replaced (the backend would see a new device), even when writes work again.
TEST(SecureTokenStore, AFailedReadKeepsTheStoredIdAndUsesANewOneForThisRunOnly) {
    auto s = fake();
    s->data["qx_device_id"] = "3f2a9c4e-1b7d-4e8a-9c21-5d6e7f8a9b0c";
    s->failReads = true;
    auto store = open(s);
    EXPECT_TRUE(std::regex_match(store->deviceId(), kUuidV4));
    EXPECT_NE(store->deviceId(), "3f2a9c4e-1b7d-4e8a-9c21-5d6e7f8a9b0c");
    EXPECT_EQ(s->count("w:qx_device_id"), 0);
    EXPECT_EQ(s->data["qx_device_id"], "3f2a9c4e-1b7d-4e8a-9c21-5d6e7f8a9b0c");

    s->failReads = false;
    EXPECT_EQ(open(s)->deviceId(), "3f2a9c4e-1b7d-4e8a-9c21-5d6e7f8a9b0c");
}

TEST(SecureTokenStore, UuidSetsVersionAndVariantBits) {
    std::uint8_t ones[16], zeros[16] = {};
    std::fill(std::begin(ones), std::end(ones), 0xFF);
    EXPECT_EQ(qx::store::uuidV4(zeros), "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(qx::store::uuidV4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(SecureTokenStore, SharedOpensOnceForConcurrentFirstUsers) {
    auto s = fake();
    s->gate.emplace();
    qx::PluginRegistrar::instance().add(qx::plugin_names::kSecureStorage, s);
    SecureTokenStore::resetSharedForTesting();

    auto a = SecureTokenStore::shared();
    auto b = SecureTokenStore::shared();
    auto ra = observe(a.task());
    auto rb = observe(b.task());
    EXPECT_FALSE(ra->done);
    EXPECT_EQ(s->count("r:qx_device_id"), 1);
    s->gate->resolve();
    ASSERT_TRUE(ra->done && rb->done);
    EXPECT_EQ(ra->value->get(), rb->value->get());
    auto late = now(SecureTokenStore::shared().task());
    EXPECT_EQ(late.get(), ra->value->get());
    EXPECT_EQ(s->count("r:qx_device_id"), 1);
    EXPECT_EQ(s->count("w:qx_device_id"), 1);

    SecureTokenStore::resetSharedForTesting();
    qx::PluginRegistrar::instance().remove(qx::plugin_names::kSecureStorage);
}

TEST(SecureTokenStore, WithoutAPlugInReadsAreAbsentAndWritesFail) {
    qx::PluginRegistrar::instance().remove(qx::plugin_names::kSecureStorage);
    SecureTokenStore::resetSharedForTesting();
    auto store = now(SecureTokenStore::shared().task());
    EXPECT_TRUE(std::regex_match(store->deviceId(), kUuidV4));
    EXPECT_TRUE(now(store->getKill()));
    EXPECT_TRUE(observe(store->setToken("x"))->failed());
    SecureTokenStore::resetSharedForTesting();
}

// --- device key pair -------------------------------------------------------

namespace {
const WgKeyPair kPairA = qx::makeWgKeyPair(qx::Random::instance());
const WgKeyPair kPairB = qx::makeWgKeyPair(qx::Random::instance());

std::vector<std::uint8_t> bytesOf(const std::string& base64) {
    unsigned char raw[32];
    if (!qx::base64Decode32(base64, raw)) return {};
    return {raw, raw + 32};
}
}  // namespace

// Without a generator of its own, the store makes the pair as the tunnel's key
// code does: RFC 7748's scalar drawn, clamped, and its X25519 public key.
TEST(SecureTokenStore, AFreshDevicePairIsTheClampedX25519Pair) {
    qx::test::FixedRandom alice(qx::test::fromHex(qx::test::kRfc7748AlicePrivate));
    qx::Random::setInstance(&alice);
    auto s = fake();
    const WgKeyPair got = now(open(s)->deviceKeys());
    qx::Random::setInstance(nullptr);

    auto clamped = qx::test::fromHex(qx::test::kRfc7748AlicePrivate);
    clamped[0] &= 248;
    clamped[31] = static_cast<std::uint8_t>((clamped[31] & 127) | 64);
    EXPECT_EQ(bytesOf(got.privateKey), clamped);
    EXPECT_EQ(bytesOf(got.publicKey), qx::test::fromHex(qx::test::kRfc7748AlicePublic));
    EXPECT_EQ(s->data["qx_wg_priv"], got.privateKey);
    EXPECT_EQ(s->data["qx_wg_pub"], got.publicKey);
}

TEST(SecureTokenStore, DeviceKeysNeverPairAPrivateKeyWithAForeignPublicKey) {
    struct Row {
        const char* name;
        std::optional<std::string> priv, pub;
        bool expectFresh;  // else the pair of the stored private key
    };
    const std::vector<Row> rows = {
        {"nothing stored", std::nullopt, std::nullopt, true},
        {"both halves of one pair", kPairA.privateKey, kPairA.publicKey, false},
        {"private only", kPairA.privateKey, std::nullopt, false},
        {"private and empty public", kPairA.privateKey, "", false},
        {"halves of two pairs", kPairA.privateKey, kPairB.publicKey, false},
        {"public only", std::nullopt, kPairB.publicKey, true},
        {"empty private", "", kPairB.publicKey, true},
        {"private not a key", "garbage", kPairA.publicKey, true},
    };
    for (const auto& row : rows) {
        auto s = fake();
        if (row.priv) s->data["qx_wg_priv"] = *row.priv;
        if (row.pub) s->data["qx_wg_pub"] = *row.pub;
        auto store = open(s);
        store->setKeyPairGenerator([]() -> Task<WgKeyPair> { co_return kPairB; });
        const WgKeyPair got = now(store->deviceKeys());
        EXPECT_EQ(got, row.expectFresh ? kPairB : kPairA) << row.name;
        EXPECT_EQ(qx::publicKeyOf(got.privateKey), got.publicKey) << row.name;
        EXPECT_EQ(s->data["qx_wg_priv"], got.privateKey) << row.name;
        EXPECT_EQ(s->data["qx_wg_pub"], got.publicKey) << row.name;
        // Cached: a changed store does not change the pair of this run.
        s->data.clear();
        EXPECT_EQ(now(store->deviceKeys()), got) << row.name;
    }
}

TEST(SecureTokenStore, FreshPairWritesPrivateFirstAndFailedWritesFailTheCall) {
    auto s = fake();
    s->data["qx_wg_pub"] = kPairA.publicKey;
    auto store = open(s);
    store->setKeyPairGenerator([]() -> Task<WgKeyPair> { co_return kPairB; });

    // The private write fails: nothing is handed out, nothing changes.
    s->failWrites = {"qx_wg_priv"};
    EXPECT_TRUE(observe(store->deviceKeys())->failed());
    EXPECT_EQ(s->data.count("qx_wg_priv"), 0u);
    EXPECT_EQ(s->data["qx_wg_pub"], kPairA.publicKey);

    // The public write fails after the private one landed: the call fails, the
    // store holds B's private half with A's public half...
    s->failWrites = {"qx_wg_pub"};
    s->log.clear();
    EXPECT_TRUE(observe(store->deviceKeys())->failed());
    EXPECT_EQ((std::vector<std::string>(s->log.end() - 2, s->log.end())),
              (std::vector<std::string>{"w:qx_wg_priv", "w:qx_wg_pub"}));
    EXPECT_EQ(s->data["qx_wg_priv"], kPairB.privateKey);
    EXPECT_EQ(s->data["qx_wg_pub"], kPairA.publicKey);

    // ...and the next call still gives B whole, even while the repair write fails.
    const WgKeyPair got = now(store->deviceKeys());
    EXPECT_EQ(got, kPairB);
    s->failWrites.clear();
    auto again = open(s);
    EXPECT_EQ(now(again->deviceKeys()), kPairB);
    EXPECT_EQ(s->data["qx_wg_pub"], kPairB.publicKey);
}

TEST(SecureTokenStore, GeneratorFailureStoresNothing) {
    auto s = fake();
    auto store = open(s);
    store->setKeyPairGenerator([]() -> Task<WgKeyPair> {
        throw std::runtime_error("no randomness");
        co_return WgKeyPair{};
    });
    EXPECT_TRUE(observe(store->deviceKeys())->failed());
    EXPECT_EQ(s->data.count("qx_wg_priv") + s->data.count("qx_wg_pub"), 0u);
}

// --- start-up helpers ------------------------------------------------------

TEST(SavedLangWithin, GivesTheStoredLanguageOrAbsentAfter1500ms) {
    qx::sim::VirtualClock clock;
    {
        auto s = fake();
        s->data["qx_lang"] = "ja";
        auto store = qx::SharedResult<SecureTokenStore::Ptr>(SecureTokenStore::create(s));
        EXPECT_EQ(now(qx::savedLangWithin(store, clock)), "ja");
    }
    {
        // The store hangs: absent exactly at 1500 ms, not before.
        auto s = fake();
        s->data["qx_lang"] = "ja";
        s->gate.emplace();
        auto store = qx::SharedResult<SecureTokenStore::Ptr>(SecureTokenStore::create(s));
        auto r = observe(qx::savedLangWithin(store, clock));
        clock.advance(1499);
        EXPECT_FALSE(r->done);
        clock.advance(1);
        ASSERT_TRUE(r->done);
        EXPECT_EQ(*r->value, std::nullopt);
        s->gate->resolve();  // the late answer is dropped
        EXPECT_EQ(*r->value, std::nullopt);
    }
    {
        // A store that failed to open gives absent, not an error.
        qx::Deferred<SecureTokenStore::Ptr> broken;
        broken.reject(std::make_exception_ptr(std::runtime_error("open failed")));
        auto store = qx::SharedResult<SecureTokenStore::Ptr>(broken.task());
        EXPECT_EQ(now(qx::savedLangWithin(store, clock)), std::nullopt);
    }
}

namespace {
class ScriptedDeviceInfo final : public qx::DeviceInfoService {
public:
    std::optional<std::string> name;  // absent: the service fails
    Task<std::string> computerName() override {
        if (!name) throw std::runtime_error("service unavailable");
        co_return *name;
    }
};

void resetMeta() {
    qx::gAppVersion = "0.0.0";
    qx::gDeviceName = "Mobile";
    qx::gDeviceType = "mobile";
}
}  // namespace

TEST(InitDeviceMeta, SetsVersionNameAndTypeOrKeepsStartValues) {
    struct Row {
        std::optional<std::string> computer;
        std::string name, type;
    };
    const std::vector<Row> rows = {
        {"DESKTOP-7Q", "DESKTOP-7Q", "desktop"},
        {"", "Windows PC", "desktop"},
        {std::nullopt, "Mobile", "mobile"},
    };
    for (const auto& row : rows) {
        resetMeta();
        ScriptedDeviceInfo info;
        info.name = row.computer;
        now(qx::initDeviceMeta(info));
        EXPECT_EQ(qx::gAppVersion, "0.0.36");
        EXPECT_EQ(qx::gDeviceName, row.name);
        EXPECT_EQ(qx::gDeviceType, row.type);
    }
    resetMeta();
}
