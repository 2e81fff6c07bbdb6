// The running-program listing from any tool output, and its merge with a saved
// selection drawn from the same input.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/routing/AppList.h"

#include <set>

// Fields: listing output, saved names (one a line).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 2);
    const auto apps = qx::docDanhSachApp(f[0]);
    std::set<std::string> names;
    for (const auto& a : apps) {
        QX_FUZZ_CHECK(!a.name.empty() && !a.path.empty());
        QX_FUZZ_CHECK(a.name.find('\n') == std::string::npos && a.path.find('\n') == std::string::npos);
        QX_FUZZ_CHECK(names.insert(a.name).second);
        QX_FUZZ_CHECK(!nlohmann::json(a.name).dump().empty());  // valid UTF-8: it ends up in a JSON document
    }
    std::vector<std::string> saved;
    std::size_t start = 0;
    while (start < f[1].size() && saved.size() < 256) {
        const auto nl = f[1].find('\n', start);
        saved.push_back(f[1].substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    const auto merged = qx::gopDanhSachApp(apps, saved);
    std::set<std::string> keys;
    for (const auto& m : merged) QX_FUZZ_CHECK(keys.insert(m.app.name).second);
    QX_FUZZ_CHECK(merged.size() >= apps.size());
    return 0;
}
