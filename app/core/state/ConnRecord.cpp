// The stored connection record that follows the on state, the adoption of a
// tunnel that is already up at start, and the resume check.
#include "base/log/DebugLog.h"
#include "app/core/state/AppStateText.h"
#include "app/core/state/ConnectionMachine.h"
#include "app/core/state/Quietly.h"
#include "app/core/state/ServerCatalogue.h"
#include "app/core/store/SecureTokenStore.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace qx {

using namespace state_text;
using Json = nlohmann::json;

namespace {
// Holds the store until the removal ends, whatever happens to the state.
Task<void> clearConnQuietly(std::shared_ptr<SecureTokenStore> store) {
    try {
        co_await store->clearConn();
    } catch (...) {
    }
}
}  // namespace

Task<void> ConnectionMachine::restore() { firstConnDone_ = co_await store().getFirstConn(); }

ConnectionMachine::NhanHam ConnectionMachine::parseNhanHam(const std::optional<std::string>& text) {
    if (!text || text->empty()) return {};
    const Json j = Json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return {};
    const Json& s = member(j, "s");
    if (!s.is_object()) return {};
    NhanHam out;
    out.second = ServerModel::fromJson(s);
    const Json& at = member(j, "at");
    if (at.is_number_integer()) {
        out.first = at.get<std::int64_t>();
    } else if (at.is_number()) {
        const double d = at.get<double>();
        // Truncated; a value no time can have is no time.
        if (std::isfinite(d) && std::fabs(d) < 9.0e15) out.first = static_cast<std::int64_t>(std::trunc(d));
    }
    return out;
}

Task<ConnectionMachine::NhanHam> ConnectionMachine::_docNhanHam() {
    std::optional<std::string> text = co_await store().getConn();
    co_return parseNhanHam(text);
}

void ConnectionMachine::_apNhanHam(const NhanHam& record) {
    if (record.second) {
        catalogue().setServer(record.second);
        connectedAt_ = record.first;
    }
    debugLine("QXNOI nhan ham native proto=wg sv=" + (record.second ? record.second->id : std::string("-")));
}

Task<void> ConnectionMachine::_persistConn() {
    if (!server() || !connectedAt_) co_return;
    const std::string text =
        "{\"s\":" + server()->toJson().dump() + ",\"at\":" + std::to_string(*connectedAt_) + "}";
    try {
        co_await store().saveConn(text);
    } catch (...) {
    }
}

void ConnectionMachine::_xoaNhanHam() { clearConnQuietly(links_.store()); }

Task<void> ConnectionMachine::nhanHamLucMo() {
    try {
        if (!tunnel_) co_return;
        const bool running = co_await tunnel_->isConnected();
        if (!running || conn_ != VpnConn::off) co_return;
        const int g = gen_;
        NhanHam record = co_await _docNhanHam();
        if (conn_ != VpnConn::off || gen_ != g) co_return;
        _apNhanHam(record);
        conn_ = VpnConn::on;
        notify();
    } catch (...) {
    }
}

Task<void> ConnectionMachine::resyncStage() {
    if (conn_ == VpnConn::connecting || conn_ == VpnConn::disconnecting || !tunnel_) co_return;
    try {
        co_await tunnel_->refreshStage();
        const bool running = co_await tunnel_->isConnected();
        if (running && conn_ != VpnConn::on) {
            const int g = gen_;
            NhanHam record = co_await _docNhanHam();
            if (conn_ != VpnConn::off || gen_ != g) co_return;
            _apNhanHam(record);
            if (!connectedAt_) connectedAt_ = now();
            _endHealthRecovery();
            conn_ = VpnConn::on;
            notify();
            startQuietly(catalogue().loadGeo());
        } else if (!running && conn_ == VpnConn::on) {
            endAttempt(AttemptEnd::down);
            _xoaNhanHam();
            notify();
            later(600, [this] { startQuietly(catalogue().loadGeo()); });
        }
    } catch (...) {
    }
}

}  // namespace qx
