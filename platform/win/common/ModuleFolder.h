#pragma once
// The folder of the loaded module (program or DLL) that holds an address: where
// app.so lies, and the web engine's library beside it.
#include <string>

namespace qx::win {

// Absolute, in UTF-8 with backslashes; empty when it cannot be told.
std::string moduleFolderOf(const void* address);
// The module's own file, the same way.
std::string modulePathOf(const void* address);

}  // namespace qx::win
