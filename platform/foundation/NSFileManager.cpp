/*
 * Carries out file and folder operations through POSIX calls, std::filesystem and the atomic-file
 * helpers, turning most failures into NSError values built from errno or an error code. Moves and
 * copies first pass one shared check of source and destination, and a move between volumes becomes
 * a copy followed by a removal. The manager holds no state of its own, so the single shared
 * instance only gives callers a place to call.
 */
#include "platform/foundation/NSFileManager.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/foundation/AtomicFile.h"

namespace fs = std::filesystem;
using platform::PlistDictionary;
using platform::Result;

namespace {

// A missing or non-integer entry gives the fallback. The mask keeps the nine permission bits plus
// setuid, setgid and sticky, and drops file-type bits: 0100644 becomes 0644.
mode_t modeFrom(const PlistDictionary& attributes, mode_t fallback) {
    auto it = attributes.find(NSFilePosixPermissions);
    if (it == attributes.end() || !it->second.isInteger()) return fallback;
    return static_cast<mode_t>(*it->second.integerValue() & 07777);
}

NSError destinationExists(const std::string& path) { return platform::fileError(EEXIST, path, true); }

// Looks at the item itself without following links, so a dangling symbolic link counts as existing
// and can be removed, moved or protected from overwriting.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Moves and copies need a source and refuse to overwrite a destination.
Result<void> checkTransfer(const std::string& path, const std::string& toPath) {
    if (!exists(path)) return platform::fileError(ENOENT, path, false);
    if (exists(toPath)) return destinationExists(toPath);
    return {};
}

}  // namespace

NSFileManager& NSFileManager::defaultManager() {
    static NSFileManager manager;
    return manager;
}

bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
    // stat follows links, so unlike exists() above this reports a dangling link as absent. On
    // failure isDirectory is left untouched.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

Result<void> NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                                  const PlistDictionary& attributes) {
    mode_t mode = modeFrom(attributes, 0755);
    bool isDir = false;
    // Without intermediates an existing folder is not accepted here; mkdir below then fails with
    // EEXIST and the caller gets that error.
    if (withIntermediateDirectories && fileExistsAtPath(path, &isDir)) {
        if (isDir) return {};
        return destinationExists(path);
    }
    if (withIntermediateDirectories) {
        // Starting at 1 skips the root slash. For "/a/b/c" the loop makes "/a" and then "/a/b",
        // leaving the last component to the mkdir after it.
        for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
            std::string parent = path.substr(0, pos);
            // EEXIST is tolerated because another thread or process may create the parent between
            // the check and mkdir.
            if (!fileExistsAtPath(parent) && mkdir(parent.c_str(), mode) != 0 && errno != EEXIST)
                return platform::fileError(errno, parent, true);
        }
    }
    if (mkdir(path.c_str(), mode) != 0) {
        if (!(withIntermediateDirectories && errno == EEXIST)) return platform::fileError(errno, path, true);
    }
    // mkdir applies the umask; an explicit mode is meant as given.
    if (attributes.count(NSFilePosixPermissions)) chmod(path.c_str(), mode);
    return {};
}

bool NSFileManager::createFileAtPath(const std::string& path, const std::string& contents,
                                     const PlistDictionary& attributes) {
    return platform::writeFileAtomically(path, contents, modeFrom(attributes, 0644)).ok();
}

// Every read failure becomes nullopt, so a caller cannot tell a missing file from an unreadable
// one.
std::optional<std::string> NSFileManager::contentsAtPath(const std::string& path) const {
    auto read = platform::readWholeFile(path, SIZE_MAX);
    if (!read) return std::nullopt;
    return std::move(*read);
}

Result<void> NSFileManager::removeItemAtPath(const std::string& path) {
    // remove_all treats a missing path as success, so this check is what makes it an error.
    if (!exists(path)) return platform::fileError(ENOENT, path, true);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return platform::fileError(ec.value(), path, true);
    return {};
}

Result<void> NSFileManager::moveItemAtPath(const std::string& path, const std::string& toPath) {
    // POSIX rename silently replaces an existing file, so the destination has to be checked first.
    if (auto checked = checkTransfer(path, toPath); !checked) return checked;
    std::error_code ec;
    fs::rename(path, toPath, ec);
    if (ec.value() == EXDEV) {
        // Another volume: copy, then remove the source.
        if (auto copied = copyItemAtPath(path, toPath); !copied) return copied;
        // If the removal fails, its error is returned although the full copy already stands at the
        // destination.
        return removeItemAtPath(path);
    }
    if (ec) return platform::fileError(ec.value(), toPath, true);
    return {};
}

Result<void> NSFileManager::copyItemAtPath(const std::string& path, const std::string& toPath) {
    if (auto checked = checkTransfer(path, toPath); !checked) return checked;
    std::error_code ec;
    // Links are copied as links, not as the files they point to, and recursion brings along the
    // contents of subfolders.
    fs::copy(path, toPath, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return platform::fileError(ec.value(), toPath, true);
    return {};
}

Result<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath(const std::string& path) const {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return platform::fileError(ec.value(), path, false);
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return platform::fileError(ec.value(), path, false);
        names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so sorting gives callers a stable result.
    std::sort(names.begin(), names.end());
    return names;
}

Result<PlistDictionary> NSFileManager::attributesOfItemAtPath(const std::string& path) const {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return platform::fileError(errno, path, false);
    const char* type = S_ISREG(st.st_mode)   ? NSFileTypeRegular
                       : S_ISDIR(st.st_mode) ? NSFileTypeDirectory
                       : S_ISLNK(st.st_mode) ? NSFileTypeSymbolicLink
                                             : NSFileTypeUnknown;
    // Widening before multiplying avoids overflow where time_t is 32 bits. 1,700,000,000 s and
    // 250,000,000 ns give 1,700,000,000,250 ms.
    int64_t modifiedMs = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return PlistDictionary{{NSFileSize, static_cast<int64_t>(st.st_size)},
                           {NSFileModificationDate, platform::Date{modifiedMs}},
                           {NSFileType, type},
                           {NSFilePosixPermissions, static_cast<int64_t>(st.st_mode & 07777)}};
}

Result<PlistDictionary> NSFileManager::attributesOfFileSystemForPath(const std::string& path) const {
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) return platform::fileError(errno, path, false);
    // Block counts are in units of f_frsize: 1,000 blocks of 4,096 bytes make 4,096,000. f_bavail
    // leaves out blocks reserved for privileged users, which f_bfree would include.
    return PlistDictionary{{NSFileSystemSize, static_cast<int64_t>(vfs.f_blocks * vfs.f_frsize)},
                           {NSFileSystemFreeSize, static_cast<int64_t>(vfs.f_bavail * vfs.f_frsize)}};
}
