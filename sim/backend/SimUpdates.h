#pragma once
// The maker's update downloads, played locally: the manifest
// "/downloads/quorvex-win-latest.json" with the signed statement of the release
// (its version, the archive's and every file's SHA-256 and size), and a small
// release archive (a zip). The statement is signed with a development key pair
// of the simulator's own, made from its seed; development builds trust it
// through QX_UPDATE_PUBKEY.
#include "sim/faketool/StoredZip.h"
#include "sim/testserver/TlsTestServer.h"

#include <QString>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qx::sim {

class SimUpdates {
public:
    // version: what the manifest offers; mandatory: its "mandatory" value.
    SimUpdates(QString version, bool mandatory, int seed);

    // Nothing when the path is not one of the downloads.
    std::optional<HttpResponse> handle(const HttpRequest& req) const;

    std::string publicKeyB64() const { return publicKey_; }
    // The archive as served, the statement and its signature text (for tests).
    const std::string& archive() const { return archive_; }
    const std::string& statement() const { return statement_; }
    const std::string& signature() const { return signature_; }

private:
    QString version_;
    bool mandatory_;
    std::string publicKey_;
    std::string archive_;
    std::string statement_;
    std::string signature_;
};

using fake::storedZip;

}  // namespace qx::sim
