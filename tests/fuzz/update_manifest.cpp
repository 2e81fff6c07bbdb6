// The update manifest: any body gives an offer or nothing, and an offer is
// always one that the key signed for this very, newer version at an https
// address. A body whose statement is then signed (as the maker would) must
// still obey that.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/desktop/UpdateSignature.h"
#include "app/core/desktop/UpdateStatement.h"
#include "app/core/desktop/WinUpdater.h"
#include "app/core/models/JsonText.h"

namespace {

const char* kCurrent = "0.0.36";

void checkOffer(const std::optional<qx::UpdateInfo>& info, const std::string& key) {
    if (!info) return;
    QX_FUZZ_CHECK(!info->version.empty());
    QX_FUZZ_CHECK(qx::json::lowerAscii(info->url.substr(0, 8)) == "https://");
    QX_FUZZ_CHECK(qx::verifyStatement(info->statement, info->signature, key));
    const auto s = qx::UpdateStatement::parse(info->statement);
    QX_FUZZ_CHECK(s && s->version == info->version);
    QX_FUZZ_CHECK(qx::WinUpdater::_isNewer(s->version, kCurrent));
    QX_FUZZ_CHECK(qx::WinUpdater::verifyOffer(*info, kCurrent, key, nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::ensureApp();
    static const qx::UpdateKeyPair key = qx::makeUpdateKeyPair("fuzz");
    const std::string body(qx::fuzz::asText(data, size));
    checkOffer(qx::WinUpdater::parseManifest(body, kCurrent, key.publicKey), key.publicKey);

    // The same manifest with its statement signed.
    qx::json::Json j = qx::json::parseOutside(body);
    if (!j.is_object()) return 0;
    const auto statement = j.find("statement");
    if (statement == j.end() || !statement->is_string()) return 0;
    j["signature"] = qx::signStatement(statement->get<std::string>(), key.secretKey);
    checkOffer(qx::WinUpdater::parseManifest(j.dump(), kCurrent, key.publicKey), key.publicKey);
    return 0;
}
