/*
 * Builds the Cookie header for a host from the rows of a tab-separated cookie file, with the
 * page's own header as the fallback. The file's text is parsed into rows, and those whose domain
 * covers the host are joined in file order. If none is usable, the page's header is given, but
 * only to hosts within the page's site. Names are compared in lower case, and the public suffix
 * check keeps unrelated sites apart.
 */
#include "app/core/download/CookieRules.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QStringList>
#include <QUrl>

namespace qx::cookies {

namespace {

std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

bool isIp(const std::string& host) { return !QHostAddress(QString::fromStdString(host)).isNull(); }

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Qt's jar knows the public suffix list; it refuses a cookie for one.
class SuffixProbe : public QNetworkCookieJar {
public:
    // The probe host lies under the domain, so the jar's parent-domain check passes and the suffix
    // list decides.
    bool refuses(const QString& domain) const {
        QNetworkCookie c("p", "1");
        c.setDomain(QLatin1Char('.') + domain);
        return !validateCookie(c, QUrl(QStringLiteral("http://probe.") + domain + QLatin1Char('/')));
    }
};

}  // namespace

std::vector<Row> parseRows(std::string_view text) {
    std::vector<Row> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) continue;
        std::vector<std::string_view> fields;
        for (std::size_t f = 0;;) {
            const auto tab = line.find('\t', f);
            fields.push_back(line.substr(f, tab == std::string_view::npos ? std::string_view::npos : tab - f));
            if (tab == std::string_view::npos) break;
            f = tab + 1;
        }
        // A trailing tab still yields an empty seventh field, so a cookie with an empty value is
        // kept.
        if (fields.size() < 7) continue;
        Row r;
        r.domain = std::string(fields[0]);
        if (!r.domain.empty() && r.domain[0] == '.') r.domain.erase(0, 1);
        r.name = std::string(fields[5]);
        r.value = std::string(fields[6]);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<Row> readFile(const std::string& path) {
    if (path.empty()) return {};
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Reads at most kMaxFileBytes, which bounds the memory a huge file can take.
    const QByteArray text = f.read(kMaxFileBytes);
    return parseRows(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

bool domainMatches(const std::string& hostIn, const std::string& domainIn) {
    const std::string host = lower(hostIn);
    const std::string domain = lower(domainIn);
    if (host.empty() || domain.empty()) return false;
    if (host == domain) return true;
    return !isIp(host) && endsWith(host, "." + domain);
}

bool isPublicSuffix(const std::string& domain) {
    const std::string d = lower(domain);
    if (d.empty() || isIp(d)) return false;
    static const SuffixProbe probe;
    return probe.refuses(QString::fromStdString(d));
}

std::string siteOf(const std::string& hostIn) {
    const std::string host = lower(hostIn);
    if (host.empty() || isIp(host)) return host;
    const QStringList labels = QString::fromStdString(host).split(QLatin1Char('.'));
    if (labels.size() <= 2) return host;
    std::string two = labels.mid(labels.size() - 2).join(QLatin1Char('.')).toStdString();
    if (!isPublicSuffix(two)) return two;
    return labels.mid(labels.size() - 3).join(QLatin1Char('.')).toStdString();
}

bool inPageScope(const std::string& host, const std::string& pageHost) {
    const std::string site = siteOf(pageHost);
    if (site.empty()) return false;
    if (isIp(site)) return lower(host) == site;
    return domainMatches(host, site);
}

std::string headerForHost(const std::vector<Row>& rows, const std::string& host, const std::string& pageHeader,
                          const std::string& pageHost) {
    std::string out;
    for (const Row& r : rows) {
        if (!domainMatches(host, r.domain)) continue;
        // A public suffix is nobody's site, unless it is exactly the host itself.
        if (lower(host) != lower(r.domain) && isPublicSuffix(r.domain)) continue;
        const std::string pair = r.name + "=" + r.value;
        // Drops just this row; the others still go out.
        if (!safeHeaderValue(pair)) continue;
        if (!out.empty()) out += "; ";
        out += pair;
    }
    // One usable row is enough to leave out the page's header; the two are never merged.
    if (!out.empty()) return out;
    return inPageScope(host, pageHost) ? pageHeader : std::string();
}

// The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
bool safeHeaderValue(const std::string& value) { return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// A URL without a host gives an empty string, for which headerForHost returns no cookies.
std::string hostOfUrl(const std::string& url) {
    return QUrl(QString::fromStdString(url), QUrl::StrictMode).host().toLower().toStdString();
}

}  // namespace qx::cookies
