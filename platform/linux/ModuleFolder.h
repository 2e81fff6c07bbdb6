#pragma once
// The folder of the loaded module (program or shared library) that holds an
// address: where app.so lies, and the web engine's library beside it.
#include <string>

namespace qx {

// Absolute; empty when it cannot be told.
std::string moduleFolderOf(const void* address);

}  // namespace qx
