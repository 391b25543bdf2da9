/*
 * Points the agent's collector link at the fake service and reads back what arrived there. A test
 * connects in its own process, or passes the address and CA file through two environment variables
 * to a child, which then connects itself. Both ways end in the same connect(), and the upload and
 * folder readers let the test check the outcome.
 */
#include "tests/agent-crash/CrashTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/net/TLSSettings.h"

namespace crashtest {

namespace {

void connect(const std::string& host, const std::string& caFile) {
    // A link of its own: an earlier test's link made its headers from that test's app key.
    rvs::RVSResetCollectorLink();
    rvs::RVSSetCollectorHost(host);
    platform::setExtraCAFile(caFile);
    rvs::RVSSetCollectorInitialized(true);
    rvs::RVSCountSuccessfulHandshake();
    // Gives the network as reachable for whatever address is asked, so the machine's real network
    // state has no part.
    rvs::RVSSetReachabilityProvider(
        {[](const sockaddr_in&) { return std::optional<uint32_t>(rvs::kRVSReachabilityReachable); }, {}});
}

}  // namespace

void connectCollector(qvfake::FakeService& service) { connect(service.hostPort(), service.caFile()); }

std::vector<std::pair<std::string, std::string>> collectorEnvironment(qvfake::FakeService& service) {
    return {{"QVMO_TEST_COLLECTOR", service.hostPort()}, {"QVMO_TEST_COLLECTOR_CA", service.caFile()}};
}

void connectCollectorFromEnvironment() {
    const char* host = std::getenv("QVMO_TEST_COLLECTOR");
    const char* ca = std::getenv("QVMO_TEST_COLLECTOR_CA");
    // With either variable missing the link stays as it was.
    if (host && ca) connect(host, ca);
}

std::vector<nlohmann::ordered_json> uploadedReports(const qvfake::FakeService& service) {
    std::vector<nlohmann::ordered_json> reports;
    for (const auto& request : service.collectorUploads()) {
        if (request.hostPath != "/reportCrash") continue;
        auto body = request.json();
        // An upload of another shape is left out without an error, so a caller sees it as a
        // missing report.
        if (body.is_array() && body.size() == 1 && body[0].contains("data") && body[0]["data"].size() == 1) {
            reports.push_back(body[0]["data"][0]);
        }
    }
    return reports;
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    // With an error code, a folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace crashtest
