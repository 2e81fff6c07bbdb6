#pragma once
// The operating system's interface language, reduced to one of the 23 codes.
#include "platform/ports/SystemLocale.h"

#include <functional>
#include <string>
#include <string_view>

namespace qx {

// Gives the system locale name ("sv_SE", "id-ID", "zh-Hans-CN", ...).
using LocaleNameSource = std::function<std::string()>;

// Replaces the locale source (tests); an empty source restores the system one.
void setLocaleNameSource(LocaleNameSource source);

// The language of a locale name when it is one of the 23 codes, else "en". Withdrawn codes read as their
// current ones ("in" -> "id", "mo" -> "ro").
std::string_view langOfLocaleName(std::string_view localeName);

// langOfLocaleName of the current locale source.
std::string_view deviceLang();

}  // namespace qx
