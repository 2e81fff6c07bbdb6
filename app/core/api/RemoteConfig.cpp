#include "app/core/api/RemoteConfig.h"

#include "app/core/api/ApiConfig.h"
#include "app/core/models/JsonText.h"

namespace qx {

namespace {
using Json = nlohmann::json;

const Json& objectOr(const Json& parent, const char* key) {
    // Static because a reference to it is returned and must outlive the call.
    static const Json empty = Json::object();
    const Json* m = json::member(parent, key);
    return m && m->is_object() ? *m : empty;
}

bool isFalse(const Json* v) { return v && v->is_boolean() && !v->get<bool>(); }
}  // namespace

RemoteConfig RemoteConfig::read(const Json& config, const std::string& builtInHome) {
    RemoteConfig c;
    const Json& adblock = objectOr(config, "adblock");
    // On unless the document holds a literal false: a missing member, a null or the text "false"
    // leaves it on. googleLogin below is the reverse and needs a literal true.
    c.adblockEnabled = !isFalse(json::member(adblock, "enabled"));
    if (const Json* urls = json::member(adblock, "urls"); urls && urls->is_array())
        for (const auto& u : *urls) {
            std::string t = json::textOf(u);
            if (!t.empty()) c.adblockUrls.push_back(std::move(t));
        }

    // Set first; only a text that is not blank after trimming replaces it.
    c.browserHome = builtInHome;
    if (const Json* h = json::member(config, "browserHome"); h && h->is_string()) {
        std::string t = json::trimmed(h->get<std::string>());
        if (!t.empty()) c.browserHome = std::move(t);
    }

    if (const Json* m = json::member(config, "maxDevices"); m && (m->is_number() || m->is_string())) {
        const int n = json::wholeNumber(m, 0);
        if (n > 0) c.maxDevices = n;
    }

    const Json& win = objectOr(objectOr(config, "appUpdate"), "windows");
    c.minWindowsVersion = json::trimmed(json::memberText(win, "min"));
    if (const Json* u = json::member(win, "url"); u && u->is_string()) c.updateUrl = json::trimmed(u->get<std::string>());

    if (const Json* d = json::member(objectOr(config, "apiDomains"), "windows"); d && d->is_string()) {
        std::string host = json::lowerAscii(json::trimmed(d->get<std::string>()));
        if (ApiConfig::isBareHost(host)) c.apiDomain = std::move(host);
    }

    c.anonAllowed = !isFalse(json::member(config, "anonAllowed"));
    const Json* g = json::member(config, "googleLogin");
    c.googleLogin = g && g->is_boolean() && g->get<bool>();
    return c;
}

}  // namespace qx
