// Process-wide TLS settings of URL loading. Peer and host verification are
// always on; an extra authority file may be trusted besides the system's.
#pragma once

#include <string>

namespace platform {

// A PEM file of certificate authorities trusted in addition to the system's
// ("" removes it). Takes effect for connections opened afterwards.
void setExtraCAFile(const std::string& path);
std::string extraCAFile();

}  // namespace platform
