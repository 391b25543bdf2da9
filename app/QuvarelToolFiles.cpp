#include "app/QuvarelTool.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"

namespace fs = std::filesystem;

namespace {

constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;

// True when the path, with its links resolved, lies strictly below the app's home.
bool isInsideHome(const std::string& path) {
    std::error_code error;
    fs::path home = fs::weakly_canonical(platform::Sandbox::home(), error);
    if (error) return false;
    fs::path target = fs::weakly_canonical(path, error);
    if (error) return false;
    fs::path relative = target.lexically_relative(home);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

bool QuvarelTool::clearCache(const std::string& path) {
    if (path.empty() || !isInsideHome(path)) return false;
    std::error_code error;
    if (!fs::is_directory(path, error)) return false;
    for (const auto& entry : fs::directory_iterator(path, error)) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
    return true;
}

float QuvarelTool::fileSizeAtPath(const std::string& path) {
    auto attributes = NSFileManager::defaultManager().attributesOfItemAtPath(path);
    if (!attributes) return 0;
    return static_cast<float>(static_cast<double>((*attributes)[NSFileSize].toInteger()) / kBytesPerMegabyte);
}

float QuvarelTool::folderSizeAtPath(const std::string& path) {
    std::error_code error;
    if (!fs::is_directory(path, error)) return 0;
    uintmax_t bytes = 0;
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            uintmax_t size = it->file_size(sizeError);
            if (!sizeError) bytes += size;
        }
    }
    return static_cast<float>(static_cast<double>(bytes) / kBytesPerMegabyte);
}
