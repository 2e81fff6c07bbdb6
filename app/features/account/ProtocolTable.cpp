#include "app/features/account/ProtocolTable.h"

#include "app/core/i18n/Translate.h"

namespace qx {

std::string protocolLabelOf(const ProtocolRow& row) {
    return row.id == "auto" ? std::string(tr("proto_auto")) : std::string(row.displayName);
}

std::string protocolLabel(std::string_view id) {
    for (const auto& row : kProtocolRows)
        if (row.id == id) return protocolLabelOf(row);
    return protocolLabelOf(kProtocolRows[0]);
}

std::vector<ProtocolRow> protocolChoices() {
    std::vector<ProtocolRow> out;
    for (const auto& row : kProtocolRows)
        if (row.id != "quorguard") out.push_back(row);
    return out;
}

}  // namespace qx
