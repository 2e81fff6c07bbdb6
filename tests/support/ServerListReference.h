#pragma once
// The server-list reading the fast reader must agree with: the guarded tree parse,
// the envelope rules of the request engine and Api::parseServerList. Shared by the
// differential test and the fuzz target.
#include "app/core/api/Api.h"
#include "app/core/models/JsonText.h"
#include "app/core/models/ServerListReader.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::testing {

inline ServerListAnswer referenceAnswer(std::string_view text, bool needAddress) {
    ServerListAnswer a;
    const nlohmann::json j = qx::json::parseOutside(text);
    if (j.is_discarded()) return a;
    a.json = true;
    a.object = j.is_object();
    if (!a.object) return a;
    if (const auto it = j.find("success"); it != j.end()) {
        a.hasSuccess = true;
        a.success = (it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() == 1.0);
    }
    if (const nlohmann::json* m = qx::json::member(j, "message")) a.message = qx::json::textOf(*m);
    a.code = qx::json::memberText(j, "code");
    const auto d = j.find("data");
    const nlohmann::json data = d == j.end() ? nlohmann::json() : *d;
    if (data.is_object()) a.dataCode = qx::json::memberText(data, "code");
    a.servers = Api::parseServerList(data, needAddress);
    return a;
}

inline std::optional<std::vector<ServerModel>> referenceList(std::string_view text, bool needAddress) {
    const nlohmann::json d = qx::json::parseOutside(text);
    if (d.is_discarded()) return std::nullopt;
    return Api::parseServerList(d, needAddress);
}

// Empty when both readings agree, else what differs first. The data's place is checked by
// reading it again: it must be the same value as the tree's data.
inline std::string answerDifference(std::string_view text, bool needAddress) {
    const ServerListAnswer want = referenceAnswer(text, needAddress);
    const ServerListAnswer got = readServerListAnswer(text, needAddress);
    if (got.json != want.json) return "json";
    if (got.object != want.object) return "object";
    if (got.hasSuccess != want.hasSuccess) return "hasSuccess";
    if (got.success != want.success) return "success";
    if (got.message != want.message) return "message";
    if (got.code != want.code) return "code";
    if (got.dataCode != want.dataCode) return "dataCode";
    if (got.servers != want.servers) return "servers";
    if (got.object) {
        const nlohmann::json j = qx::json::parseOutside(text);
        const auto d = j.find("data");
        if (d == j.end()) {
            if (got.dataLength != 0) return "data place";
        } else if (got.dataAt + got.dataLength > text.size() ||
                   qx::json::parseOutside(text.substr(got.dataAt, got.dataLength)) != *d) {
            return "data place";
        }
    }
    if (readServerList(text, needAddress) != referenceList(text, needAddress)) return "list";
    return {};
}

}  // namespace qx::testing
