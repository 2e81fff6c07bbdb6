/*
 * Turns the flat server list into sorted locations and countries, and searches the locations by
 * folded text. Grouping works on pointers into the caller's list: groupCountries collects the
 * servers of each code and runs groupLocs on each collection, while groupLocations runs it on the
 * whole list. For the search, searchNames folds a location's names with deaccent, LocQuery splits
 * a query that the caller has already folded the same way, and namesMatch compares the two.
 * LocationIndex keeps the folded names so that they are not rebuilt for each query.
 */
#include "app/features/servers/ServerGrouping.h"

#include "app/core/i18n/Places.h"
#include "app/core/i18n/TextFold.h"

#include <QString>

#include <algorithm>
#include <unordered_map>

namespace qx {

namespace {

// Accented letters and their base letters.
const std::unordered_map<char32_t, std::string>& deaccentTable() {
    // Built on the first call and shared afterwards. It holds lower-case forms only, so text has
    // to be lower-cased before the lookup.
    static const std::unordered_map<char32_t, std::string> table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"a", "àáạảãâầấậẩẫăằắặẳẵäåāą"}, {"c", "çćč"},
            {"e", "èéẹẻẽêềếệểễëęēėə"},      {"i", "ìíịỉĩîïīı"},
            {"o", "òóọỏõôồốộổỗơờớợởỡöøō"},  {"u", "ùúụủũưừứựửữûüūů"},
            {"y", "ỳýỵỷỹ"},                 {"d", "đ"},
            {"n", "ñń"},                    {"s", "śšşș"},
            {"t", "ţț"},                    {"l", "ł"},
            {"z", "źżž"},                   {"g", "ğ"},
            {"r", "ř"},                     {"ss", "ß"},
        };
        std::unordered_map<char32_t, std::string> t;
        for (const auto& [base, forms] : rows) {
            const std::string_view f(forms);
            for (std::size_t i = 0; i < f.size();) {
                char32_t cp;
                std::size_t len;
                decodeUtf8(f, i, cp, len);
                t.emplace(cp, base);
                i += len;
            }
        }
        return t;
    }();
    return table;
}

// Ordering key of a code point under UTF-16 code-unit order.
std::uint32_t utf16Key(char32_t cp) {
    if (cp < 0xE000) return cp;
    if (cp >= 0x10000) return 0xE000 + (cp - 0x10000);  // surrogate pairs sort below U+E000
    return 0x200000 + cp;
}

using ServerRefs = std::vector<const ServerModel*>;

std::vector<Loc> groupLocs(const ServerRefs& servers) {
    std::vector<Loc> locs;
    // Maps a location key to its index in locs. An index stays valid when locs grows, where a
    // pointer or reference would not.
    std::unordered_map<std::string, std::size_t> at;
    at.reserve(servers.size() / 4 + 16);
    std::string key;
    for (const ServerModel* s : servers) {
        s->writeLocKey(key);
        auto it = at.find(key);
        if (it == at.end()) {
            at.emplace(key, locs.size());
            Loc l;
            l.flag = flagEmoji(s->countryCode);
            l.countryName = localizedCountry(s->countryCode, s->country);
            l.state = s->state;
            l.countryCode = s->countryCode;
            l.key = key;
            l.serverCountry = s->country;
            l.blockedHere = s->blockedHere;
            locs.push_back(std::move(l));
        } else if (!s->blockedHere) {
            // The flag starts as the first server's value and one unblocked server clears it for
            // good, so it stays true only if all servers with the key are blocked.
            locs[it->second].blockedHere = false;
        }
    }
    // Sort positions, not the locations themselves (seven strings each).
    std::vector<std::size_t> order(locs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&locs](std::size_t x, std::size_t y) {
        const Loc& a = locs[x];
        const Loc& b = locs[y];
        // Equal rows keep their order of first appearance through the stable sort. The strings are
        // moved out only after sorting, as the comparison reads them through locs.
        if (a.blockedHere != b.blockedHere) return !a.blockedHere;
        return lessUtf16(a.countryName, b.countryName);
    });
    std::vector<Loc> sorted;
    sorted.reserve(locs.size());
    for (std::size_t i : order) sorted.push_back(std::move(locs[i]));
    return sorted;
}

// The pointers are valid only as long as the caller's vector lives and is not resized.
ServerRefs refs(const std::vector<ServerModel>& servers) {
    ServerRefs r;
    r.reserve(servers.size());
    for (const auto& s : servers) r.push_back(&s);
    return r;
}

bool contains(const std::string& hay, std::string_view needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

bool lessUtf16(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t ca, cb;
        std::size_t la, lb;
        // A byte that does not decode is compared by its own value, so malformed text still gets
        // an order.
        if (!decodeUtf8(a, i, ca, la)) ca = static_cast<unsigned char>(a[i]);
        if (!decodeUtf8(b, j, cb, lb)) cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return utf16Key(ca) < utf16Key(cb);
        i += la;
        j += lb;
    }
    // With no difference found, the shorter text comes first. Equal texts give false, as a sort
    // comparison requires.
    return i >= a.size() && j < b.size();
}

std::string flagEmoji(std::string_view code) {
    const QString c = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())).trimmed().toUpper();
    if (c.size() != 2) return "\xF0\x9F\x8F\xB3\xEF\xB8\x8F";  // U+1F3F3 U+FE0F, the white flag
    std::string out;
    // The offset moves A to Z onto the regional indicator symbols: D is 0x44 and becomes U+1F1E9,
    // so "de" yields the pair for DE. Only the length was checked, so two units that are not
    // letters are shifted as well.
    for (const QChar unit : c) appendUtf8(static_cast<char32_t>(unit.unicode()) + 0x1F1A5, out);
    return out;
}

std::string deaccent(std::string_view text) {
    // Plain ASCII (most names): lower-case and trim without the table walk.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        std::size_t b = 0, e = text.size();
        while (b < e && space(text[b])) ++b;
        while (e > b && space(text[e - 1])) --e;
        std::string out(text.substr(b, e - b));
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    // Lower-casing comes first because the table has no capitals: "É" has to become "é" before it
    // can be found and written as "e".
    const std::string lower = lowerUtf8(text);
    const std::string_view t = trimmed(lower);
    const auto& table = deaccentTable();
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
        char32_t cp;
        std::size_t len;
        if (!decodeUtf8(t, i, cp, len)) {
            out += t[i];
            i += len;
            continue;
        }
        i += len;
        // Dropping combining marks makes "e" followed by U+0301 fold to "e", the same result the
        // table gives for the single character "é".
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if ((cp >= 0x300 && cp <= 0x36F) || cp == 0x200C || cp == 0x200D) {
            // combining marks and zero-width joiners are dropped
        } else if (cp == 0x643) {
            // Arabic kaf is written as Farsi keheh, and below both yeh forms become Farsi yeh, so
            // either spelling finds the name.
            appendUtf8(0x6A9, out);
        } else if (cp == 0x649 || cp == 0x64A) {
            appendUtf8(0x6CC, out);
        } else if (auto it = table.find(cp); it != table.end()) {
            // The replacement may be longer than the letter: "straße" becomes "strasse".
            out += it->second;
        } else {
            appendUtf8(cp, out);
        }
    }
    return out;
}

std::vector<Loc> groupLocations(const std::vector<ServerModel>& servers) { return groupLocs(refs(servers)); }

std::string newestOf(const std::vector<ServerModel>& servers) {
    std::string newest;
    // The comparison is by text, so it follows time only if the createdAt texts share a format
    // that sorts by date.
    for (const auto& s : servers) newest = std::max(newest, s.createdAt);
    return newest;
}

std::vector<CountryGroup> groupCountries(const std::vector<ServerModel>& servers) {
    struct Group {
        ServerRefs servers;
        std::string newest;
    };
    // Remembers the codes in order of first appearance, since the map's iteration order is
    // unspecified and the stable sort below relies on a fixed starting order.
    std::vector<std::string> order;
    std::unordered_map<std::string, Group> groups;
    for (const auto& s : servers) {
        auto [it, fresh] = groups.try_emplace(s.countryCode);
        if (fresh) order.push_back(s.countryCode);
        it->second.servers.push_back(&s);
        it->second.newest = std::max(it->second.newest, s.createdAt);
    }
    // Carries the newest createdAt through the sort, as CountryGroup has no field for it.
    struct Row {
        CountryGroup group;
        std::string newest;
    };
    std::vector<Row> rows;
    rows.reserve(order.size());
    for (const std::string& code : order) {
        Group& g = groups[code];
        CountryGroup c;
        c.flag = flagEmoji(code);
        // front() is valid because a group is created together with its first server, and that
        // server supplies the fallback name.
        c.countryName = localizedCountry(code, g.servers.front()->country);
        c.countryCode = code;
        c.locations = groupLocs(g.servers);
        c.blockedHere = std::all_of(g.servers.begin(), g.servers.end(), [](auto* s) { return s->blockedHere; });
        rows.push_back({std::move(c), std::move(g.newest)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.group.blockedHere != b.group.blockedHere) return !a.group.blockedHere;
        // Larger text first, so a country whose servers have no createdAt comes last within its
        // blocked or unblocked part.
        if (a.newest != b.newest) return a.newest > b.newest;
        return lessUtf16(a.group.countryName, b.group.countryName);
    });
    std::vector<CountryGroup> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back(std::move(r.group));
    return out;
}

LocQuery::LocQuery(std::string_view foldedQuery) : whole(trimmed(foldedQuery)) {
    const std::string_view q = whole;
    std::string cur;
    for (std::size_t i = 0; i < q.size();) {
        char32_t cp;
        std::size_t len;
        const bool ok = decodeUtf8(q, i, cp, len);
        // Runs of separators leave no empty pieces: "new  york · us" gives "new", "york" and "us".
        // Bytes that do not decode stay in their word.
        if (ok && (cp == 0xB7 || isUnicodeSpace(cp))) {
            if (!cur.empty()) pieces.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.append(q.substr(i, len));
        }
        i += len;
    }
    if (!cur.empty()) pieces.push_back(std::move(cur));
}

// The localized names depend on the current UI language, so names kept by a caller have to be made
// again when it changes.
std::vector<std::string> searchNames(const Loc& loc) {
    std::string raw[] = {
        loc.countryName,
        loc.serverCountry,
        countryNameEn(loc.countryCode, loc.countryName),
        loc.countryCode,
        loc.state,
        placeNameEn(loc.countryCode, loc.state),
        localizedPlace(loc.countryCode, loc.state),
    };
    std::vector<std::string> names;
    names.reserve(std::size(raw));
    for (auto& c : raw)
        if (!c.empty()) names.push_back(deaccent(c));
    return names;
}

bool namesMatch(const std::vector<std::string>& names, const LocQuery& query) {
    if (query.whole.empty()) return true;
    // A shortcut, since a name holding the whole query also holds each of its words. Below, words
    // may match in different names: "berlin germany" can find one in the place and the other in
    // the country. A query of only "·" has no pieces and matches every location.
    for (const auto& c : names)
        if (contains(c, query.whole)) return true;
    // Word by word: each piece in some name.
    return std::all_of(query.pieces.begin(), query.pieces.end(), [&](const std::string& piece) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& c) { return contains(c, piece); });
    });
}

bool locMatches(const Loc& loc, std::string_view query) {
    const LocQuery q(query);
    if (q.whole.empty()) return true;
    return namesMatch(searchNames(loc), q);
}

LocationIndex::LocationIndex(std::vector<Loc> locations) : locs_(std::move(locations)) {
    names_.reserve(locs_.size());
    // names_[i] belongs to locs_[i]. matching relies on both having the same length and order.
    for (const Loc& l : locs_) names_.push_back(searchNames(l));
}

std::vector<Loc> LocationIndex::matching(std::string_view foldedQuery) const {
    // An empty query matches all locations. The results are copies, so the index can answer the
    // next query from its full list.
    const LocQuery q(foldedQuery);
    std::vector<bool> hit(locs_.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < locs_.size(); ++i) {
        hit[i] = namesMatch(names_[i], q);
        if (hit[i]) ++n;
    }
    std::vector<Loc> out;
    out.reserve(n);  // copied once, not moved on every growth
    for (std::size_t i = 0; i < locs_.size(); ++i)
        if (hit[i]) out.push_back(locs_[i]);
    return out;
}

}  // namespace qx
