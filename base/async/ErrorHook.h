#pragma once
#include <exception>
#include <functional>
#include <string>

namespace qx {

// Where an error that no caller awaited ends up (spawned work, timer callbacks).
// The program entry replaces it at start-up; the default prints to stderr.
using UncaughtErrorHook = std::function<void(std::exception_ptr, const std::string& where)>;

void setUncaughtErrorHook(UncaughtErrorHook hook);  // empty restores the default
void reportUncaught(std::exception_ptr error, const std::string& where);

// The text of an exception_ptr ("unknown error" when it is not a std::exception).
std::string describeError(std::exception_ptr error);

}  // namespace qx
