/*
 * Reads the account from JSON and works out its age from the creation time, which is kept as text
 * and parsed only when the age is asked for.
 */
#include "app/core/models/UserModel.h"

#include "app/core/models/IsoTime.h"
#include "app/core/models/JsonText.h"
#include "base/numeric/CheckedSub.h"

namespace qx {

using namespace qx::json;

UserModel UserModel::fromJson(const nlohmann::json& obj) {
    UserModel u;
    if (const Json* v = member(obj, "id"))
        u.id = textOf(*v);
    else
        u.id = memberText(obj, "_id");
    u.email = memberText(obj, "email");
    u.publicId = memberText(obj, "publicId");
    if (const Json* v = member(obj, "createdAt")) u.createdAt = textOf(*v);
    return u;
}

double UserModel::tenureYears(std::int64_t nowMs) const {
    if (!createdAt || createdAt->empty()) return 0;
    const auto created = parseIsoTimeMs(*createdAt);
    if (!created) return 0;
    // A difference that does not fit 64 bits comes back as none and counts as unknown.
    const std::optional<std::int64_t> ms = checkedSub(nowMs, *created);
    if (!ms || *ms <= 0) return 0;
    // 365.25 days of 86,400,000 ms each; 15,778,800,000 ms gives 0.5.
    return static_cast<double>(*ms) / 31'557'600'000.0;
}

}  // namespace qx
