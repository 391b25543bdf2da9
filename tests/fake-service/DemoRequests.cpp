#include "tests/fake-service/DemoRequests.h"

#include <gtest/gtest.h>

#include "tests/fake-service/CurlCall.h"

namespace qvtest {

nlohmann::ordered_json postForJson(const std::string& url, const std::string& caFile) {
    CurlCall call;
    call.url = url;
    call.caFile = caFile;
    auto result = perform(call);
    EXPECT_EQ(result.code, CURLE_OK) << url << ": " << result.error;
    EXPECT_EQ(result.status, 200) << url << ": " << result.body;
    return nlohmann::ordered_json::parse(result.body, nullptr, false);
}

}  // namespace qvtest
