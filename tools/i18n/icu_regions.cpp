// Dumps region display names and the simple lower-case mapping from ICU as JSON,
// the raw input of the generated country and case tables.
//   icu_regions regions <codes...>   -> {"ac": ["name in lang 0", ...], ...}
//   icu_regions casemap              -> [[upper, lower], ...]
#include <unicode/locdspnm.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

static const char* const kLangs[] = {"vi", "en", "zh", "es", "hi", "fr", "pt", "ru", "de", "ja", "ko", "it",
                                     "id", "th", "bn", "lo", "my", "ar", "fa", "ur", "uk", "ro", "az"};

static std::string jsonString(const icu::UnicodeString& s) {
    std::string utf8;
    s.toUTF8String(utf8);
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

static std::string upper(const char* code) {
    std::string u(code);
    for (char& c : u) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return u;
}

static int regions(int argc, char** argv) {
    std::printf("{\n");
    for (int i = 0; i < argc; ++i) {
        const std::string code = upper(argv[i]);
        // The "SAR China" regions take CLDR's short form; every other region its standard one.
        const bool shortForm = code == "HK" || code == "MO";
        std::printf("%s\"%s\": [", i ? ",\n" : "", argv[i]);
        for (std::size_t l = 0; l < sizeof kLangs / sizeof *kLangs; ++l) {
            icu::Locale lang(kLangs[l]);
            icu::UnicodeString name;
            if (shortForm) {
                UDisplayContext ctx[] = {UDISPCTX_LENGTH_SHORT};
                std::unique_ptr<icu::LocaleDisplayNames> ldn(icu::LocaleDisplayNames::createInstance(lang, ctx, 1));
                if (ldn) ldn->regionDisplayName(code.c_str(), name);
            } else {
                icu::Locale("", code.c_str()).getDisplayCountry(lang, name);
            }
            std::string utf8;
            name.toUTF8String(utf8);
            if (utf8 == code) name.remove();  // ICU has no name: left for the hand-filled list
            std::printf("%s%s", l ? ", " : "", jsonString(name).c_str());
        }
        std::printf("]");
    }
    std::printf("\n}\n");
    return 0;
}

static int casemap() {
    std::printf("[\n");
    bool first = true;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const UChar32 lower = u_tolower(c);
        if (lower == c) continue;
        std::printf("%s[%d, %d]", first ? "" : ",\n", static_cast<int>(c), static_cast<int>(lower));
        first = false;
    }
    std::printf("\n]\n");
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "regions") == 0) return regions(argc - 2, argv + 2);
    if (argc == 2 && std::strcmp(argv[1], "casemap") == 0) return casemap();
    std::fprintf(stderr, "usage: icu_regions regions <codes...> | casemap\n");
    return 2;
}
