#pragma once
// The Linux stand-in of the ICMP echo: which socket this process may open (an
// ICMP datagram "ping" socket, else a raw ICMP socket), and the words of the
// diagnostic line that says why a measurement is missing.
#include <string>

namespace qx::detail {

// Why no ICMP socket could be opened, from the errno of each try and the
// system's ping group range (the text of net.ipv4.ping_group_range, may be empty).
std::string icmpNoSocketReason(int pingErrno, int rawErrno, const std::string& pingGroupRange);

// The diagnostic line of a missing measurement of ipv4.
std::string icmpMissingLine(const std::string& ipv4, const std::string& reason);

}  // namespace qx::detail
