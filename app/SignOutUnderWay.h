// A sign-out between its confirmation and its end as the store on disk keeps it, so that a
// launch after the process was killed meanwhile finishes it; and the device's removals that a
// sign-out sends at once.
#pragma once

#include <memory>

#include "app/BaseViewModel.h"
#include "app/SessionGeneration.h"

class DeleteDeviceViewModel;

namespace SignOutUnderWay {

// In the file before it returns: a kill from then on leaves a launch that finishes the sign-out.
void begin();
// The sign-out ended and the local session stays as the user last saw it; QuvarelTool::doLogout
// forgets it too.
void abandon();
// At launch, before anything reads the session: a sign-out was cut short by the end of the
// process. Its requests go again with the secrets stored, and the local session is cleared.
void finishIfInterrupted();

// The device's removal for `session` at once (SessionGeneration::removalNow): on the report host
// through `vm`, whose answer goes to `done`, and on the network side, whose answer changes nothing.
void removeFromReportHost(const SessionGeneration::Session& session, const std::shared_ptr<DeleteDeviceViewModel>& vm,
                          BaseViewModel::CompletionHandler done);
void removeFromNetworkHost(const SessionGeneration::Session& session);

}  // namespace SignOutUnderWay
