#pragma once
// The account screen's text rules: the user card's main line and ID row, and
// the devices row's count.
#include "app/core/models/UserModel.h"

#include <optional>
#include <string>

namespace qx {

// The e-mail; else the guest text for an anonymous account; else "ID: " and the
// public id; else the member text.
std::string accountMainLine(const std::optional<UserModel>& user, bool anonymous);

// The id the ID row shows and copies (without "ID: "); none when the row is left out.
std::optional<std::string> accountIdRow(const std::optional<UserModel>& user);

// "…/limit" until a read succeeded, else "count/limit".
std::string devicesCountText(std::optional<int> count, int limit);

}  // namespace qx
