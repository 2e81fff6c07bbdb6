#pragma once
// The tunnel protocols the person can pick, with their labels and subtitles.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct ProtocolRow {
    std::string_view id;           // the value of AppState::proto
    std::string_view displayName;  // empty for the automatic row (its label is translated)
    std::string_view subtitleKey;
};

inline constexpr std::array<ProtocolRow, 4> kProtocolRows = {{
    {"auto", "", "proto_auto_sub"},
    {"quorguard", "QuorGuard", "proto_qg_sub"},
    {"quorguardx", "QuorGuardX", "proto_qgx_sub"},
    {"wireguard", "WireGuard", "proto_wg_sub"},
}};

// The label of a row: tr("proto_auto") for the automatic row, else its name.
std::string protocolLabelOf(const ProtocolRow& row);
// The label of the row with this id; an unknown id gets the automatic label.
std::string protocolLabel(std::string_view id);
// The rows the protocol page offers (every row but QuorGuard), in table order.
std::vector<ProtocolRow> protocolChoices();

}  // namespace qx
