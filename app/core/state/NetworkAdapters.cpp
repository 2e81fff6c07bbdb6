/*
 * Decides from a list of adapters whether the computer has a network of its own, stopping at the
 * first usable IPv4 address; an empty list means no.
 */
#include "app/core/state/NetworkAdapters.h"

#include "app/core/game/GameLatencyData.h"

#include <cctype>
#include <string>

namespace qx {

bool physicalNetFromCards(const std::vector<NetAdapter>& cards) {
    for (const auto& card : cards) {
        std::string name = card.name;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name.rfind("quorvex", 0) == 0) continue;  // the tunnel's own adapters
        for (const auto& a : card.ipv4) {
            if (!_isIPv4(a)) continue;
            // A 169.254 address is self-assigned when no DHCP server answers, so it proves no
            // network.
            if (a.rfind("127.", 0) == 0 || a.rfind("169.254.", 0) == 0) continue;
            return true;
        }
    }
    return false;
}

}  // namespace qx
