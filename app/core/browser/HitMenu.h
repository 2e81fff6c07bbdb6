#pragma once
// What the long-press sheet offers: a link's entries, an image's, or both.
#include <optional>
#include <string>

namespace qx::browser {

struct HitMenu {
    std::optional<std::string> link;
    std::optional<std::string> image;
};

}  // namespace qx::browser
