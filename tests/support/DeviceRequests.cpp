/*
 * Reduces the fake service's recorded requests to short strings, so that a test can compare
 * registrations and removals of a device by host and order.
 */
#include "tests/support/DeviceRequests.h"

namespace qvtest {

using qvfake::Host;

std::string deviceRequestOf(const qvfake::RecordedRequest& r) {
    if (r.host == Host::Report && (r.hostPath == "/client/init/device" || r.hostPath == "/client/init/deviceDelete")) {
        // Both paths carry the same token parameter, so only the leading word tells them apart.
        return (r.hostPath == "/client/init/deviceDelete" ? "deviceDelete " : "device ") + r.query.at("_qv_auth_token");
    }
    if (r.host == Host::Netmon && r.hostPath == "/netClient/device.do") {
        return r.query.at("formAction") + " " + r.query.at("authkey");
    }
    return "";
}

std::vector<std::string> deviceRequestsTo(const qvfake::FakeService& service, Host host) {
    std::vector<std::string> seen;
    for (const auto& r : service.requests()) {
        // An empty description marks a request that is not about the device.
        if (r.host == host && !deviceRequestOf(r).empty()) seen.push_back(deviceRequestOf(r));
    }
    return seen;
}

std::string lastDeviceRequest(const qvfake::FakeService& service, Host host) {
    const auto seen = deviceRequestsTo(service, host);
    return seen.empty() ? "" : seen.back();
}

}  // namespace qvtest
