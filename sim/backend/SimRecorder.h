#pragma once
// What the simulator saw: every backend and public request (requests.jsonl) and
// every telemetry batch (telemetry.jsonl), in the state folder and in memory
// for the control endpoints. Authorization values are never written.
#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <deque>

namespace qx::sim {

class SimRecorder {
public:
    static constexpr std::size_t kMemoryLimit = 20000;

    explicit SimRecorder(QString stateDir);

    // entry gets "seq" first; returns the sequence number.
    std::uint64_t addRequest(nlohmann::ordered_json entry);
    void addTelemetry(const nlohmann::ordered_json& batch);
    void appendLine(const QString& fileName, const nlohmann::ordered_json& line) const;

    nlohmann::ordered_json requests(std::uint64_t afterSeq) const;
    nlohmann::ordered_json telemetry() const;
    void clearRequests() { requests_.clear(); }

private:
    QString dir_;
    std::uint64_t seq_ = 0;
    std::deque<nlohmann::ordered_json> requests_;
    std::deque<nlohmann::ordered_json> telemetry_;
};

}  // namespace qx::sim
