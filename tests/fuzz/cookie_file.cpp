// The cookie file the tools read and the Cookie headers made for each host, from
// any cookie list the browser hands over and any file text: no header line
// break, every written file reads back as the rows it was written from, and a
// row goes only to a host that domain-matches it.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/browser/CookieExport.h"
#include "app/core/download/CookieRules.h"

namespace {

bool oneLine(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

}  // namespace

// Fields: the DevTools cookie reply (JSON), a cookie file's text, a request host,
// the page's URL, the page's Cookie header.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::ensureApp();
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 5);
    using namespace qx;

    const auto cookies = browser::parseCookieReply(f[0]);
    const std::string site = browser::cookieSite(f[3]);
    const std::string header = browser::cookieHeader(cookies, site);
    QX_FUZZ_CHECK(oneLine(header));
    const std::string host = browser::pageHost(f[3]);
    const std::string file = browser::netscapeCookieFile(cookies, host);
    QX_FUZZ_CHECK(file.rfind("# Netscape HTTP Cookie File\n", 0) == 0);
    std::size_t fitting = 0;
    for (const auto& c : cookies)
        if (browser::cookieFitsFormats(c)) ++fitting;
    const auto back = cookies::parseRows(file);
    QX_FUZZ_CHECK(back.size() == fitting);  // one row for every cookie written
    std::size_t i = 0;
    for (const auto& c : cookies) {
        if (!browser::cookieFitsFormats(c)) continue;
        QX_FUZZ_CHECK(back[i].name == c.name && back[i].value == c.value);
        ++i;
    }

    const auto rows = cookies::parseRows(f[1]);
    for (const auto& r : rows)
        QX_FUZZ_CHECK(r.name.find_first_of("\t\n") == std::string::npos && r.value.find_first_of("\t\n") == std::string::npos);
    const std::string forHost = cookies::headerForHost(rows, f[2], f[4], host);
    if (forHost != f[4]) {
        QX_FUZZ_CHECK(oneLine(forHost));
        if (!forHost.empty()) {
            bool someRowMatches = false;
            for (const auto& r : rows) someRowMatches = someRowMatches || cookies::domainMatches(f[2], r.domain);
            QX_FUZZ_CHECK(someRowMatches);
        }
    }
    if (!f[4].empty() && forHost == f[4] && rows.empty()) QX_FUZZ_CHECK(cookies::inPageScope(f[2], host));
    (void)cookies::siteOf(f[2]);
    (void)cookies::isPublicSuffix(f[2]);
    return 0;
}
