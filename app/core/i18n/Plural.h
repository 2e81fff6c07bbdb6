#pragma once
// Plural texts ("{n} locations") by the plural rules of each language.
#include <string>
#include <string_view>

namespace qx {

enum class PluralCategory { Zero, One, Two, Few, Many, Other };

// "zero", "one", "two", "few", "many" or "other".
std::string_view pluralCategoryName(PluralCategory c);

// The plural category of n in language code (integer rules; a negative n counts as its absolute value).
PluralCategory pluralCategoryOf(std::string_view lang, long long n);
std::string_view pluralCategory(std::string_view lang, long long n);

// The plural template of key for n in gLang, before "{n}" is replaced; the key itself when the table lacks it.
std::string_view trNForm(std::string_view key, long long n);

// The plural text of key for n in gLang with every "{n}" replaced by n.
std::string trN(std::string_view key, long long n);

}  // namespace qx
