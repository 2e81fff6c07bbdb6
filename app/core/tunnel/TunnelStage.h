#pragma once

namespace qx {

// What the tunnel driver reports: an attempt began, the tunnel passed its
// liveness test, or the attempt failed / the tunnel is gone.
enum class TunnelStage { connecting, connected, disconnected };

const char* toString(TunnelStage s);

}  // namespace qx
