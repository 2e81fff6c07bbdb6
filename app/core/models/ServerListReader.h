#pragma once
// Large server lists read straight from the answer's text into models, in one
// pass and without building a JSON tree. The reader accepts exactly the texts
// parseOutside accepts (same grammar, UTF-8 rules and nesting limit) and gives
// the servers ServerModel::fromJson gives for the same members: the last of
// duplicate members wins, null counts as missing, odd types get the defaults.
#include "app/core/models/JsonText.h"
#include "app/core/models/ServerModel.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// What the backend's envelope {success, data, message, code} around a server list holds.
struct ServerListAnswer {
    bool json = false;        // the text is JSON within the nesting limit
    bool object = false;      // its root is an object
    bool hasSuccess = false;  // the root has a `success` member (null counts)
    bool success = false;     // that member is true or the number 1
    std::optional<std::string> message;  // the text of a non-null `message`
    std::string code;                    // the text of `code`
    std::string dataCode;                // the text of data.`code` when data is an object
    // Where `data` lies in the text (length 0 when there is none), e.g. to store it again.
    std::size_t dataAt = 0;
    std::size_t dataLength = 0;
    // The server-list shapes of data: an array, or an object's `servers`, else its `data`.
    std::vector<ServerModel> servers;
};

// Reads an envelope. Servers without an id (or, with needAddress, without an address) are left out.
ServerListAnswer readServerListAnswer(std::string_view text, bool needAddress,
                                      int maxDepth = json::kMaxOutsideDepth);

// Reads a text that holds the data itself (as stored in the cache); none when it is not JSON.
std::optional<std::vector<ServerModel>> readServerList(std::string_view text, bool needAddress,
                                                       int maxDepth = json::kMaxOutsideDepth);

}  // namespace qx
