#include "app/core/store/SecureTokenStore.h"

#include "app/core/config/AppVersion.h"
#include "app/core/util/Random.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>

namespace qx {

namespace {

// Stands in when no secure-storage plug-in is registered: every call fails as a
// missing plug-in, so reads give absent and writes report the failure.
class MissingSecureStorage final : public SecureStorage {
public:
    Task<std::optional<std::string>> read(std::string) override {
        throw missing();
        // Never reached, but a co_return makes the method a coroutine, so the exception travels in
        // the Task and appears at the co_await instead of at the call. The overrides below rely on
        // the same.
        co_return std::nullopt;
    }
    Task<void> write(std::string, std::string) override {
        throw missing();
        co_return;
    }
    Task<void> remove(std::string) override {
        throw missing();
        co_return;
    }
    Task<std::map<std::string, std::string>> readAll() override {
        throw missing();
        co_return std::map<std::string, std::string>{};
    }
    Task<void> removeAll() override {
        throw missing();
        co_return;
    }

private:
    static MissingPluginException missing() {
        return MissingPluginException("No implementation found for plug-in " +
                                      std::string(plugin_names::kSecureStorage));
    }
};

// The slot starts out invalid, which shared() takes as "not opened yet".
SharedResult<SecureTokenStore::Ptr>& sharedSlot() {
    static SharedResult<SecureTokenStore::Ptr> slot;
    return slot;
}

// The empty deleter makes this a non-owning pointer, so a registered plug-in has to outlive the
// store built on it.
std::shared_ptr<SecureStorage> platformStorage() {
    if (auto* s = PluginRegistrar::instance().find<SecureStorage>(plugin_names::kSecureStorage))
        return std::shared_ptr<SecureStorage>(s, [](SecureStorage*) {});  // the registrar owns it
    return std::make_shared<MissingSecureStorage>();
}

// An empty list becomes "[]", not empty text. dump() throws on strings that are not valid UTF-8.
std::string listJson(const std::vector<std::string>& items) { return nlohmann::json(items).dump(); }

// Joins the wait for the store and the read into one task, so savedLangWithin can put a single
// time limit on both.
Task<std::optional<std::string>> langOf(SharedResult<SecureTokenStore::Ptr> store) {
    SecureTokenStore::Ptr s = co_await store;
    std::optional<std::string> lang = co_await s->getLang();
    co_return lang;
}

}  // namespace

namespace store {
std::string uuidV4(const std::uint8_t in[16]) {
    std::array<std::uint8_t, 16> b{};
    for (int i = 0; i < 16; ++i) b[i] = in[i];
    // The high half of byte 6 is the version: 0xFF becomes 0x4F.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 are the variant, binary 10: 0xFF becomes 0xBF and 0x00 becomes
    // 0x80.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(36);
    // Two hex digits plus the terminator that snprintf writes; only the digits are appended.
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in
        // total.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        std::snprintf(hex, sizeof hex, "%02x", b[i]);
        out.append(hex, 2);
    }
    return out;
}
}  // namespace store

// The storage must not be null, as create() reads through it at once. The default generator can be
// swapped with setKeyPairGenerator before deviceKeys needs a fresh pair.
SecureTokenStore::SecureTokenStore(std::shared_ptr<SecureStorage> storage)
    : storage_(std::move(storage)), keyGen_(generateWgKeyPair) {}

SharedResult<SecureTokenStore::Ptr> SecureTokenStore::shared() {
    auto& slot = sharedSlot();
    // The slot is filled while create() may still be waiting for storage, so callers that arrive
    // meanwhile share that one opening and do not start a second.
    if (!slot.isValid()) slot = SharedResult<Ptr>(create(platformStorage()));
    return slot;
}

void SecureTokenStore::resetSharedForTesting() { sharedSlot() = {}; }

Task<SecureTokenStore::Ptr> SecureTokenStore::create(std::shared_ptr<SecureStorage> storage) {
    // The constructor is private, so std::make_shared could not reach it.
    Ptr self(new SecureTokenStore(std::move(storage)));
    std::optional<std::string> id;
    bool readFailed = false;
    try {
        // Reads storage_ directly: _read would report a failure as absent, and the two cases must
        // stay apart to decide below whether a new id may be written.
        id = co_await self->storage_->read("qx_device_id");
    } catch (...) {
        readFailed = true;
    }
    if (!id || id->empty()) {
        const auto bytes = Random::instance().bytes(16);
        id = store::uuidV4(bytes.data());
        // After a failed read a stored id may still be there: the new one is for
        // this run only and never replaces it.
        if (!readFailed) {
            try {
                co_await self->storage_->write("qx_device_id", *id);
            } catch (...) {
                // The id then lives for this run only.
            }
        }
    }
    // The id is set and non-empty on both paths by now, and it stays fixed for the life of this
    // object.
    self->deviceId_ = *id;
    co_return self;
}

Task<std::optional<std::string>> SecureTokenStore::_read(std::string key) {
    try {
        // The co_await has to stay inside the try. Returning the platform's task unawaited would
        // let its failure escape to the caller.
        std::optional<std::string> v = co_await storage_->read(std::move(key));
        co_return v;
    } catch (...) {
        co_return std::nullopt;
    }
}

// The default covers only an absent value or a failed read. Stored text other than "1", such as
// "0", "" or "true", reads as false whatever the default is.
Task<bool> SecureTokenStore::readFlag(std::string key, bool whenAbsent) {
    std::optional<std::string> v = co_await _read(std::move(key));
    if (!v) co_return whenAbsent;
    co_return *v == "1";
}

Task<void> SecureTokenStore::writeFlag(std::string key, bool on) {
    co_await storage_->write(std::move(key), on ? "1" : "0");
}

Task<std::vector<std::string>> SecureTokenStore::readTextList(std::string key) {
    std::optional<std::string> v = co_await _read(std::move(key));
    std::vector<std::string> out;
    if (!v || v->empty()) co_return out;
    // With exceptions switched off, malformed text gives a discarded value, which is not an array
    // and so ends as an empty list.
    const auto j = nlohmann::json::parse(*v, nullptr, false);
    if (!j.is_array()) co_return out;
    // Items that are not strings are kept as their JSON text: ["a",7] gives "a" and "7".
    for (const auto& item : j) out.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    co_return out;
}

Task<std::optional<std::string>> SecureTokenStore::token() { return _read("qx_token"); }
// Like the other one-line writers, this hands the platform's task straight on, without a coroutine
// of its own.
Task<void> SecureTokenStore::setToken(std::string value) { return storage_->write("qx_token", std::move(value)); }
Task<void> SecureTokenStore::clear() { return storage_->remove("qx_token"); }

Task<std::optional<std::string>> SecureTokenStore::getLang() { return _read("qx_lang"); }
Task<void> SecureTokenStore::saveLang(std::string code) { return storage_->write("qx_lang", std::move(code)); }
Task<void> SecureTokenStore::clearLang() { return storage_->remove("qx_lang"); }

// saveProto stores its text unchecked, so this list is the gate: an unknown stored value reads
// back as "auto". A new protocol value has to be added here too.
Task<std::string> SecureTokenStore::getProto() {
    std::optional<std::string> v = co_await _read("qx_proto");
    if (v && (*v == "quorguard" || *v == "quorguardx" || *v == "wireguard" || *v == "auto")) co_return *v;
    co_return std::string("auto");
}
Task<void> SecureTokenStore::saveProto(std::string proto) { return storage_->write("qx_proto", std::move(proto)); }

// A failed read also gives true, so the setting counts as on unless other text than "1" is
// actually read.
Task<bool> SecureTokenStore::getKill() { return readFlag("qx_killswitch", true); }
Task<void> SecureTokenStore::saveKill(bool on) { return writeFlag("qx_killswitch", on); }
Task<bool> SecureTokenStore::getAdBlock() { return readFlag("qx_adblock", true); }
Task<void> SecureTokenStore::saveAdBlock(bool on) { return writeFlag("qx_adblock", on); }
Task<bool> SecureTokenStore::getAutoConn() { return readFlag("qx_autoconn_win", false); }
Task<void> SecureTokenStore::saveAutoConn(bool on) { return writeFlag("qx_autoconn_win", on); }

Task<bool> SecureTokenStore::getPerApp() { return readFlag("qx_perapp_on", false); }
Task<std::vector<std::string>> SecureTokenStore::getPerAppExe() { return readTextList("qx_perapp_exe"); }
// Two separate writes, not one transaction: if the second fails, the new switch stays stored
// beside the old list and the call fails.
Task<void> SecureTokenStore::savePerApp(bool on, std::vector<std::string> exes) {
    co_await writeFlag("qx_perapp_on", on);
    co_await storage_->write("qx_perapp_exe", listJson(exes));
}

Task<bool> SecureTokenStore::getGameMode() { return readFlag("qx_game_on", false); }
Task<std::vector<std::string>> SecureTokenStore::getGameIds() { return readTextList("qx_game_ids"); }
// Same order and same partial result on failure as savePerApp.
Task<void> SecureTokenStore::saveGameMode(bool on, std::vector<std::string> ids) {
    co_await writeFlag("qx_game_on", on);
    co_await storage_->write("qx_game_ids", listJson(ids));
}

Task<std::optional<std::string>> SecureTokenStore::getExcludedApps() { return _read("qx_excl_apps"); }

// Stricter than readTextList: empty strings and items that are not strings are dropped, so
// ["a","",3,"b"] gives "a" and "b". An absent value is parsed as empty text, which is not valid
// JSON, and gives an empty list.
Task<std::vector<std::string>> SecureTokenStore::getRecentServers() {
    std::optional<std::string> v = co_await _read("qx_recent_servers");
    std::vector<std::string> out;
    const auto j = nlohmann::json::parse(v.value_or(std::string()), nullptr, false);
    if (!j.is_array()) co_return out;
    for (const auto& item : j)
        if (item.is_string() && !item.get_ref<const std::string&>().empty()) out.push_back(item.get<std::string>());
    co_return out;
}
Task<void> SecureTokenStore::saveRecentServers(std::vector<std::string> ids) {
    return storage_->write("qx_recent_servers", listJson(ids));
}

Task<std::optional<std::string>> SecureTokenStore::getConn() { return _read("qx_conn"); }
// The text is stored as it comes and handed back unparsed; checking the JSON is up to the callers.
// The servers cache, game catalog and netmem entries work the same way.
Task<void> SecureTokenStore::saveConn(std::string json) { return storage_->write("qx_conn", std::move(json)); }
Task<void> SecureTokenStore::clearConn() { return storage_->remove("qx_conn"); }

Task<std::optional<std::string>> SecureTokenStore::getServersCache() { return _read("qx_servers_cache"); }
Task<void> SecureTokenStore::saveServersCache(std::string json) {
    return storage_->write("qx_servers_cache", std::move(json));
}
Task<std::optional<std::string>> SecureTokenStore::getGameCatalog() { return _read("qx_game_catalog"); }
Task<void> SecureTokenStore::saveGameCatalog(std::string json) {
    return storage_->write("qx_game_catalog", std::move(json));
}

Task<std::optional<std::string>> SecureTokenStore::getNetMem() { return _read("qx_netmem"); }
Task<void> SecureTokenStore::saveNetMem(std::string json) { return storage_->write("qx_netmem", std::move(json)); }
Task<void> SecureTokenStore::clearNetMem() { return storage_->remove("qx_netmem"); }

Task<std::optional<std::string>> SecureTokenStore::getApiHost() { return _read("qx_api_host"); }
Task<void> SecureTokenStore::saveApiHost(std::string host) { return storage_->write("qx_api_host", std::move(host)); }

Task<std::optional<std::string>> SecureTokenStore::getLastWinVer() { return _read("qx_last_win_ver"); }
// Replaces the earlier value, so getLastWinVer must be read first by code that needs the version
// stored before.
Task<void> SecureTokenStore::saveLastWinVer() {
    return storage_->write("qx_last_win_ver", std::string(kAppVersion));
}

Task<bool> SecureTokenStore::getFirstConn() { return readFlag("qx_first_conn", false); }
// A one-way mark: this class has no call that sets it back to false.
Task<void> SecureTokenStore::saveFirstConn() { return storage_->write("qx_first_conn", "1"); }
Task<bool> SecureTokenStore::getAnon() { return readFlag("qx_anon", false); }
Task<void> SecureTokenStore::saveAnon(bool anon) { return writeFlag("qx_anon", anon); }
Task<void> SecureTokenStore::saveLoginManual() { return storage_->write("qx_login_manual", "1"); }

Task<WgKeyPair> SecureTokenStore::deviceKeys() {
    // Once a pair is cached, storage is not consulted again by this object.
    if (keys_) co_return WgKeyPair(*keys_);  // a copy: QCoro moves from an lvalue co_returned
    std::optional<std::string> priv = co_await _read("qx_wg_priv");
    std::optional<std::string> pub = co_await _read("qx_wg_pub");
    std::optional<std::string> ownPub;
    // ownPub stays empty when the private key is absent, empty or not the base64 of 32 bytes;
    // those cases lead to a fresh pair below.
    if (priv && !priv->empty()) ownPub = publicKeyOf(*priv);
    if (ownPub) {
        // An absent public half also differs from ownPub, so a missing and a foreign one are
        // repaired alike. With private key A stored beside the public key of B, the public key of
        // A is written.
        if (pub != ownPub) {
            // The private half is the one that counts: give it its own public half.
            try {
                co_await storage_->write("qx_wg_pub", *ownPub);
            } catch (...) {
                // The pair stays derivable from the stored private key next time.
            }
        }
        keys_ = WgKeyPair{*priv, *ownPub};
        co_return WgKeyPair(*keys_);  // a copy: QCoro moves from an lvalue co_returned
    }
    // The private half goes first: if the second write fails, the next call finds it and derives
    // the public half. keys_ is set only after both writes, so a pair whose storing failed is not
    // served from the cache.
    WgKeyPair fresh = co_await keyGen_();
    co_await storage_->write("qx_wg_priv", fresh.privateKey);
    co_await storage_->write("qx_wg_pub", fresh.publicKey);
    keys_ = fresh;
    co_return fresh;
}

Task<std::optional<std::string>> savedLangWithin(SharedResult<SecureTokenStore::Ptr> store, Clock& clock) {
    try {
        // Two levels of optional: the outer one is empty on a time-out, the inner one when no
        // language is stored. Both end as absent for the caller.
        std::optional<std::optional<std::string>> r = co_await withTimeout(clock, langOf(std::move(store)), 1500);
        if (!r) co_return std::nullopt;
        co_return *r;
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace qx
