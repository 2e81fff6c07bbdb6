/*
 * Reduces a locale name to a code from kLangCodes. deviceLang gets the name from the replaceable
 * source, or from systemLocaleName when that is empty, and langOfLocaleName cuts, lower-cases and
 * maps it.
 */
#include "app/core/i18n/DeviceLang.h"

#include <mutex>

#include "app/core/i18n/Languages.h"

namespace qx {

namespace {

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}

LocaleNameSource& source() {
    static LocaleNameSource s;
    return s;
}

// ISO 639 codes that were withdrawn in favour of new ones; systems may still report the old ones.
constexpr std::pair<std::string_view, std::string_view> kWithdrawn[] = {
    {"in", "id"}, {"mo", "ro"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}};

}  // namespace

void setLocaleNameSource(LocaleNameSource s) {
    std::lock_guard lock(sourceMutex());
    source() = std::move(s);
}

std::string_view langOfLocaleName(std::string_view name) {
    const std::size_t end = name.find_first_of("-_.@");
    std::string lang(name.substr(0, end == std::string_view::npos ? name.size() : end));
    for (char& c : lang) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // Must run before the table lookup: "in_ID" is cut to "in" and found as "id", while "iw"
    // becomes "he", which has no entry and gives "en".
    for (const auto& [from, to] : kWithdrawn)
        if (lang == from) lang = to;
    const int i = langIndex(lang);
    return i >= 0 ? kLangCodes[static_cast<std::size_t>(i)] : std::string_view("en");
}

std::string_view deviceLang() {
    LocaleNameSource s;
    {
        // Copied under the lock but called after its release, so a source may itself call
        // setLocaleNameSource without a deadlock.
        std::lock_guard lock(sourceMutex());
        s = source();
    }
    return langOfLocaleName(s ? s() : systemLocaleName());
}

}  // namespace qx
