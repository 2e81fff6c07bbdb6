#pragma once
#include "platform/ports/FirebaseCore.h"
#include "sim/fakes/Scripted.h"

namespace qx::sim {

class FakeFirebaseCore final : public FirebaseCore, public Scripted {
public:
    using Scripted::Scripted;
    Task<void> initializeApp() override { co_await enter("initializeApp"); }
};

}  // namespace qx::sim
