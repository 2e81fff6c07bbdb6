#include "sim/backend/SimUpdates.h"

#include "app/core/desktop/UpdateSignature.h"
#include "app/core/desktop/UpdateStatement.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <array>
#include <vector>

namespace qx::sim {

namespace {

std::string sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

std::uint32_t crc32(const std::string& data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void le16(std::string& o, std::uint32_t v) {
    o.push_back(static_cast<char>(v & 0xFF));
    o.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& o, std::uint32_t v) {
    le16(o, v & 0xFFFF);
    le16(o, v >> 16);
}

}  // namespace

std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files, const std::set<std::string>& links) {
    std::string out, central;
    for (const auto& [name, data] : files) {
        const bool link = links.count(name) > 0;  // made by Unix, mode 0120777: a symbolic link to data
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        out += std::string("PK\x03\x04", 4);
        le16(out, 20); le16(out, 0x0800); le16(out, 0); le16(out, 0); le16(out, 0x21);  // UTF-8 names, 1980-01-01
        le32(out, crc); le32(out, size); le32(out, size);
        le16(out, static_cast<std::uint32_t>(name.size())); le16(out, 0);
        out += name + data;
        central += std::string("PK\x01\x02", 4);
        le16(central, link ? 0x0314 : 20); le16(central, 20); le16(central, 0x0800); le16(central, 0); le16(central, 0); le16(central, 0x21);
        le32(central, crc); le32(central, size); le32(central, size);
        le16(central, static_cast<std::uint32_t>(name.size())); le16(central, 0); le16(central, 0);
        le16(central, 0); le16(central, 0); le32(central, link ? 0xA1FF0000u : 0); le32(central, offset);
        central += name;
    }
    const auto centralAt = static_cast<std::uint32_t>(out.size());
    out += central;
    out += std::string("PK\x05\x06", 4);
    le16(out, 0); le16(out, 0);
    le16(out, static_cast<std::uint32_t>(files.size())); le16(out, static_cast<std::uint32_t>(files.size()));
    le32(out, static_cast<std::uint32_t>(central.size())); le32(out, centralAt);
    le16(out, 0);
    return out;
}

SimUpdates::SimUpdates(QString version, bool mandatory, int seed) : version_(std::move(version)), mandatory_(mandatory) {
    const UpdateKeyPair keys = makeUpdateKeyPair("quorvex simulator update key " + std::to_string(seed));
    publicKey_ = keys.publicKey;
    const std::string v = version_.toStdString();
    const std::vector<std::pair<std::string, std::string>> files{{"quorvex_app.exe", "simulated Quorvex " + v + "\n"},
                                                                 {"data/version.txt", v + "\n"}};
    archive_ = storedZip(files);
    UpdateStatement st{v, sha256Hex(archive_), archive_.size(), {}};
    for (const auto& [path, bytes] : files) st.files.push_back({path, sha256Hex(bytes), bytes.size()});
    statement_ = st.text();
    signature_ = signStatement(statement_, keys.secretKey);
}

std::optional<HttpResponse> SimUpdates::handle(const HttpRequest& req) const {
    if (req.method != "GET" || !req.path.startsWith("/downloads/")) return std::nullopt;
    const std::string file = "/downloads/quorvex-win-" + version_.toStdString() + ".zip";
    HttpResponse r;
    if (req.path == "/downloads/quorvex-win-latest.json") {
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
