#pragma once
// The name of an error's kind as reports carry it: its class name without
// namespaces ("ApiException", "runtime_error").
#include <exception>
#include <string>
#include <typeinfo>

namespace qx {

std::string errorKindName(const std::exception& error);
// The kind of the exception a catch (...) block is handling; "exception" when it cannot be told.
std::string currentErrorKindName();

}  // namespace qx
