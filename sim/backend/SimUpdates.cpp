/*
 * The constructor builds the whole release once: key pair, archive, statement and signature.
 * handle then serves these stored strings, so the manifest and the archive agree for as long as
 * the object lives. Other GET paths below "/downloads/" end in a 404 here, while requests outside
 * that folder or with another method are left to the caller.
 */
#include "sim/backend/SimUpdates.h"

#include "app/core/desktop/UpdateSignature.h"
#include "app/core/desktop/UpdateStatement.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <vector>

namespace qx::sim {

namespace {

std::string sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

}  // namespace

SimUpdates::SimUpdates(QString version, bool mandatory, int seed) : version_(std::move(version)), mandatory_(mandatory) {
    // The keys come from the seed alone, so a client given the public key still accepts the
    // statement after a restart with the same seed.
    const UpdateKeyPair keys = makeUpdateKeyPair("quorvex simulator update key " + std::to_string(seed));
    publicKey_ = keys.publicKey;
    const std::string v = version_.toStdString();
    const std::vector<std::pair<std::string, std::string>> files{{"quorvex_app.exe", "simulated Quorvex " + v + "\n"},
                                                                 {"data/version.txt", v + "\n"}};
    archive_ = storedZip(files);
    // The order counts: the archive must be complete before it is hashed, and the file list filled
    // before text() is taken, because the signature covers exactly that text. The file hashes are
    // over each file's own bytes, not over its zip entry.
    UpdateStatement st{v, sha256Hex(archive_), archive_.size(), {}};
    for (const auto& [path, bytes] : files) st.files.push_back({path, sha256Hex(bytes), bytes.size()});
    statement_ = st.text();
    signature_ = signStatement(statement_, keys.secretKey);
}

std::optional<HttpResponse> SimUpdates::handle(const HttpRequest& req) const {
    if (req.method != "GET" || !req.path.startsWith("/downloads/")) return std::nullopt;
    // Only the offered version has an archive: with 0.0.36, a request for quorvex-win-0.0.35.zip
    // gets the 404.
    const std::string file = "/downloads/quorvex-win-" + version_.toStdString() + ".zip";
    HttpResponse r;
    if (req.path == "/downloads/quorvex-win-latest.json") {
        // The link repeats the Host header of the request, so the client downloads from the same
        // name and port it used for the manifest.
        nlohmann::ordered_json m{{"version", version_.toStdString()},
                                 {"url", "https://" + req.header("host").toStdString() + file},
                                 {"notes", "Built by the local simulator."},
                                 {"mandatory", mandatory_},
                                 {"statement", statement_},
                                 {"signature", signature_}};
        r.body = QByteArray::fromStdString(m.dump());
        return r;
    }
    if (req.path == QByteArray::fromStdString(file)) {
        r.body = QByteArray::fromStdString(archive_);
        r.contentType = "application/zip";
        return r;
    }
    r.status = 404;
    r.body = "not found\n";
    r.contentType = "text/plain";
    return r;
}

}  // namespace qx::sim
