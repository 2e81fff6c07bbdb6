#pragma once
// Whether the fake tunnel tool reports a tunnel: an "installed-wireguard" or
// "installed-amneziawg" marker, or a living engine listed in "sing-box.pids",
// in its control folder.
#include <QString>

namespace qx::sim {

class TunnelWatch {
public:
    explicit TunnelWatch(QString controlDir) : dir_(std::move(controlDir)) {}

    bool configured() const { return !dir_.isEmpty(); }
    // "wireguard", "amneziawg", "sing-box", or empty when no tunnel is up.
    QString activeTool() const;

private:
    QString dir_;
};

}  // namespace qx::sim
