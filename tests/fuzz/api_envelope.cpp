// The backend envelope: any status, any Content-Type, any body gives data or an
// ApiException, nothing else.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/api/Api.h"
#include "app/core/api/ApiException.h"

#include <memory>

namespace {

class NullStore final : public qx::ApiTokenStore {
public:
    std::string deviceId() const override { return "fuzz"; }
    qx::Task<std::optional<std::string>> token() override { co_return std::nullopt; }
    qx::Task<void> setToken(std::string) override { co_return; }
    qx::Task<void> clear() override { co_return; }
};

qx::Api& api() {
    static std::unique_ptr<qx::Api> a = [] {
        qx::fuzz::ensureApp();
        qx::ApiOptions o;
        o.store = std::make_shared<NullStore>();
        o.tls = QSslConfiguration::defaultConfiguration();
        return std::make_unique<qx::Api>(std::move(o));
    }();
    return *a;
}

}  // namespace

// Fields: status (decimal text), Content-Type, body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 3);
    qx::ApiAnswer a;
    a.status = QByteArray::fromStdString(f[0]).toInt();
    if (!f[1].empty()) a.headers.append({"Content-Type", QByteArray::fromStdString(f[1])});
    a.body = QByteArray::fromStdString(f[2]);
    (void)qx::Api::laPhanHoiBackend(a.status, a.body);
    try {
        const qx::Api::Json d = api()._parse(a);
        (void)d.dump(-1, ' ', false, qx::Api::Json::error_handler_t::replace);
    } catch (const qx::ApiException& e) {
        QX_FUZZ_CHECK(e.what() != nullptr);
    }
    return 0;
}
