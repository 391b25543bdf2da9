// Registers this device for alarm pushes and records each side's outcome in
// "push_status" / "nwpush_status"; re-registers when the push client's
// identifier differs from the one the last successful registration sent.
#pragma once

#include <memory>
#include <string>

#include "app/SessionGeneration.h"

class PushViewModel;

namespace PushRegistration {

// The client identifier that the last registration answered 200 sent, per side.
inline constexpr const char* kAppClientIdKey = "push_registered_client_id";
inline constexpr const char* kNetworkClientIdKey = "nwpush_registered_client_id";

// App side through `vm`: a transport error sets "push_status" NO, 200 YES (unless a
// removal of the device left for that side after it did), another status leaves it.
void registerAppSide(const std::shared_ptr<PushViewModel>& vm);
// Network side: 200 sets "nwpush_status" YES (with the same exception), another
// status NO, a transport error leaves it.
void registerNetworkSide();
// Main thread only. A removal of the device leaves for `host`: its side's flag says NO,
// in the file before the removal goes, and a registration on its way no longer sets it YES,
// since the host may hear the two in either order.
void removalLeaves(SessionGeneration::DeviceHost host);
// Signed in: each side whose flag is NO registers, neither waiting for the other.
void registerWhereNeeded(const std::shared_ptr<PushViewModel>& vm);
// The push client named its identifier: stored under "client_id"; while signed
// in, each side registered under another identifier is cleared and registered again.
void didRegisterClient(const std::string& clientId, const std::shared_ptr<PushViewModel>& vm);

}  // namespace PushRegistration
