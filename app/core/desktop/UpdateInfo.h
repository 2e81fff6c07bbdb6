#pragma once
// One offered update, as the update manifest describes it.
#include <string>

namespace qx {

struct UpdateInfo {
    std::string version;  // non-empty
    std::string url;      // non-empty: where the archive is downloaded from (https)
    bool mandatory = false;
    // The maker's signed statement of this release and its signature (base64),
    // as the manifest carries them (UpdateStatement.h).
    std::string statement;
    std::string signature;
    bool operator==(const UpdateInfo&) const = default;
};

}  // namespace qx
