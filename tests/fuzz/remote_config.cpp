// The remote application configuration: any JSON gives a configuration whose
// host is a bare host name or nothing.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/api/ApiConfig.h"
#include "app/core/api/RemoteConfig.h"
#include "app/core/models/JsonText.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json j = qx::json::parseOutside(qx::fuzz::asText(data, size));
    const auto c = qx::RemoteConfig::read(j, "https://home.example");
    QX_FUZZ_CHECK(c.apiDomain.empty() || qx::ApiConfig::isBareHost(c.apiDomain));
    QX_FUZZ_CHECK(!c.maxDevices || *c.maxDevices > 0);
    QX_FUZZ_CHECK(!c.browserHome.empty());
    for (const auto& u : c.adblockUrls) QX_FUZZ_CHECK(!u.empty());
    if (!c.apiDomain.empty()) {
        // The taken host is the host of every request URL, nothing more.
        const QUrl url(QString::fromStdString(qx::ApiConfig::baseCua(c.apiDomain)));
        const std::string name = c.apiDomain.substr(0, c.apiDomain.rfind(':'));
        QX_FUZZ_CHECK(url.isValid());
        QX_FUZZ_CHECK(url.host(QUrl::EncodeUnicode).toStdString() == name);
        QX_FUZZ_CHECK(url.path() == "/quorvex/api");
    }
    return 0;
}
