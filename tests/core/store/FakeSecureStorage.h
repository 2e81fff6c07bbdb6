#pragma once
// In-memory secure storage with scripted failures and an optional gate that
// holds every call until the test opens it.
#include "base/async/Deferred.h"
#include "platform/ports/SecureStorage.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::test {

class FakeSecureStorage final : public SecureStorage {
public:
    std::map<std::string, std::string> data;
    std::set<std::string> failWrites;  // keys whose write raises
    bool failReads = false;
    std::vector<std::string> log;      // "r:key", "w:key", "d:key" in call order
    std::optional<Deferred<void>> gate;  // when set, every call waits for it

    Task<std::optional<std::string>> read(std::string key) override {
        log.push_back("r:" + key);
        if (gate) co_await *gate;
        if (failReads) throw std::runtime_error("read failed");
        auto it = data.find(key);
        if (it == data.end()) co_return std::nullopt;
        co_return std::optional<std::string>(it->second);  // copy: QCoro moves from lvalues
    }
    Task<void> write(std::string key, std::string value) override {
        log.push_back("w:" + key);
        if (gate) co_await *gate;
        if (failWrites.count(key)) throw std::runtime_error("write failed: " + key);
        data[key] = value;
    }
    Task<void> remove(std::string key) override {
        log.push_back("d:" + key);
        if (gate) co_await *gate;
        if (failWrites.count(key)) throw std::runtime_error("delete failed: " + key);
        data.erase(key);
    }
    Task<std::map<std::string, std::string>> readAll() override { co_return data; }
    Task<void> removeAll() override {
        data.clear();
        co_return;
    }
    int count(const std::string& entry) const {
        int n = 0;
        for (const auto& l : log) n += l == entry;
        return n;
    }
};

}  // namespace qx::test
