// Registers this device for alarm pushes and records each side's outcome in
// "push_status" / "nwpush_status", which say registered only while the host's last word
// about the device is a registration; re-registers when the push client's identifier
// differs from the one the last successful registration sent.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SessionGeneration.h"
#include "platform/foundation/NSError.h"

class PushViewModel;

namespace PushRegistration {

// The client identifier that the last registration answered 200 sent, per side.
inline constexpr const char* kAppClientIdKey = "push_registered_client_id";
inline constexpr const char* kNetworkClientIdKey = "nwpush_registered_client_id";

// App side through `vm`: a transport error sets "push_status" NO, 200 YES when the
// registration is the host's last word, another status leaves it. A 200 is the last word
// unless a removal of the device left for that side after the registration did, or one
// that left before it was unanswered when it left: the host may hear such a removal
// after the registration, and the flag stays NO for the next launch to register again.
void registerAppSide(const std::shared_ptr<PushViewModel>& vm);
// Network side: 200 sets "nwpush_status" YES when the registration is the host's last
// word (as above), another status NO, a transport error leaves it.
void registerNetworkSide();
// What a removal's reply is handed to, on the main thread: its error, none for a reply the
// serializer accepted.
using RemovalReply = std::function<void(const std::optional<NSError>& error)>;
// Main thread only. A removal of the device leaves for `host`: its side's flag says NO,
// in the file before the removal goes, and a registration on its way no longer sets it YES,
// since the host may hear the two in either order. The removal stays unanswered until its
// reply, handed to what this returns, shows that the host answered it (a status, but a
// gateway's 502, 503 or 504 in the host's place); a time-out, a dropped connection or a body
// that could not be read shows nothing.
RemovalReply removalLeaves(SessionGeneration::DeviceHost host);
// Main thread only, at launch before any device request. Removals an earlier run left
// unanswered are that run's: each turned its side's flag NO in the file as it left, and no
// registration of that run set it YES after, so the launch registers that side again.
void beginRun();
// Signed in: each side whose flag is NO registers, neither waiting for the other.
void registerWhereNeeded(const std::shared_ptr<PushViewModel>& vm);
// The push client named its identifier: stored under "client_id"; while signed
// in, each side registered under another identifier is cleared and registered again.
void didRegisterClient(const std::string& clientId, const std::shared_ptr<PushViewModel>& vm);

}  // namespace PushRegistration
