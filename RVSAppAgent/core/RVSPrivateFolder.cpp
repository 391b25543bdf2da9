#include "RVSAppAgent/core/RVSPrivateFolder.h"

#include <sys/stat.h>

#include "platform/foundation/NSFileManager.h"

namespace rvs {

bool RVSMakePrivateFolder(const std::string& path) {
    // Asked at every use: the folder is nearly always there and closed already.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        // A folder an earlier version made open to others is closed too.
        if ((existing.st_mode & 07777) != 0700) ::chmod(path.c_str(), 0700);
        return true;
    }
    // Made with the mode given, whatever the umask.
    return NSFileManager::defaultManager().createDirectoryAtPath(path, true, {{NSFilePosixPermissions, 0700}}).ok();
}

}  // namespace rvs
