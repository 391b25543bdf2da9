// The device's push registrations and removals as the fake service received them, one word each.
#pragma once

#include <string>
#include <vector>

#include "tools/fake-service/FakeService.h"

namespace qvtest {

// "device T" for a registration that carried the secret T, "deviceDelete T" for a removal (the
// report host's token, the network side's "authkey"); "" for any other request.
std::string deviceRequestOf(const qvfake::RecordedRequest& r);
// Every request about the device that `host` received, oldest first.
std::vector<std::string> deviceRequestsTo(const qvfake::FakeService& service, qvfake::Host host);
// The last of them ("" for none).
std::string lastDeviceRequest(const qvfake::FakeService& service, qvfake::Host host);

}  // namespace qvtest
