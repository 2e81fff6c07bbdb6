#pragma once
// The 23 interface languages and the process-wide current one.
#include <array>
#include <cstddef>
#include <string_view>

namespace qx {

inline constexpr std::size_t kLangCount = 23;

// Table order: the position of a code is the column of every text table.
inline constexpr std::array<std::string_view, kLangCount> kLangCodes = {
    "vi", "en", "zh", "es", "hi", "fr", "pt", "ru", "de", "ja", "ko", "it",
    "id", "th", "bn", "lo", "my", "ar", "fa", "ur", "uk", "ro", "az"};

inline constexpr int kEnglishIndex = 1;

// Position of code in kLangCodes, or -1.
int langIndex(std::string_view code);
bool isLangCode(std::string_view code);

// The current language; starts as "vi" and is always one of the 23.
std::string_view gLang();
int gLangIndex();
// Sets the current language; a code that is not one of the 23 is refused (false) and changes nothing.
bool setGLang(std::string_view code);

// The current language is written right to left ("ar", "fa", "ur").
bool gIsRtl();
bool isRtlLang(std::string_view code);

}  // namespace qx
