#pragma once
// The signed-in account.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qx {

struct UserModel {
    std::string id;
    std::string email;
    std::string publicId;
    std::optional<std::string> createdAt;

    static UserModel fromJson(const nlohmann::json& obj);
    // Years (of 365.25 days) since createdAt; 0 when unknown or in the future.
    double tenureYears(std::int64_t nowMs) const;
    std::string displayId() const { return publicId.empty() ? id : publicId; }

    bool operator==(const UserModel&) const = default;
};

}  // namespace qx
