// Helpers of the crash tests: the collector pointed at the fake service, and the
// reports that reached it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/fake-service/FakeService.h"

namespace crashtest {

// The collector link as a handshake would leave it, against the fake service; the
// network reachable (Wi-Fi).
void connectCollector(qvfake::FakeService& service);
// The environment a child needs to reach the same collector.
std::vector<std::pair<std::string, std::string>> collectorEnvironment(qvfake::FakeService& service);
// Applies collectorEnvironment in a child.
void connectCollectorFromEnvironment();

// The report of each upload to "reportCrash" (body [{"data": [report]}]).
std::vector<nlohmann::ordered_json> uploadedReports(const qvfake::FakeService& service);

// Files in a folder, names only, sorted.
std::vector<std::string> folderEntries(const std::string& folder);

}  // namespace crashtest
