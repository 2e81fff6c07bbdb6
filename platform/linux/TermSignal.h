#pragma once
// SIGTERM and SIGINT end the event loop (the application then shuts down as after
// a normal quit) instead of killing the process on the spot.
namespace qx {

// Installs the handlers once; needs the application object.
void quitOnTermSignal();

}  // namespace qx
