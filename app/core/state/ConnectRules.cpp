#include "app/core/state/ConnectRules.h"

#include "app/core/api/ApiException.h"
#include "app/core/api/TransportError.h"
#include "app/core/tunnel/WgPeerCheck.h"
#include "app/core/util/ErrorKind.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace qx {

std::int64_t connectDeadline(std::int64_t nowMs, bool firstConnDone, int switchCount,
                             std::optional<std::int64_t> sessionStartMs) {
    if (switchCount > 0) {
        std::int64_t d = nowMs + connect_ms::kSwitchDeadline;
        if (sessionStartMs) d = std::min(d, *sessionStartMs + connect_ms::kSessionCap);
        return d;
    }
    return nowMs + (firstConnDone ? connect_ms::kDeadline : connect_ms::kFirstDeadline);
}

std::int64_t healthRetryBackoff(int n) { return n <= 1 ? 15'000 : 30'000; }

double progressStep(double p, bool firstConnDone) {
    const double k = firstConnDone ? 0.06 : 0.022;
    if (p < 0.96)
        p = p + (0.97 - p) * k + 0.003;
    else if (p < 0.99)
        p = p + 0.0018;
    return std::min(p, 0.99);
}

bool nenDoiMay(const SwitchConditions& c) {
    return c.autoOptimal && !c.gameMode && !c.perApp && !c.keepTunnel && !c.recovering && !c.sessionRecovery &&
           c.switchCount < 1 && c.sessionAgeMs < connect_ms::kSwitchWindow && c.failKind == ConnectFailKind::none;
}

std::optional<ServerModel> mayKe(const std::vector<ServerModel>& list, const std::set<std::string>& tried,
                                 bool choChan) {
    const bool allBlocked =
        !list.empty() && std::all_of(list.begin(), list.end(), [](const ServerModel& s) { return s.blockedHere; });
    for (const auto& s : list)
        if (!tried.count(s.id) && (allBlocked || !s.blockedHere)) return s;
    if (choChan)
        for (const auto& s : list)
            if (!tried.count(s.id)) return s;
    return std::nullopt;
}

std::string tunnelDns(bool adblockReady, const std::string& address, const std::string& obfs,
                      const std::string& replyDns) {
    if (adblockReady && obfs.empty()) {
        // Of a dual-stack list, the first IPv4 address. Only a host address (no
        // prefix, or /32) has a resolver at its .1; anything else keeps the reply's DNS.
        const auto items = listItems(address);
        const auto v4 = std::find_if(items.begin(), items.end(), [](const std::string& a) { return isIpv4(a, true); });
        if (v4 != items.end()) {
            const auto slash = v4->find('/');
            if (slash == std::string::npos || v4->compare(slash, std::string::npos, "/32") == 0) {
                const std::string ip = v4->substr(0, slash);
                return ip.substr(0, ip.rfind('.')) + ".1";
            }
        }
    }
    return replyDns.empty() ? std::string("1.1.1.1") : replyDns;
}

std::string failDetailText(const std::string& typeName, const std::string& text) {
    std::string folded;
    bool inSpace = false;
    for (char ch : text) {
        if (std::isspace(static_cast<unsigned char>(ch))) {
            if (!inSpace) folded += ' ';
            inSpace = true;
        } else {
            folded += ch;
            inSpace = false;
        }
    }
    std::string out = "API:" + typeName + ":" + folded;
    // Counted in characters, so a cut never splits a UTF-8 sequence.
    std::size_t chars = 0, cut = out.size();
    for (std::size_t i = 0; i < out.size(); ++i) {
        if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) continue;
        if (chars == 90) {
            cut = i;
            break;
        }
        ++chars;
    }
    if (cut < out.size()) out = out.substr(0, cut) + "…";
    return out;
}

std::string failReason(const std::string& errorText) {
    std::string t = errorText;
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto has = [&](const char* w) { return t.find(w) != std::string::npos; };
    if (has("server")) return "no_server";
    if (has("permission") || has("prepare") || has("denied") || has("revoke")) return "permission";
    if (has("socket") || has("host lookup") || has("network") || has("timed out")) return "network";
    if (has("handshake") || has("tunnel")) return "tunnel";
    return "other";
}

std::string errorTypeName(const std::exception_ptr& e) {
    if (!e) return "Error";
    try {
        std::rethrow_exception(e);
    } catch (const ApiException&) {
        return "ApiException";
    } catch (const TransportError&) {
        return "TransportError";
    } catch (...) {
        return currentErrorKindName();
    }
}

std::string errorText(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const ApiException& x) {
        return x.message();
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

ConnectFailKind classifyConnectError(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const ApiException& x) {
        return x.status() || !x.code().empty() ? ConnectFailKind::api : ConnectFailKind::network;
    } catch (const TransportError&) {
        return ConnectFailKind::network;  // time-outs and every failure of the HTTP client
    } catch (const std::system_error&) {
        return ConnectFailKind::network;  // input/output and sockets
    } catch (...) {
        return ConnectFailKind::api;
    }
}

RegisterBlock classifyRegisterBlock(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const ApiException& x) {
        if (x.code() == "SERVER_UNAVAILABLE") return RegisterBlock::serverGone;
        if (!x.code().empty()) return RegisterBlock::none;
        return x.message().find("Server không khả dụng") != std::string::npos ? RegisterBlock::serverGone
                                                                               : RegisterBlock::none;
    } catch (...) {
        return RegisterBlock::none;
    }
}

std::string sv6(const std::string& id) { return id.size() <= 6 ? id : id.substr(id.size() - 6); }

bool cungTap(const std::set<std::string>& a, const std::set<std::string>& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&](const std::string& x) { return b.count(x) > 0; });
}

bool canThietLapLai(const std::set<std::string>& oldSet, bool oldOn, const std::set<std::string>& newSet, bool newOn) {
    if (oldOn != newOn) return true;
    if (newOn) return !cungTap(oldSet, newSet);
    return false;
}

}  // namespace qx
