#include "app/SessionGeneration.h"

#include <atomic>

#include "app/BaseNetManager.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Log.h"

namespace SessionGeneration {

namespace {
// Sign-outs and replies run on the main thread; atomic so that a reader
// elsewhere never sees a torn value.
std::atomic<Tag> gGeneration{0};
}  // namespace

Tag current() { return gGeneration.load(); }

void advance() { ++gGeneration; }

bool stillCurrent(Tag tag) {
    if (tag == current()) return true;
    platform::logDebug("a reply to a request sent before the last sign-out is dropped");
    return false;
}

Session currentSession() {
    return {current(), BaseNetManager::storedText(QVKey::token), BaseNetManager::storedText(QVKey::authKey)};
}

}  // namespace SessionGeneration
