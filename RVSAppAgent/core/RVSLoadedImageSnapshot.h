// The loaded images as the signal handler sees them: a copy of each image's path, build
// id and text range, made in preallocated memory when the image appears, so that the
// handler never asks the loader (whose lock a crashing process may never get back).
// Each image's unwind table is handed to the unwinder at the same time, for the same
// reason, and filled in when an address in the image is first asked about.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rvs::crash_signal {

inline constexpr size_t kMaxSnapshotImages = 1024;
inline constexpr size_t kSnapshotPathMax = 512;
inline constexpr size_t kSnapshotBuildIdMax = 32;

struct SnapshotImage {
    uint64_t slide = 0;
    uint64_t textStart = 0;  // unslid, as the file counts
    uint64_t textEnd = 0;
    uint8_t buildId[kSnapshotBuildIdMax] = {};
    size_t buildIdLength = 0;
    // Set for every image copied: at most kSnapshotPathMax - 1 bytes, in the snapshot's own memory.
    const char* path = nullptr;
};

// Starts the copy: every loaded image now, each later one when the platform notices it.
// Once per process; later calls do nothing. Not async-signal-safe.
void startImageSnapshot();
// The images copied so far, in the platform's order (the main executable first); an
// image unloaded since stays listed. Async-signal-safe.
size_t snapshotImageCount();
const SnapshotImage& snapshotImage(size_t index);
// Whether the unwinder finds the frame of that code address in a table handed to it
// here, so that it does not turn to the loader. Ask before each lookup: the first ask
// about an image fills its table in (a fault-safe read of its header), until then the
// unwinder passes the table by. Async-signal-safe.
bool snapshotUnwindCovers(uint64_t address);

}  // namespace rvs::crash_signal
