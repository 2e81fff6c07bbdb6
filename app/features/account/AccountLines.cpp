#include "app/features/account/AccountLines.h"

#include "app/core/i18n/Translate.h"

namespace qx {

std::string accountMainLine(const std::optional<UserModel>& user, bool anonymous) {
    if (user && !user->email.empty()) return user->email;
    if (anonymous) return std::string(tr("anon_guest"));
    if (user && !user->publicId.empty()) return "ID: " + user->publicId;
    return std::string(tr("account_member"));
}

std::optional<std::string> accountIdRow(const std::optional<UserModel>& user) {
    if (!user) return std::nullopt;
    std::string id = user->displayId();
    if (id.empty()) return std::nullopt;
    return id;
}

std::string devicesCountText(std::optional<int> count, int limit) {
    return (count ? std::to_string(*count) : std::string("\u2026")) + "/" + std::to_string(limit);
}

}  // namespace qx
