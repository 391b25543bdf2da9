#include "tests/walk/CollectorUploads.h"

#include "tools/fake-service/CollectorSecrets.h"

#include <gtest/gtest.h>

namespace qvtest {

std::vector<nlohmann::ordered_json> uploadedNetworkRows(const qvfake::FakeService& service, const std::string& key,
                                                        const std::vector<std::string>& secrets) {
    std::vector<nlohmann::ordered_json> rows;
    for (const auto& upload : service.requestsTo(qvfake::Host::Collector, "/uploadMobileData")) {
        const auto body = upload.json();
        for (const auto& problem : qvfake::checkCollectorUpload(body, secrets)) ADD_FAILURE() << problem;
        const auto payloads = body.is_array() ? body : nlohmann::ordered_json::array({body});
        for (const auto& payload : payloads) {
            if (!payload.is_object() || payload.value("type", "") != "networkPerfMetrics") continue;
            if (!payload.contains(key)) continue;
            for (const auto& row : payload[key]) rows.push_back(row);
        }
    }
    return rows;
}

}  // namespace qvtest
