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
// The session the last advance ended, as it was stored then. Kept in memory only, and
// never logged.
std::optional<Session> gEnded;
}  // namespace

Tag current() { return gGeneration.load(); }

void advance() {
    gEnded = currentSession();
    ++gGeneration;
}

bool stillCurrent(Tag tag) {
    if (tag == current()) return true;
    platform::logDebug("a reply to a request sent before the last sign-out is dropped");
    return false;
}

Session currentSession() {
    return {current(), BaseNetManager::storedText(QVKey::token), BaseNetManager::storedText(QVKey::authKey)};
}

std::optional<Session> latestOf(Tag tag) {
    if (tag == current()) return currentSession();
    if (!gEnded || gEnded->tag != tag) return std::nullopt;
    // A sign-in stores its token first: from then on the device is the newer session's.
    if (!BaseNetManager::storedText(QVKey::token).empty()) return std::nullopt;
    return gEnded;
}

}  // namespace SessionGeneration
