// NSFileManager: the file operations the app and the agent use, over POSIX,
// with failures as NSError values. File contents are bytes held in std::string.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

// Attribute keys and the file types of NSFileType.
inline constexpr const char* NSFileSize = "NSFileSize";                          // integer
inline constexpr const char* NSFileModificationDate = "NSFileModificationDate";  // date
inline constexpr const char* NSFileType = "NSFileType";                          // one of the types below
inline constexpr const char* NSFilePosixPermissions = "NSFilePosixPermissions";  // integer (0644)
inline constexpr const char* NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* NSFileTypeUnknown = "NSFileTypeUnknown";
inline constexpr const char* NSFileSystemSize = "NSFileSystemSize";          // integer, bytes
inline constexpr const char* NSFileSystemFreeSize = "NSFileSystemFreeSize";  // integer, bytes free to us

class NSFileManager {
public:
    static NSFileManager& defaultManager();

    bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;
    // Attributes may carry NSFilePosixPermissions (default 0755 less the umask).
    // An existing folder is success when intermediates are asked for.
    platform::Result<void> createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                                 const platform::PlistDictionary& attributes = {});
    // Replaces the file atomically; mode from NSFilePosixPermissions, else 0644.
    bool createFileAtPath(const std::string& path, const std::string& contents,
                          const platform::PlistDictionary& attributes = {});
    std::optional<std::string> contentsAtPath(const std::string& path) const;
    // Removes a file or a whole folder.
    platform::Result<void> removeItemAtPath(const std::string& path);
    // Both refuse an existing destination (NSFileWriteFileExistsError).
    platform::Result<void> moveItemAtPath(const std::string& path, const std::string& toPath);
    platform::Result<void> copyItemAtPath(const std::string& path, const std::string& toPath);
    // Names (not paths) of a folder's entries, sorted.
    platform::Result<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path) const;
    // NSFileSize, NSFileModificationDate, NSFileType, NSFilePosixPermissions (of the
    // item itself, not what a symbolic link points to).
    platform::Result<platform::PlistDictionary> attributesOfItemAtPath(const std::string& path) const;
    // NSFileSystemSize and NSFileSystemFreeSize of the volume holding the path.
    platform::Result<platform::PlistDictionary> attributesOfFileSystemForPath(const std::string& path) const;
};
