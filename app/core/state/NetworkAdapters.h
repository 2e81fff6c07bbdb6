#pragma once
// The computer's network adapters with their IPv4 addresses, and the test
// whether a physical network (not the tunnel's own adapter) is up.
#include "app/core/state/AppPorts.h"

#include <vector>

namespace qx {

// The adapters the system lists now (QNetworkInterface; RealNetworkAdapters.cpp).
std::vector<NetAdapter> systemNetworkAdapters();

// Up when some adapter whose lower-cased name does not begin with "quorvex" has
// an IPv4 address that is neither loopback nor link-local.
bool physicalNetFromCards(const std::vector<NetAdapter>& cards);

}  // namespace qx
