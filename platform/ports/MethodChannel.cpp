#include "platform/ports/MethodChannel.h"

namespace qx {

void ChannelRegistry::setHandler(const std::string& channel, Handler h) {
    if (h)
        handlers_[channel] = std::move(h);
    else
        handlers_.erase(channel);
}

const ChannelRegistry::Handler* ChannelRegistry::handler(const std::string& channel) const {
    auto it = handlers_.find(channel);
    return it == handlers_.end() ? nullptr : &it->second;
}

ChannelRegistry& ChannelRegistry::instance() {
    static ChannelRegistry r;
    return r;
}

Task<std::any> MethodChannel::invoke(std::string method, std::any args) const {
    const auto* h = registry_.handler(name_);
    if (!h) throw MissingPluginException("No implementation found for method " + method + " on channel " + name_);
    auto handler = *h;  // the registry may change while the call runs
    std::any result = co_await handler(method, std::move(args));
    co_return result;
}

}  // namespace qx
