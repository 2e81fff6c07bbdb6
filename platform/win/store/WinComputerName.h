#pragma once
// The Windows computer name (DNS host name form), UTF-8.
#include <string>

namespace qx {

// Raises std::runtime_error when the system cannot answer.
std::string winComputerName();

}  // namespace qx
