#pragma once
// Every persisted setting and secret: typed readers and writers over the
// platform's encrypted key-value store. Keys are "qx_" + snake_case, values text.
// Readers never fail (a platform error reads as absent, then the reader's
// default); writers pass the platform's failure on.
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "base/async/Task.h"
#include "app/core/tunnel/WgKeyPair.h"
#include "platform/ports/SecureStorage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx {

class SecureTokenStore {
public:
    using Ptr = std::shared_ptr<SecureTokenStore>;
    using KeyPairGenerator = std::function<Task<WgKeyPair>()>;

    // The one store of the process. The first call starts opening it over the
    // registered secure-storage plug-in; every call returns that same future.
    static SharedResult<Ptr> shared();
    // Reads the device id, making and storing one when absent or empty; when the
    // read fails, a new id serves this run and nothing is written.
    static Task<Ptr> create(std::shared_ptr<SecureStorage> storage);

    const std::string& deviceId() const { return deviceId_; }

    // Raw read: any error of the platform store gives absent.
    Task<std::optional<std::string>> _read(std::string key);

    Task<std::optional<std::string>> token();
    Task<void> setToken(std::string value);
    Task<void> clear();  // deletes the session token

    Task<std::optional<std::string>> getLang();
    Task<void> saveLang(std::string code);
    Task<void> clearLang();

    Task<std::string> getProto();  // one of the four values, else "auto"
    Task<void> saveProto(std::string proto);

    Task<bool> getKill();     // true when absent
    Task<void> saveKill(bool on);
    Task<bool> getAdBlock();  // true when absent
    Task<void> saveAdBlock(bool on);
    Task<bool> getAutoConn();
    Task<void> saveAutoConn(bool on);

    Task<bool> getPerApp();
    Task<std::vector<std::string>> getPerAppExe();
    Task<void> savePerApp(bool on, std::vector<std::string> exes);  // switch first, then list

    Task<bool> getGameMode();
    Task<std::vector<std::string>> getGameIds();
    Task<void> saveGameMode(bool on, std::vector<std::string> ids);  // switch first, then list

    Task<std::optional<std::string>> getExcludedApps();

    Task<std::vector<std::string>> getRecentServers();
    Task<void> saveRecentServers(std::vector<std::string> ids);

    Task<std::optional<std::string>> getConn();
    Task<void> saveConn(std::string json);
    Task<void> clearConn();

    Task<std::optional<std::string>> getServersCache();
    Task<void> saveServersCache(std::string json);
    Task<std::optional<std::string>> getGameCatalog();
    Task<void> saveGameCatalog(std::string json);

    Task<std::optional<std::string>> getNetMem();
    Task<void> saveNetMem(std::string json);
    Task<void> clearNetMem();

    Task<std::optional<std::string>> getApiHost();
    Task<void> saveApiHost(std::string host);

    Task<std::optional<std::string>> getLastWinVer();
    Task<void> saveLastWinVer();  // the running version

    Task<bool> getFirstConn();
    Task<void> saveFirstConn();
    Task<bool> getAnon();
    Task<void> saveAnon(bool anon);
    Task<void> saveLoginManual();

    // The device key pair, never a private key with another pair's public key:
    // a stored private key with a missing or foreign public half gets its own
    // public half back; without a usable private key a fresh pair is stored,
    // private half first. A failed write of a fresh pair fails the call.
    Task<WgKeyPair> deviceKeys();
    void setKeyPairGenerator(KeyPairGenerator g) { keyGen_ = std::move(g); }

    // Tests: forget the process-wide future so the next shared() opens again.
    static void resetSharedForTesting();

private:
    explicit SecureTokenStore(std::shared_ptr<SecureStorage> storage);

    Task<bool> readFlag(std::string key, bool whenAbsent);
    Task<void> writeFlag(std::string key, bool on);
    Task<std::vector<std::string>> readTextList(std::string key);

    std::shared_ptr<SecureStorage> storage_;
    std::string deviceId_;
    std::optional<WgKeyPair> keys_;
    KeyPairGenerator keyGen_;
};

// The stored language, waiting at most 1500 ms for the store; absent on a
// time-out or any error.
Task<std::optional<std::string>> savedLangWithin(SharedResult<SecureTokenStore::Ptr> store,
                                                 Clock& clock);

namespace store {
// Version-4 UUID text of 16 random bytes (RFC 4122 layout, lower case).
std::string uuidV4(const std::uint8_t bytes[16]);
}  // namespace store

}  // namespace qx
