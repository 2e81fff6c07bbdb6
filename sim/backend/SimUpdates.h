#pragma once
// The maker's update downloads, played locally: the manifest
// "/downloads/quorvex-win-latest.json", a small release archive (a zip) and its
// detached signature (archive URL + ".sig"), signed with a key pair of the
// simulator's own, made from its seed. Development builds trust it through
// QX_UPDATE_PUBKEY.
#include "sim/testserver/TlsTestServer.h"

#include <QString>

#include <optional>
#include <string>

namespace qx::sim {

class SimUpdates {
public:
    // version: what the manifest offers; mandatory: its "mandatory" value.
    SimUpdates(QString version, bool mandatory, int seed);

    // Nothing when the path is not one of the downloads.
    std::optional<HttpResponse> handle(const HttpRequest& req) const;

    std::string publicKeyB64() const { return publicKey_; }
    // The archive as served, and its signature text (for tests).
    const std::string& archive() const { return archive_; }
    const std::string& signature() const { return signature_; }

private:
    QString version_;
    bool mandatory_;
    std::string publicKey_;
    std::string archive_;
    std::string signature_;
};

// A zip archive of the given files, stored without compression.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace qx::sim
