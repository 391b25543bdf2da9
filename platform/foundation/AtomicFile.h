// Whole-file reads and crash-safe whole-file writes, shared by user defaults,
// the keychain and archives: a reader sees the old file or the new one, never a mix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/NSError.h"

namespace platform {

// Writes a temporary file in the same folder, fsyncs it, renames it over the
// path and fsyncs the folder. The file gets `mode` (permission bits). On any failure
// (full disk included) the temporary goes and the old file stays.
// Errors: NSCocoaErrorDomain (NSFileWriteOutOfSpaceError on a full disk,
// NSFileWriteNoPermissionError, NSFileWriteUnknownError) with the POSIX code
// under NSUnderlyingErrorKey.
Result<void> writeFileAtomically(const std::string& path, const std::string& contents, unsigned mode = 0600);
// A temporary written beside a path, held locked while this lives so that no load's
// sweep (removeAbandonedTemporaries) takes it from its writer. Gone when dropped unless
// it was renamed.
class TemporaryFile {
public:
    TemporaryFile(std::string name, int lockFd) : name_(std::move(name)), lockFd_(lockFd) {}
    TemporaryFile(TemporaryFile&& other) noexcept
        : name_(std::move(other.name_)), lockFd_(std::exchange(other.lockFd_, -1)) {}
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    ~TemporaryFile();

    const std::string& name() const { return name_; }
    // 0, or the errno of the failed rename (the temporary then goes when dropped).
    int renameTo(const std::string& to);

private:
    std::string name_;
    int lockFd_;
    bool renamed_ = false;
};

// The first step of it, for a caller that renames on its own: writes `contents` to a new
// temporary beside path ("<path>.tmp-XXXXXX", `mode`), fsynced when syncNow. On failure
// the temporary goes; errors as writeFileAtomically's.
Result<TemporaryFile> writeTemporaryBeside(const std::string& path, const std::string& contents, unsigned mode,
                                           bool syncNow);
// Removes path's temporaries that no live writer holds: those a kill or a crash left
// mid-write. Called by a store's load; a temporary another process is writing stays.
// The lock is a flock on the temporary's open file, which a child forked meanwhile
// inherits: a killed writer's temporary then stays until that child has ended (or
// exec'd, the descriptor being close-on-exec), and a later load sweeps it.
void removeAbandonedTemporaries(const std::string& path);
// fsyncs the folder that holds path, so that a rename into it is durable.
void syncFolderOf(const std::string& path);

// Creates the file with `contents` unless the path exists: one exclusive create and
// write, no temporary, rename or fsync, for a file whose presence is what counts.
// False when it was there already or could not be made.
bool createFileIfAbsent(const std::string& path, std::string_view contents, unsigned mode = 0600);

// The whole file; files above maxBytes are refused (NSFileReadTooLargeError).
// A missing file gives NSFileReadNoSuchFileError.
Result<std::string> readWholeFile(const std::string& path, size_t maxBytes = 64u << 20);

// Moves a damaged file aside as "<path>.corrupt-<ms>" and returns the new name
// ("" when it could not be moved). Only the newest kCorruptFilesKept of a path's
// set-aside files are kept.
inline constexpr size_t kCorruptFilesKept = 3;
std::string setAsideCorruptFile(const std::string& path);

// The Cocoa-domain file error for a POSIX failure of reading or writing.
NSError fileError(int err, const std::string& path, bool writing);

}  // namespace platform
