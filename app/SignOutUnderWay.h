// A sign-out between its confirmation and its end as the store on disk keeps it, and the
// removals it still owes the device's hosts after that end, so that a launch after the process
// was killed meanwhile finishes it; and the device's removals that a sign-out sends at once.
#pragma once

#include <memory>

#include "app/BaseViewModel.h"
#include "app/SessionGeneration.h"

class DeleteDeviceViewModel;

namespace SignOutUnderWay {

// In the file before it returns: a kill from then on leaves a launch that finishes the sign-out.
void begin();
// The sign-out failed and the local session stays as the user last saw it: nothing is owed for
// it (SessionGeneration::signOutFailed), and each side whose removal has left registers again
// after it; a side whose removal its host did not answer keeps its push flag off, for the next
// launch to register again. QuvarelTool::doLogout forgets the mark too.
void abandon();
// At launch, before anything reads the session or sends a device request. Registrations an
// earlier run left on their way count as on their way, and its unanswered removals as its own
// (PushRegistration::beginRun); each removal an ended session still owes goes at its turn after
// them, with the secrets kept for it. A sign-out cut short by the end of the process sends its
// requests again with the secrets stored, and the local session is cleared.
void finishIfInterrupted();

// The device's removal for `session` at once (SessionGeneration::removalNow): on the report host
// through `vm`, whose answer goes to `done`, and on the network side, whose answer changes nothing.
// Where a registration of that session is on its way, one more removal is owed after it once the
// session has ended; the keychain keeps it, beside those earlier sign-outs still owe, with the
// secrets it carries, until its host answers. Either removal turns its side's push flag off as it
// leaves.
void removeFromReportHost(const SessionGeneration::Session& session, const std::shared_ptr<DeleteDeviceViewModel>& vm,
                          BaseViewModel::CompletionHandler done);
void removeFromNetworkHost(const SessionGeneration::Session& session);

}  // namespace SignOutUnderWay
