#include "app/features/account/LanguageTable.h"

namespace qx {

const std::array<LanguageRow, 23> kLanguageRows = {{
    {"vi", "\U0001F1FB\U0001F1F3", "Ti\u1EBFng Vi\u1EC7t"},
    {"en", "\U0001F1EC\U0001F1E7", "English"},
    {"zh", "\U0001F1E8\U0001F1F3", "\u4E2D\u6587"},
    {"es", "\U0001F1EA\U0001F1F8", "Espa\u00F1ol"},
    {"hi", "\U0001F1EE\U0001F1F3", "\u0939\u093F\u0928\u094D\u0926\u0940"},
    {"fr", "\U0001F1EB\U0001F1F7", "Fran\u00E7ais"},
    {"pt", "\U0001F1E7\U0001F1F7", "Portugu\u00EAs"},
    {"ru", "\U0001F1F7\U0001F1FA", "\u0420\u0443\u0441\u0441\u043A\u0438\u0439"},
    {"de", "\U0001F1E9\U0001F1EA", "Deutsch"},
    {"ja", "\U0001F1EF\U0001F1F5", "\u65E5\u672C\u8A9E"},
    {"ko", "\U0001F1F0\U0001F1F7", "\uD55C\uAD6D\uC5B4"},
    {"it", "\U0001F1EE\U0001F1F9", "Italiano"},
    {"id", "\U0001F1EE\U0001F1E9", "Bahasa Indonesia"},
    {"th", "\U0001F1F9\U0001F1ED", "\u0E44\u0E17\u0E22"},
    {"bn", "\U0001F1E7\U0001F1E9", "\u09AC\u09BE\u0982\u09B2\u09BE"},
    {"lo", "\U0001F1F1\U0001F1E6", "\u0EA5\u0EB2\u0EA7"},
    {"my", "\U0001F1F2\U0001F1F2", "\u1019\u103C\u1014\u103A\u1019\u102C"},
    {"ar", "\U0001F1F8\U0001F1E6", "\u0627\u0644\u0639\u0631\u0628\u064A\u0629"},
    {"fa", "\U0001F1EE\U0001F1F7", "\u0641\u0627\u0631\u0633\u06CC"},
    {"ur", "\U0001F1F5\U0001F1F0", "\u0627\u0631\u062F\u0648"},
    {"uk", "\U0001F1FA\U0001F1E6", "\u0423\u043A\u0440\u0430\u0457\u043D\u0441\u044C\u043A\u0430"},
    {"ro", "\U0001F1F7\U0001F1F4", "Rom\u00E2n\u0103"},
    {"az", "\U0001F1E6\U0001F1FF", "Az\u0259rbaycan"},
}};

const LanguageRow* languageRow(std::string_view code) {
    for (const auto& row : kLanguageRows)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace qx
