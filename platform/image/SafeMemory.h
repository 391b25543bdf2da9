// Reading this process's own memory without faulting on an unmapped address: for
// walking frame chains of a thread that is still running, or of a crashed one.
#pragma once

#include <cstddef>

namespace platform {

// Copies size bytes from source to destination and returns true, or returns false
// (destination partly written) when any of the source is not readable. Never faults on
// the source. Async-signal-safe: one system call, no allocation, errno preserved.
bool readMemorySafely(const void* source, void* destination, size_t size);

}  // namespace platform
