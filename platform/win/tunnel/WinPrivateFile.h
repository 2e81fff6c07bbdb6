#pragma once
// The rights a private file is created with on Windows, in SDDL form.
#include "platform/ports/PrivateFileSteps.h"

#include <string>

namespace qx::win {

// A protected DACL (nothing inherited) for `readers`; empty when the current
// user cannot be named.
std::wstring privateFileDacl(private_file::Readers readers);

}  // namespace qx::win
