#pragma once
// What the backend client needs from the rest of the application, as small
// interfaces: the settings store (token and device id) and the identity values.
#include "base/async/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qx {

class ApiTokenStore {
public:
    virtual ~ApiTokenStore() = default;
    virtual std::string deviceId() const = 0;
    virtual Task<std::optional<std::string>> token() = 0;
    virtual Task<void> setToken(std::string value) = 0;
    virtual Task<void> clear() = 0;  // deletes the session token
};

// Adapts any store with deviceId/token/setToken/clear (the settings store).
template <typename Store>
class StoreTokenSource final : public ApiTokenStore {
public:
    explicit StoreTokenSource(std::shared_ptr<Store> store) : store_(std::move(store)) {}
    std::string deviceId() const override { return store_->deviceId(); }
    Task<std::optional<std::string>> token() override { return store_->token(); }
    Task<void> setToken(std::string value) override { return store_->setToken(std::move(value)); }
    Task<void> clear() override { return store_->clear(); }

private:
    std::shared_ptr<Store> store_;
};

// The identity values sent with every request; read at each request.
struct ApiIdentity {
    std::function<std::string()> appVersion;
    std::function<std::string()> deviceName;
    std::function<std::string()> deviceType;
    std::function<std::string()> lang;

    std::string version() const { return appVersion ? appVersion() : "0.0.0"; }
    std::string name() const { return deviceName ? deviceName() : "Mobile"; }
    std::string type() const { return deviceType ? deviceType() : "mobile"; }
    std::string language() const { return lang ? lang() : "en"; }
};

}  // namespace qx
