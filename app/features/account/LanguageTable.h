#pragma once
// The 23 interface languages as the language page and the account screen show
// them: the flag emoji and the native name of each code, in table order.
#include <array>
#include <string_view>

namespace qx {

struct LanguageRow {
    std::string_view code;
    std::string_view flag;  // a flag emoji
    std::string_view nativeName;
};

extern const std::array<LanguageRow, 23> kLanguageRows;

// The row of code, or null.
const LanguageRow* languageRow(std::string_view code);

}  // namespace qx
