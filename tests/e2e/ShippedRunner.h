#pragma once
// The program as it ships, for whole-process tests and benchmarks: the runner
// copied beside the rig's fake tunnel programs (it finds them beside its own
// resolved path) with the built data folder, and the environment scripts/run
// gives it, pointed at the rig's simulator.
#include "E2eRig.h"

#include <QProcessEnvironment>
#include <QString>

#include <string>

namespace qx::e2e {

// Puts the runner into tools.runnerDir() and links data/ beside it; false with *error set.
bool installRunner(const sim::FakeToolFolder& tools, std::string* error);
// The installed runner.
QString runnerProgram(const sim::FakeToolFolder& tools);
// The environment of scripts/run for the rig's simulator and the store in storeDir, offscreen,
// with the start-up marks printed; the instance lock, temporary and data files go under scratch.
QProcessEnvironment runnerEnvironment(const E2eRig& rig, const QString& storeDir, const QString& scratch);

}  // namespace qx::e2e
