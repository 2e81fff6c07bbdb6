#pragma once
// The cookies of a browsing run as the video hand-off passes them on: read from
// the "Network.getAllCookies" reply, the Cookie header for the page's site, and
// the Netscape cookie file the download tools read.
#include <optional>
#include <string>
#include <vector>

namespace qx::browser {

struct BrowserCookie {
    std::optional<std::string> domain;
    std::optional<std::string> path;
    bool secure = false;             // "secure" exactly true
    std::optional<double> expires;   // a number when the reply gave one
    std::string name;
    std::string value;
};

// The reply's "cookies" list; empty for anything else (never throws). Entries
// that are not maps are skipped; fields that are not text count as absent.
std::vector<BrowserCookie> parseCookieReply(const std::string& replyJson);

// The page's site: the last two labels of its host (three when those two are a
// public suffix; an IP address is its own site); empty without a host.
std::string cookieSite(const std::string& pageUrl);
std::string pageHost(const std::string& pageUrl);

// The cookie belongs to site: its domain (one leading "." removed) is the site,
// a name under it, or a parent of it that is not a public suffix. A cookie
// without a domain, or an empty site, matches.
bool cookieMatchesSite(const BrowserCookie& c, const std::string& site);

// "name=value" of the matching cookies in reply order, joined by "; ".
std::string cookieHeader(const std::vector<BrowserCookie>& cookies, const std::string& site);

// "# Netscape HTTP Cookie File" and one tab-separated line per cookie (all of
// them), the page's host standing in for a missing domain.
std::string netscapeCookieFile(const std::vector<BrowserCookie>& cookies, const std::string& host);

// A cookie that can be written into the header and the file as it is: no tab,
// CR, LF or NUL in any field, no ";" in name or value.
bool cookieFitsFormats(const BrowserCookie& c);

}  // namespace qx::browser
