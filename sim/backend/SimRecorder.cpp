/*
 * Each record is appended to its file and then pushed into a deque, from which the read methods
 * build a JSON array. The file is opened in append mode for every line, so it keeps what memory
 * drops through trimming, clearing or a restart.
 */
#include "sim/backend/SimRecorder.h"

#include <QFile>

namespace qx::sim {

SimRecorder::SimRecorder(QString stateDir) : dir_(std::move(stateDir)) {}

void SimRecorder::appendLine(const QString& fileName, const nlohmann::ordered_json& line) const {
    QFile f(dir_ + QLatin1Char('/') + fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    // Invalid UTF-8 from a client is replaced rather than refused.
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    f.write(text.data(), static_cast<qint64>(text.size()));
}

std::uint64_t SimRecorder::addRequest(nlohmann::ordered_json entry) {
    // ordered_json keeps insertion order, which puts seq at the start of the line. entry must not
    // bring a "seq" of its own, as the copy loop would overwrite this one.
    nlohmann::ordered_json e = {{"seq", ++seq_}};
    for (auto& [k, v] : entry.items()) e[k] = v;
    appendLine(QStringLiteral("requests.jsonl"), e);
    requests_.push_back(std::move(e));
    if (requests_.size() > kMemoryLimit) requests_.pop_front();
    return seq_;
}

void SimRecorder::addTelemetry(const nlohmann::ordered_json& batch) {
    appendLine(QStringLiteral("telemetry.jsonl"), batch);
    telemetry_.push_back(batch);
    if (telemetry_.size() > kMemoryLimit) telemetry_.pop_front();
}

// Numbers start at 1, so 0 asks for all that is held. clearRequests leaves seq_ alone, so a caller
// can go on from the last number it saw.
nlohmann::ordered_json SimRecorder::requests(std::uint64_t afterSeq) const {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& r : requests_)
        if (r["seq"].get<std::uint64_t>() > afterSeq) out.push_back(r);
    return out;
}

nlohmann::ordered_json SimRecorder::telemetry() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& b : telemetry_) out.push_back(b);
    return out;
}

}  // namespace qx::sim
