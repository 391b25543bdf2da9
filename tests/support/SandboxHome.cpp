#include "tests/support/SandboxHome.h"

#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"

namespace qvtest {

namespace {

void resetPlatformStorage() {
    NSUserDefaults::resetStandardUserDefaults();
    platform::setKeychainFile("");
    platform::Sandbox::reset();
}

}  // namespace

SandboxHome::SandboxHome() : dir_("qvmo-home"), env_("QVMO_HOME", dir_.path() + "/home") {
    resetPlatformStorage();
    home_ = platform::Sandbox::home();
}

SandboxHome::~SandboxHome() { resetPlatformStorage(); }

}  // namespace qvtest
