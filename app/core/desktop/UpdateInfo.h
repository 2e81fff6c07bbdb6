#pragma once
// One offered update, as the update manifest describes it.
#include <string>

namespace qx {

struct UpdateInfo {
    std::string version;  // non-empty
    std::string url;      // non-empty: where the archive is downloaded from
    bool mandatory = false;
    bool operator==(const UpdateInfo&) const = default;
};

}  // namespace qx
