// The shapes of the agent's collector payloads, checked as the collector would read them:
// every row of a known array with its positions and their JSON types. Tests that read
// uploads run it, and qvmo-fake-service prints what fails, so a broken payload shows at once.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qvfake {

// One line per problem of an upload body (a payload object or an array of them); none
// when it passes or when its payload types are not known here. Known: "networkPerfMetrics"
// with "actions" rows of 15 positions, "errs" rows of 7 whose last holds a JSON text,
// and "sockets" rows of 5; "webviewPerfMetrics" with "webviews" rows of 22 positions
// (strings first, second and last) and "jserrs" rows of 8; "uiPerfMetrics" with its three row arrays of
// [{"name"} or {"parent","name"}, six integers], integer "timeFrom"/"timeTo" and a null
// "general"; the trace pair ["uiTraceData" or {}, "uiTraceDataV2" or {}] with trace
// renders of six elements and interface-event rows of eight positions; the app-session
// report's page-flow rows, [name, seconds].
std::vector<std::string> checkCollectorPayload(const nlohmann::ordered_json& body);

}  // namespace qvfake
