#include "platform/ports/PluginRegistrar.h"

#include <algorithm>

namespace qx {

void PluginRegistrar::add(std::string_view name, std::shared_ptr<Plugin> plugin) {
    std::string key(name);
    if (!plugins_.count(key)) order_.push_back(key);
    plugins_[key] = std::move(plugin);
}

void PluginRegistrar::remove(std::string_view name) {
    std::string key(name);
    plugins_.erase(key);
    order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
}

bool PluginRegistrar::has(std::string_view name) const { return plugins_.count(std::string(name)) != 0; }

PluginRegistrar& PluginRegistrar::instance() {
    static PluginRegistrar r;
    return r;
}

}  // namespace qx
