#pragma once
// The native plug-ins as typed ports, registered under their registration names.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

class Plugin {
public:
    virtual ~Plugin() = default;
};

// Registration names of the nine native plug-ins, in the order the runner registers them.
namespace plugin_names {
inline constexpr std::string_view kFirebaseCore = "firebase_core";
inline constexpr std::string_view kWebView = "webview_windows";
inline constexpr std::string_view kSecureStorage = "secure_storage";
inline constexpr std::string_view kClipboardImage = "clipboard_image";
inline constexpr std::string_view kDisplayList = "display_list";
inline constexpr std::string_view kTray = "tray_manager";
inline constexpr std::string_view kUrlLauncher = "url_launcher";
inline constexpr std::string_view kWindowManager = "window_manager";
inline constexpr std::string_view kWireGuard = "wireguard_tunnel";
inline constexpr std::string_view kAll[] = {kFirebaseCore, kWebView,     kSecureStorage,
                                            kClipboardImage, kDisplayList, kTray,
                                            kUrlLauncher,  kWindowManager, kWireGuard};
}  // namespace plugin_names

// The error of a call that no native side answers.
class MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const std::string& what) : std::runtime_error(what) {}
};

class PluginRegistrar {
public:
    void add(std::string_view name, std::shared_ptr<Plugin> plugin);
    void remove(std::string_view name);
    bool has(std::string_view name) const;
    // Names in registration order.
    const std::vector<std::string>& names() const { return order_; }

    // The plug-in of that name as P, or nullptr when absent or of another kind.
    template <typename P>
    P* find(std::string_view name) const {
        auto it = plugins_.find(std::string(name));
        return it == plugins_.end() ? nullptr : dynamic_cast<P*>(it->second.get());
    }
    // As find, but a missing plug-in raises MissingPluginException.
    template <typename P>
    P& require(std::string_view name) const {
        if (P* p = find<P>(name)) return *p;
        throw MissingPluginException("No implementation found for plug-in " + std::string(name));
    }

    // The process-wide registrar that the runner fills before the entry runs.
    static PluginRegistrar& instance();

private:
    std::map<std::string, std::shared_ptr<Plugin>, std::less<>> plugins_;
    std::vector<std::string> order_;
};

}  // namespace qx
