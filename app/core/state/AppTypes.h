#pragma once
// Small value types of the application state.
#include "app/core/models/ServerModel.h"

#include <string>

namespace qx {

// Connection state of the application.
enum class VpnConn { off, connecting, on, disconnecting };
// Kind of the last connect failure.
enum class ConnectFailKind { none, api, network };
// What a failed attempt does once its deadline has passed.
enum class DeadlineAction { giveUp, keepRetrying };
// Whether the device registration refused the server.
enum class RegisterBlock { none, serverGone };

const char* toString(VpnConn c);

// How the current server was chosen; travels into the connect, failure and switch events.
struct ChoiceSource {
    std::string cc = "-";   // country the backend reported with its best list, else "-"
    std::string oc = "-";   // home country (two upper-case letters), else "-"
    std::string src = "m";  // m manual, b backend best list, f local fallback, w prewarmed
    int tn = 0;             // 1 when the tunnel was on at the time of the choice

    bool operator==(const ChoiceSource&) const = default;
};

// What asks for a connect, beyond its target.
struct ConnectRequest {
    bool giuHam = false;          // the kill switch's reconnect after a drop: the session keeps its tunnel
    bool healthRecovery = false;  // the health watch's recovery of a dead tunnel
    bool isRetry = false;         // a retry of the attempt under way: same session, same peer when it has one
};

// One row of the measured optimal list.
struct OptimalServer {
    ServerModel server;
    int ms = 0;  // TCP connect time; 0 when listed while connected; 99999 when no answer

    bool operator==(const OptimalServer&) const = default;
};

// A probe time that means "no answer".
inline constexpr int kNoAnswerMs = 99999;

}  // namespace qx
