// The agent's folders (sessions, crash and hang records) are private to the user, like
// the rest of the 0700 sandbox home they live in.
#pragma once

#include <string>

namespace rvs {

// Makes the folder and any missing folder above it with mode 0700; true when the folder
// exists afterwards. Not async-signal-safe (allocates).
bool RVSMakePrivateFolder(const std::string& path);

}  // namespace rvs
