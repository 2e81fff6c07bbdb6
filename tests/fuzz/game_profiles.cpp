// The game catalog from any text: the empty catalog or one whose every entry is
// validated and within the size limits.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/game/GameProfiles.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto c = qx::GameProfiles::parse(qx::fuzz::asText(data, size));
    if (c.isEmpty()) return 0;
    QX_FUZZ_CHECK(c.games.size() <= qx::GameProfiles::kMaxEntries);
    for (const auto& [id, g] : c.games) {
        QX_FUZZ_CHECK(id == g.id && qx::GameProfiles::idOk(id));
        QX_FUZZ_CHECK(g.cidrs.size() <= qx::GameProfiles::kMaxCidrs);
        QX_FUZZ_CHECK(g.processes.size() <= qx::GameProfiles::kMaxProcesses);
        QX_FUZZ_CHECK(std::set<std::string>(g.cidrs.begin(), g.cidrs.end()).size() == g.cidrs.size());
        for (const auto& r : g.cidrs) QX_FUZZ_CHECK(qx::GameProfiles::cidrOk(r));
        for (const auto& p : g.processes) QX_FUZZ_CHECK(qx::GameProfiles::processOk(p));
    }
    return 0;
}
