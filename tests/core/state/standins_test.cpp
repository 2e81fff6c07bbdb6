// The real stand-ins for Google Sign-In and push messaging: nothing answers on
// this platform, and each caller handles the failure.
#include "app/core/state/RealAdapters.h"
#include "tests/core/state/AppStateFixture.h"

namespace qx::test {
namespace {

using StandInsTest = AppStateFixture;

TEST_F(StandInsTest, UnavailableServicesFailQuietlyOrVisibly) {
    AppDeps d = deps();
    d.google = std::make_shared<UnavailableGoogleSignIn>();
    d.push = std::make_shared<UnavailablePush>();
    auto api = d.makeApi(store);
    state = std::make_unique<AppState>(std::move(d), std::move(api), store);
    // Sign-in shows the failure to the screen and changes nothing.
    EXPECT_THROW(run(state->loginGoogle()), std::runtime_error);
    EXPECT_FALSE(state->loggedIn());
    EXPECT_EQ(backend->count("loginSocial"), 0);
    // The push token is optional: no error, nothing sent.
    EXPECT_NO_THROW(run(state->registerFcm()));
    EXPECT_TRUE(backend->fcmTokens.empty());
}

}  // namespace
}  // namespace qx::test
