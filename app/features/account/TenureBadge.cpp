#include "app/features/account/TenureBadge.h"

#include "app/core/i18n/TextFold.h"
#include "app/core/i18n/Translate.h"

#include <algorithm>
#include <cmath>

namespace qx {

const std::array<TenureBadge, kTenureBadgeCount> kTenureBadges = {{
    {0.0, "\U0001F331", "seedling", 0},
    {0.5, "\U0001F6E1\uFE0F", "silver", 1},
    {1.0, "\u2694\uFE0F", "steel", 1},
    {2.0, "\U0001F48E", "diamond", 2},
    {3.0, "\U0001F3C6", "gold", 3},
    {5.0, "\U0001F451", "crown", 3},
    {8.0, "\U0001F409", "dragon", 4},
}};

std::string TenureBadge::nameKey() const { return "badge_" + std::string(key) + "_name"; }
std::string TenureBadge::descKey() const { return "badge_" + std::string(key) + "_desc"; }
std::string TenureBadge::rarityKey() const { return "rarity_" + std::to_string(rarity); }

std::uint32_t rarityColor(int rarity) {
    switch (rarity) {
        case 1: return 0xFF4FC3F7;
        case 2: return 0xFFB388FF;
        case 3: return 0xFFFFB300;
        case 4: return 0xFFFF5252;
        default: return 0xFF9AA7AD;
    }
}

bool badgeEarned(const TenureBadge& badge, double years) {
    return &badge == &kTenureBadges[0] || badge.minYears <= years;
}

int badgesEarned(double years) {
    int n = 0;
    for (const auto& b : kTenureBadges) n += badgeEarned(b, years) ? 1 : 0;
    return n;
}

std::string badgesHeadline(double years) {
    if (!std::isfinite(years) || years < 0) years = 0;
    std::string age;
    if (years >= 1) {
        age = trWith("member_years", "{n}", std::to_string(static_cast<long long>(std::floor(years))));
    } else {
        const auto months = std::clamp(static_cast<long long>(std::floor(years * 12)), 0LL, 11LL);
        age = trWith("member_months", "{n}", std::to_string(months));
    }
    return "\U0001F396\uFE0F " + age + " \u00B7 " + std::to_string(badgesEarned(years)) + "/" +
           std::to_string(kTenureBadgeCount) + " " + lowerUtf8(tr("badges"));
}

}  // namespace qx
