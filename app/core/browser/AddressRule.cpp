/*
 * Turns the address field's text into a URL by tests in a fixed order: blank, scheme, space, dot,
 * and a search for what is left. Searches go to the host of the deployment's built-in home page,
 * even when another home page is configured.
 */
#include "app/core/browser/AddressRule.h"

#include "app/core/config/Deployment.h"

#include <QString>
#include <QUrl>

namespace qx::browser {

namespace {
std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }
}  // namespace

std::string webSearchUrl(const std::string& text, const std::string& builtInHome) {
    const QUrl home(QString::fromStdString(builtInHome));
    const QString scheme = home.scheme() == QLatin1String("http") ? home.scheme() : QStringLiteral("https");
    const QString origin = scheme + QStringLiteral("://") + home.authority(QUrl::FullyEncoded);
    // encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is escaped.
    const QByteArray q = QUrl::toPercentEncoding(QString::fromStdString(text), "!~*'()");
    return origin.toStdString() + "/search?q=" + q.toStdString();
}

std::optional<std::string> addressRuleUrl(const std::string& text) {
    const std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    if (t.rfind("http://", 0) == 0 || t.rfind("https://", 0) == 0) return t;
    const std::string home = Deployment::current().browserHome;
    if (t.find(' ') != std::string::npos) return webSearchUrl(t, home);
    if (t.find('.') != std::string::npos) return "https://" + t;
    return webSearchUrl(t, home);
}

std::string homeUrl(const std::string& configured, const std::string& builtInHome) {
    const std::string t = trimmed(configured);
    return t.empty() ? builtInHome : t;
}

}  // namespace qx::browser
