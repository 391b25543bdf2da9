#include "RVSAppAgent/core/RVSPrivateFolder.h"

#include <sys/stat.h>

#include "platform/foundation/NSFileManager.h"

namespace rvs {

bool RVSMakePrivateFolder(const std::string& path) {
    auto& manager = NSFileManager::defaultManager();
    if (!manager.createDirectoryAtPath(path, true, {{NSFilePosixPermissions, 0700}}).ok()) return false;
    // A folder an earlier version made open to others is closed too.
    ::chmod(path.c_str(), 0700);
    return true;
}

}  // namespace rvs
