/*
 * Picks the app's home folder from the environment, makes it with its subfolders, and builds other
 * paths on it. The first request resolves and prepares the home under a lock and keeps the result;
 * later ones return the kept string until a reset clears it. The free functions at the end go
 * through the same class.
 */
#include "platform/foundation/Sandbox.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace platform {

namespace {

std::mutex gHomeMutex;  // guards homeSlot()

// The resolved home, empty until first use. Never destroyed: agent threads still
// build paths under it while the process exits.
std::optional<std::string>& homeSlot() {
    static auto* home = new std::optional<std::string>;
    return *home;
}

// Parents stand before their children: each entry gets a single mkdir, which can't make a missing
// parent.
constexpr const char* kSubfolders[] = {"Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"};

// Unset and empty variables look alike to the caller, so both fall through to the next choice.
std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string resolveHome() {
    if (auto explicitHome = envOr("QVMO_HOME"); !explicitHome.empty()) return explicitHome;
    if (auto xdg = envOr("XDG_DATA_HOME"); !xdg.empty() && xdg[0] == '/') return xdg + "/qvmo";
    std::string userHome = envOr("HOME");
    if (userHome.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) userHome = pw->pw_dir;
    }
    if (userHome.empty()) userHome = "/tmp/qvmo-" + std::to_string(getuid());
    return userHome + "/.local/share/qvmo";
}

// mkdir -p with mode 0700 for every folder it makes.
void makePrivateFolders(const std::string& path) {
    for (size_t pos = 1; pos != std::string::npos;) {
        // For "/a/b" this makes "/a", then finds no further slash and makes the full path, as
        // substr(0, npos) is the whole string. mkdir on an existing folder fails, which is
        // ignored.
        pos = path.find('/', pos + 1);
        mkdir(path.substr(0, pos).c_str(), 0700);
    }
}

void prepare(const std::string& home) {
    makePrivateFolders(home);
    // The home holds secrets: keep it private even when it existed before.
    struct stat st {};
    if (stat(home.c_str(), &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077) != 0) chmod(home.c_str(), 0700);
    for (const char* sub : kSubfolders) mkdir((home + "/" + sub).c_str(), 0700);
}

}  // namespace

std::string Sandbox::home() {
    std::lock_guard lock(gHomeMutex);
    auto& slot = homeSlot();
    if (!slot) {
        std::string home = resolveHome();
        while (home.size() > 1 && home.back() == '/') home.pop_back();
        prepare(home);
        slot = home;
    }
    return *slot;
}

// Must not be called with gHomeMutex held: home() locks it, and it is not recursive.
std::string Sandbox::path(const std::string& relative) { return home() + "/" + relative; }

void Sandbox::reset() {
    std::lock_guard lock(gHomeMutex);
    homeSlot().reset();
}

}  // namespace platform

std::string NSHomeDirectory() { return platform::Sandbox::home(); }

std::string NSTemporaryDirectory() { return platform::Sandbox::path("tmp/"); }

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domainMask, bool expandTilde) {
    if (!(domainMask & NSUserDomainMask)) return {};
    std::string relative;
    switch (directory) {
        case NSDocumentDirectory: relative = "Documents"; break;
        case NSLibraryDirectory: relative = "Library"; break;
        case NSCachesDirectory: relative = "Library/Caches"; break;
        default: return {};
    }
    // The unexpanded form is text only: it neither resolves the home nor makes folders.
    return {expandTilde ? platform::Sandbox::path(relative) : "~/" + relative};
}
