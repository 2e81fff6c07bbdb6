#pragma once
// `qx_backend_sim scan`: the phone's side of QR sign-in. It approves a pending
// code of a running simulator by dropping an approval into its state folder;
// the device picks it up at its next poll.
#include <QStringList>
#include <QTextStream>

namespace qx::sim {

// args: the arguments after "scan". Returns the process exit code.
int runScan(const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace qx::sim
