// Locations, countries, flag emoji, text folding and the search match.
#include "app/features/servers/ServerGrouping.h"
#include "LangGuard.h"

#include "sim/fakes/ServerRows.h"

#include <gtest/gtest.h>

namespace {

// Only the code, place and country must be given. A server is unblocked and has an empty creation
// date unless a test says otherwise.
qx::ServerModel server(std::string code, std::string place, std::string country, bool blocked = false,
                       std::string createdAt = {}) {
    return qx::sim::serverRow({}, std::move(code), std::move(place), std::move(country), blocked, std::move(createdAt));
}

// Reduces the locations to their keys in list order, so that one comparison checks both the
// content and the sorting.
std::vector<std::string> keys(const std::vector<qx::Loc>& locs) {
    std::vector<std::string> out;
    for (const auto& l : locs) out.push_back(l.key);
    return out;
}

std::vector<std::string> codes(const std::vector<qx::CountryGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g.countryCode);
    return out;
}

}  // namespace

// Spaces around the code are trimmed and case does not matter. Each unit is shifted by its
// distance from 'A' onto U+1F1E6, with no check that it is a letter: '1' lies 16 below 'A', so it
// lands on U+1F1D6.
TEST(FlagEmoji, TwoUnitsGiveRegionalIndicatorsAnythingElseTheWhiteFlag) {
    const std::string us = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";
    // The white flag is two code points, U+1F3F3 and the variation selector U+FE0F, so a
    // comparison needs all seven bytes.
    const std::string white = "\xF0\x9F\x8F\xB3\xEF\xB8\x8F";
    const std::pair<std::string, std::string> cases[] = {
        {" us ", us}, {"US", us}, {"", white}, {"usa", white}, {"u", white},
        {"12", "\xF0\x9F\x87\x96\xF0\x9F\x87\x97"},  // U+1F1D6 U+1F1D7: no validation
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(qx::flagEmoji(in), want) << '"' << in << '"';
}

TEST(Deaccent, FoldsCaseAccentsMarksAndLetterVariants) {
    // The zero-width row is split into adjacent literals because a hex escape takes in every hex
    // digit after it, and would swallow the b and the c. Folding can also lengthen a text, as ß
    // becomes ss.
    const std::pair<std::string, std::string> cases[] = {
        {"  Đà Nẵng ", "da nang"},
        {"Straße", "strasse"},
        {"Ha\xCC\x80 No\xCC\xA3\xCC\x82i", "ha noi"},    // H a + grave, N o + dot below + circumflex, i
        {"ŁÓDŹ", "lodz"},
        {"İstanbul", "istanbul"},
        {"\xD9\x83\xD9\x8A", "\xDA\xA9\xDB\x8C"},           // kaf yeh -> keheh farsi-yeh
        {"\xD9\x89", "\xDB\x8C"},                           // alef maksura
        {"a\xE2\x80\x8C" "b\xE2\x80\x8D" "c", "abc"},       // zero-width joiners dropped
        {"Ærø", "æro"},                                      // æ is not in the table: kept, lower-cased
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(qx::deaccent(in), want) << in;
    EXPECT_EQ(qx::deaccent(""), "");
    // The byte FF can never occur in valid UTF-8. It must pass through unchanged, without being
    // dropped or ending the fold early.
    EXPECT_EQ(qx::deaccent(std::string("x\xFFy")), std::string("x\xFFy"));  // malformed bytes stay
}

TEST(GroupLocations, EmptyListsAndKeys) {
    EXPECT_TRUE(qx::groupLocations({}).empty());
    EXPECT_TRUE(qx::groupCountries({}).empty());
    // The language is set before grouping because the country name is localized when the location
    // is built, not when it is read.
    LangGuard en("en");
    const auto locs = qx::groupLocations({server("DE", "", "Germany")});
    ASSERT_EQ(locs.size(), 1u);
    // The key is the lower-cased code, a bar and the place. As the place is empty here, the
    // country name stands in for it.
    EXPECT_EQ(locs[0].key, "de|Germany");
    EXPECT_EQ(locs[0].state, "");
    EXPECT_EQ(locs[0].countryCode, "DE");  // as the model holds it
    EXPECT_EQ(locs[0].countryName, "Germany");
    EXPECT_EQ(locs[0].flag, qx::flagEmoji("de"));
}

// Rows with the same code and place merge into one location, which counts as blocked only if all
// its servers are. Berlin has one blocked and one open server, so it stays open; both Amsterdam
// servers are blocked.
TEST(GroupLocations, BlockedAggregateAndSort) {
    LangGuard en("en");
    auto locs = qx::groupLocations({
        server("de", "Berlin", "Germany", true),
        server("de", "Berlin", "Germany", false),
        server("nl", "Amsterdam", "Netherlands", true),
        server("at", "Vienna", "Austria"),
        server("nl", "Amsterdam", "Netherlands", true),
        server("de", "Frankfurt", "Germany"),
    });
    EXPECT_EQ(keys(locs), (std::vector<std::string>{"at|Vienna", "de|Berlin", "de|Frankfurt", "nl|Amsterdam"}));
    EXPECT_FALSE(locs[1].blockedHere);
    EXPECT_TRUE(locs[3].blockedHere);
    // Same blocked flag and country name: first appearance decides.
    locs = qx::groupLocations({server("de", "Munich", "Germany"), server("de", "Berlin", "Germany")});
    // Munich stays ahead of Berlin because it came first in the input, so the sort must keep the
    // order of equal entries and not fall back to the place name.
    EXPECT_EQ(keys(locs), (std::vector<std::string>{"de|Munich", "de|Berlin"}));
}

TEST(GroupLocations, NamesCompareByUtf16Units) {
    // Plain unit order, not dictionary order: 'Z' is 0x5A and 'a' is 0x61, so capitals come first.
    EXPECT_TRUE(qx::lessUtf16("Zimbabwe", "a"));
    EXPECT_TRUE(qx::lessUtf16("ab", "abc"));
    // Equal texts must give false, since a sort comparator has to be a strict ordering.
    EXPECT_FALSE(qx::lessUtf16("abc", "abc"));
    // U+1F600 is a surrogate pair in UTF-16 and sorts before U+FF21, unlike in UTF-8.
    EXPECT_TRUE(qx::lessUtf16("\xF0\x9F\x98\x80", "\xEF\xBC\xA1"));
    // The emoji's first UTF-16 unit is D83D, below FF21. As UTF-8 bytes it starts with F0, above
    // EF, so a plain byte comparison would give the opposite answer.
    EXPECT_FALSE(qx::lessUtf16("\xEF\xBC\xA1", "\xF0\x9F\x98\x80"));
}

// Blocked servers still count towards a country's newest date: ch gets its date from blocked
// Zurich while Geneva keeps the country open. Austria has no date and follows the dated countries,
// and Japan comes last despite the newest date because its only server is blocked.
TEST(GroupCountries, BlockedLastThenNewestThenName) {
    LangGuard en("en");
    const auto groups = qx::groupCountries({
        server("jp", "Tokyo", "Japan", true, "2025-09-01"),   // newest but all blocked
        server("de", "Berlin", "Germany", false, "2024-01-01"),
        server("fr", "Paris", "France", false, "2025-01-01"),
        server("de", "Frankfurt", "Germany", true, "2025-01-01"),
        server("at", "Vienna", "Austria", false, ""),
        server("ch", "Zurich", "Switzerland", true, "2025-08-01"),
        server("ch", "Geneva", "Switzerland", false, ""),
    });
    // de and fr share the newest date 2025-01-01: by name (France < Germany); ch's newest is 2025-08-01.
    EXPECT_EQ(codes(groups), (std::vector<std::string>{"ch", "fr", "de", "at", "jp"}));
    EXPECT_TRUE(groups.back().blockedHere);
    // Index 2 relies on the order checked above, where de is third.
    const auto& de = groups[2];
    EXPECT_FALSE(de.blockedHere);
    ASSERT_EQ(de.locations.size(), 2u);
    EXPECT_EQ(de.locations[0].key, "de|Berlin");  // unblocked first
    EXPECT_EQ(de.countryName, "Germany");
    // Dates are compared as text, so lengths may differ: "2025-01" beats "2024" at the fourth
    // character. If no server has a date the result is empty.
    EXPECT_EQ(qx::newestOf({server("a", "", "", false, "2024"), server("b", "", "", false, "2025-01")}), "2025-01");
    EXPECT_EQ(qx::newestOf({server("a", "", "")}), "");
}

TEST(LocMatches, CandidatesPiecesAndLanguages) {
    // Groups anew on each call, so the names follow the language in force at that moment; call it
    // after the guard is made. The location is returned by value, which lets it outlive the
    // temporary list.
    const auto hanoi = [] { return qx::groupLocations({server("vn", "Hanoi", "Vietnam")}).at(0); };
    {
        LangGuard en("en");
        const qx::Loc loc = hanoi();
        // The query is split at spaces and middle dots, and each piece must occur inside some
        // candidate. In "nam ha" the first piece is found in vietnam and the second in hanoi. In
        // "nam xyz" the second is found nowhere, so the whole query fails. A query with no pieces
        // matches.
        const std::pair<std::string, bool> cases[] = {
            {"", true}, {"   ", true}, {"vn", true}, {"hanoi", true}, {"  noi ", true},
            {"nam ha", true},       // each piece in a different candidate
            {"viet\xC2\xB7ha", true},  // middle dot as a space
            {"\xC2\xB7\xC2\xB7", true},  // only middle dots: no pieces
            {"nam xyz", false}, {"berlin", false},
        };
        for (const auto& [q, want] : cases) EXPECT_EQ(qx::locMatches(loc, q), want) << q;
    }
    {
        LangGuard vi("vi");
        const qx::Loc loc = hanoi();
        EXPECT_EQ(loc.countryName, "Việt Nam");
        // The query is folded before the call, so the accented name is compared in its plain form.
        EXPECT_TRUE(qx::locMatches(loc, qx::deaccent("Việt Nam")));
        EXPECT_TRUE(qx::locMatches(loc, "viet nam"));
        EXPECT_TRUE(qx::locMatches(loc, "ha noi"));  // localized place Hà Nội folded
        EXPECT_TRUE(qx::locMatches(loc, "vietnam"));  // the English name is a candidate too
    }
    LangGuard en("en");
    // The country code is a candidate for every location of the country, so "de" must find both
    // cities.
    for (const auto& l : qx::groupLocations({server("de", "Berlin", "Germany"), server("de", "Munich", "Germany")}))
        EXPECT_TRUE(qx::locMatches(l, "de")) << l.key;
}

// The index made once per list finds exactly what locMatches finds location by location.
TEST(LocationIndex, FindsWhatLocMatchesFinds) {
    // The rows mix upper and lower case codes, local and English names, an empty place, an empty
    // code, blocked servers and Arabic-script names, so that each kind goes through both search
    // paths.
    const std::vector<qx::ServerModel> servers = {
        server("vn", "Hà Nội", "Việt Nam"), server("VN", "Ho Chi Minh", "Vietnam"), server("de", "", "Germany"),
        server("de", "München", "Deutschland", true), server("ir", "تهران", "ایران"), server("tr", "İstanbul", "Türkiye"),
        server("jp", "Tokyo", "Japan"), server("us", "New York", "United States"), server("", "", "Nowhere"),
        server("fr", "Paris", "France", true), server("sa", "مكة", "السعودية"),
    };
    // Some queries fold to something simpler: the lone combining accent becomes empty and so
    // matches everything, and the a with a joiner becomes a plain a. The Arabic kaf turns into
    // keheh, while the malformed byte stays as it is.
    const char* queries[] = {"", "  ", "viet", "Việt", "VIỆT NAM", "ha noi", "hà  nội", "noi viet", "MUNCHEN", "münchen",
                             "germ", "de", "تهران", "ایر", "ك", "كي", "istanbul", "İstanbul", "türk", "new\xC2\xB7york",
                             "york new", "new zealand", "xyz", "s", "\xCC\x81", "a\xE2\x80\x8D", "\xFF"};
    for (const char* lang : {"en", "vi", "fa"}) {
        LangGuard guard(lang);
        // Built inside the guard, because the grouped names depend on the language; one index then
        // serves all queries for that language.
        const qx::LocationIndex index(qx::groupLocations(servers));
        for (const char* typed : queries) {
            const std::string q = qx::deaccent(typed);
            std::vector<qx::Loc> want;
            for (const auto& l : qx::groupLocations(servers))
                if (qx::locMatches(l, q)) want.push_back(l);
            // The expected list is filtered in grouping order, so this comparison also requires
            // the index to keep that order and not just find the same locations.
            EXPECT_EQ(index.matching(q), want) << lang << " " << typed;
        }
    }
}
