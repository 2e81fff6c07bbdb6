#include "platform/ports/SystemFonts.h"

namespace qx {

std::vector<std::string> systemFontFiles(const std::string& fileName) {
    if (fileName == "NotoColorEmoji.ttf") return {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"};
    if (fileName == "MaterialIcons-Regular.ttf")
        return {"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"};
    return {};
}

std::vector<std::string> systemEmojiFamilies() { return {"Noto Color Emoji"}; }

}  // namespace qx
