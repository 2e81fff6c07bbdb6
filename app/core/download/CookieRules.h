#pragma once
// Which cookies may go where. Rows come from the Netscape cookie file that the
// browser writes for the tools; a row goes only to a host that domain-matches it
// (RFC 6265, never for a public suffix such as "co.uk" or "github.io"), and the
// page's own Cookie header only to hosts of the page's site.
#include <string>
#include <string_view>
#include <vector>

namespace qx::cookies {

struct Row {
    std::string domain;  // without its leading "."
    std::string name;
    std::string value;
};

// The usable rows of a Netscape cookie file's text: "#" lines and blank lines
// skipped, at least 7 tab-separated fields.
std::vector<Row> parseRows(std::string_view text);
// parseRows of the file's first kMaxFileBytes; none when it cannot be read.
inline constexpr long long kMaxFileBytes = 16LL << 20;
std::vector<Row> readFile(const std::string& path);

// RFC 6265 domain-match: the host is the domain, or a name under it (never for
// an IP address). Case-insensitive.
bool domainMatches(const std::string& host, const std::string& domain);
// The domain is a public suffix (nobody's own site).
bool isPublicSuffix(const std::string& domain);
// The page's site as the browser builds the Cookie header for it: the last two
// labels of the host, or three when those two are a public suffix; an IP
// address is its own site. Empty for an empty host.
std::string siteOf(const std::string& host);
// The page's Cookie header may go to host.
bool inPageScope(const std::string& host, const std::string& pageHost);

// The Cookie header for host: the matching rows as "name=value; ..."; when there
// are no rows or none match, the page's header if host is in the page's scope,
// else nothing.
std::string headerForHost(const std::vector<Row>& rows, const std::string& host, const std::string& pageHeader,
                          const std::string& pageHost);

// A header value that cannot end its line: no CR, LF or NUL.
bool safeHeaderValue(const std::string& value);
// A header value worth sending: not empty, and safe.
inline bool usableHeaderValue(const std::string& value) { return !value.empty() && safeHeaderValue(value); }
// The URL's host in lower case (strict parsing); empty when it has none.
std::string hostOfUrl(const std::string& url);

}  // namespace qx::cookies
