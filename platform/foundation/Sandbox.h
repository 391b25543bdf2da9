// The app's one home folder and its standard subfolders (Documents, Library,
// Library/Caches, Library/Preferences, tmp), made on first use with mode 0700.
#pragma once

#include <string>
#include <vector>

namespace platform {

class Sandbox {
public:
    // $QVMO_HOME, else $XDG_DATA_HOME/qvmo, else ~/.local/share/qvmo. Read at the
    // first use after start or reset(); the folders are made then.
    static std::string home();
    // A path below the home folder ("Library/Caches" -> "<home>/Library/Caches").
    static std::string path(const std::string& relative);
    // Forget the resolved home: the next use reads the environment again (tests).
    static void reset();
};

}  // namespace platform

// Codes as the platform numbers them.
enum NSSearchPathDirectory : unsigned {
    NSLibraryDirectory = 5,
    NSDocumentDirectory = 9,
    NSCachesDirectory = 13,
};
enum NSSearchPathDomainMask : unsigned {
    NSUserDomainMask = 1,
};

std::string NSHomeDirectory();
// The tmp folder, with a trailing slash.
std::string NSTemporaryDirectory();
// One path for the three directories of the user domain; empty for others.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domainMask, bool expandTilde);
