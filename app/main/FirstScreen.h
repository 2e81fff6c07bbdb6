#pragma once
// The screens the boot view chooses between.
namespace qx {

enum class FirstScreen { splash, forceUpdate, login, home };

// First match wins: no state yet, a forced update, nobody signed in, the home shell.
FirstScreen firstScreenFor(bool ready, bool mustUpdate, bool loggedIn);

}  // namespace qx
