#pragma once
#include "platform/ports/SecureStorage.h"
#include "sim/fakes/Scripted.h"

namespace qx::sim {

class FakeSecureStorage final : public SecureStorage, public Scripted {
public:
    using Scripted::Scripted;
    std::map<std::string, std::string> data;

    Task<std::optional<std::string>> read(std::string key) override {
        co_await enter("read", key);
        auto it = data.find(key);
        if (it == data.end()) co_return std::nullopt;
        std::string value = it->second;  // g++ 12 would move the stored value out of a plain co_return
        co_return value;
    }
    Task<void> write(std::string key, std::string value) override {
        co_await enter("write", key);
        data[key] = std::move(value);
    }
    Task<void> remove(std::string key) override {
        co_await enter("remove", key);
        data.erase(key);
    }
    Task<std::map<std::string, std::string>> readAll() override {
        co_await enter("readAll");
        std::map<std::string, std::string> copy = data;
        co_return copy;
    }
    Task<void> removeAll() override {
        co_await enter("removeAll");
        data.clear();
    }
};

}  // namespace qx::sim
