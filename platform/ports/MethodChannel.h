#pragma once
// A named method channel for the few calls that have no typed port: a call on a
// channel that no native side answers fails with MissingPluginException.
#include "base/async/Task.h"
#include "platform/ports/PluginRegistrar.h"

#include <any>
#include <functional>
#include <map>
#include <string>

namespace qx {

class ChannelRegistry {
public:
    using Handler = std::function<Task<std::any>(std::string method, std::any args)>;

    void setHandler(const std::string& channel, Handler h);  // empty removes it
    const Handler* handler(const std::string& channel) const;

    static ChannelRegistry& instance();

private:
    std::map<std::string, Handler> handlers_;
};

class MethodChannel {
public:
    explicit MethodChannel(std::string name, ChannelRegistry& registry = ChannelRegistry::instance())
        : name_(std::move(name)), registry_(registry) {}

    const std::string& name() const { return name_; }
    Task<std::any> invoke(std::string method, std::any args = {}) const;

private:
    std::string name_;
    ChannelRegistry& registry_;
};

}  // namespace qx
