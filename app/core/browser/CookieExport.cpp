#include "app/core/browser/CookieExport.h"

#include "app/core/download/CookieRules.h"
#include "app/core/models/JsonText.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qx::browser {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::optional<std::string> textField(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool clean(const std::string& s) { return s.find_first_of(std::string("\t\r\n\0", 4)) == std::string::npos; }

}  // namespace

std::vector<BrowserCookie> parseCookieReply(const std::string& replyJson) {
    std::vector<BrowserCookie> out;
    const auto reply = json::parseOutside(replyJson);
    if (!reply.is_object()) return out;
    auto list = reply.find("cookies");
    if (list == reply.end() || !list->is_array()) return out;
    for (const auto& c : *list) {
        if (!c.is_object()) continue;
        BrowserCookie k;
        k.domain = textField(c, "domain");
        k.path = textField(c, "path");
        auto secure = c.find("secure");
        k.secure = secure != c.end() && secure->is_boolean() && secure->get<bool>();
        auto expires = c.find("expires");
        if (expires != c.end() && expires->is_number()) k.expires = expires->get<double>();
        k.name = textField(c, "name").value_or("");
        k.value = textField(c, "value").value_or("");
        out.push_back(std::move(k));
    }
    return out;
}

std::string pageHost(const std::string& pageUrl) {
    const QUrl u(QString::fromStdString(pageUrl));
    if (!u.isValid()) return {};
    return lower(u.host().toStdString());
}

std::string cookieSite(const std::string& pageUrl) { return cookies::siteOf(pageHost(pageUrl)); }

bool cookieMatchesSite(const BrowserCookie& c, const std::string& siteIn) {
    const std::string site = lower(siteIn);
    std::string d = lower(c.domain.value_or(""));
    if (!d.empty() && d.front() == '.') d.erase(0, 1);
    if (d.empty() || site.empty()) return true;
    if (d == site || endsWith(d, "." + site)) return true;
    // A parent domain of the site (a cookie set for a wider domain); never a public suffix.
    return endsWith(site, "." + d) && !cookies::isPublicSuffix(d);
}

bool cookieFitsFormats(const BrowserCookie& c) {
    if (!clean(c.name) || !clean(c.value) || !clean(c.domain.value_or("")) || !clean(c.path.value_or("")))
        return false;
    return c.name.find(';') == std::string::npos && c.value.find(';') == std::string::npos;
}

std::string cookieHeader(const std::vector<BrowserCookie>& list, const std::string& site) {
    std::string out;
    for (const auto& c : list) {
        if (!cookieFitsFormats(c) || !cookieMatchesSite(c, site)) continue;
        if (!out.empty()) out += "; ";
        out += c.name + "=" + c.value;
    }
    return out;
}

std::string netscapeCookieFile(const std::vector<BrowserCookie>& list, const std::string& host) {
    std::string out = "# Netscape HTTP Cookie File\n";
    for (const auto& c : list) {
        if (!cookieFitsFormats(c)) continue;
        std::string domain = c.domain.value_or("");
        if (domain.empty()) domain = host;
        if (domain.empty() || domain.front() != '.') domain = "." + domain;
        std::int64_t expiry = 0;
        if (c.expires && std::isfinite(*c.expires) && *c.expires > 0)
            expiry = *c.expires >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(*c.expires);
        out += domain + "\tTRUE\t" + c.path.value_or("/") + "\t" + (c.secure ? "TRUE" : "FALSE") + "\t" +
               std::to_string(expiry) + "\t" + c.name + "\t" + c.value + "\n";
    }
    return out;
}

}  // namespace qx::browser
