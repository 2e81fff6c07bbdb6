#pragma once
// The seven membership badges earned by the account's age, their translation
// keys and rarity colours, and the headline of the badges card.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

struct TenureBadge {
    double minYears;
    std::string_view emoji;
    std::string_view key;
    int rarity;  // 0..4

    std::string nameKey() const;    // "badge_<key>_name"
    std::string descKey() const;    // "badge_<key>_desc"
    std::string rarityKey() const;  // "rarity_<n>"
};

inline constexpr std::size_t kTenureBadgeCount = 7;
extern const std::array<TenureBadge, kTenureBadgeCount> kTenureBadges;

// ARGB colour of a rarity number; grey for anything out of range.
std::uint32_t rarityColor(int rarity);

// Badges whose minimum is at most years (the first one always counts).
int badgesEarned(double years);
bool badgeEarned(const TenureBadge& badge, double years);

// "🎖️ " then the whole years (from one year) or whole months (0..11), " · ",
// earned "/7" and the lower-cased word for badges, in the current language.
std::string badgesHeadline(double years);

}  // namespace qx
