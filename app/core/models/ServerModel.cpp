/*
 * Converts one server between JSON and its model and builds the key that groups servers by place.
 * Reading goes through the lenient JsonText helpers; writing uses the same member names, so what
 * toJson gives can be read back by fromJson.
 */
#include "app/core/models/ServerModel.h"

#include "app/core/models/JsonText.h"

namespace qx {

using namespace qx::json;

namespace {
std::string idOf(const Json& obj) {
    // `_id` is asked only when member finds no `id`; an `id` whose text is empty still wins.
    if (const Json* v = member(obj, "id")) return textOf(*v);
    return memberText(obj, "_id");
}
}  // namespace

ServerModel ServerModel::fromJson(const nlohmann::json& obj) {
    ServerModel s;
    s.id = idOf(obj);
    s.country = memberText(obj, "country");
    s.countryCode = lowerAscii(memberText(obj, "countryCode"));
    s.state = memberText(obj, "state");
    s.ipAddress = memberText(obj, "ipAddress");
    s.adblockReady = memberIsTrue(obj, "adblockReady");
    s.load = wholeNumber(member(obj, "load"));
    s.createdAt = memberText(obj, "createdAt");
    s.blockedHere = memberIsTrue(obj, "blockedHere");
    return s;
}

nlohmann::json ServerModel::toJson() const {
    return nlohmann::json{{"id", id},
                          {"country", country},
                          {"countryCode", countryCode},
                          {"state", state},
                          {"ipAddress", ipAddress},
                          {"adblockReady", adblockReady},
                          {"load", load},
                          {"createdAt", createdAt},
                          {"blockedHere", blockedHere}};
}

std::string ServerModel::locKey() const {
    std::string key;
    writeLocKey(key);
    return key;
}

void ServerModel::writeLocKey(std::string& out) const {
    // out must not be one of this server's own strings, as it is emptied before they are read.
    out.clear();
    // Lower-cased again because the public field may be set without fromJson: "US" with no state
    // and country "Canada" gives "us|Canada".
    for (const char c : countryCode) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    out += '|';
    out += state.empty() ? country : state;
}

}  // namespace qx
