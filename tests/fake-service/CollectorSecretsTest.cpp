// The collector refuses uploads that carry a known secret in clear, wherever it sits.
#include "tools/fake-service/CollectorSecrets.h"

#include <gtest/gtest.h>

namespace collectorsecretstest {
namespace {

using Json = nlohmann::ordered_json;

// The last entry contains a space and a slash, so its percent-encoded form differs from its clear
// one and tests that URLs are decoded before the search.
const std::vector<std::string> kSecrets = {"demo1234", "6e5e58f45bda5be953e63b78503d02f3", "tok en/1"};

// The URL lands in cell 0 and the parameters in cell 1 of the only action row, which is where the
// expected paths point. The rest is well formed, so it adds no problems.
Json uploadWith(const std::string& url, const std::string& params = "") {
    return {{"type", "networkPerfMetrics"},
            {"actions", {{url, params, 1, 1, "", 12, -1, -1, 5, -1, 200, 0, 10, 20, ""}}},
            {"errs", Json::array()},
            {"sockets", Json::array()}};
}

Json webviewUpload(Json extra) {
    Json upload = {{"type", "webviewPerfMetrics"},
                   {"interval", 60},
                   {"dev", Json::array()},
                   {"webviews", {{"https://a/page", "", 0, 12, 40, 0, 1, 0, -1, 12, 20, 8, -1, -1, 12, 28, 0, -1, -1, 0, 0, ""}}},
                   {"jserrs", Json::array()}};
    // update() replaces keys that exist, such as `jserrs`, and adds those that do not, such as
    // `data`.
    upload.update(extra);
    return upload;
}

TEST(CollectorSecrets, AMaskedUploadPasses) {
    EXPECT_TRUE(qvfake::checkCollectorUpload(uploadWith("https://a/login?code=demo&passwd=***"), kSecrets).empty());
    // With no known secrets there is nothing to find.
    EXPECT_TRUE(qvfake::findSecretsInClear(uploadWith("https://a/x"), {}).empty());
}

TEST(CollectorSecrets, EachPlaceHoldingASecretIsNamed) {
    const struct {
        Json body;
        std::string problem;
    } cases[] = {
        {uploadWith("https://a/login?passwd=6e5e58f45bda5be953e63b78503d02f3"), "body.actions[0][0]: a secret in clear"},
        {uploadWith("https://a/x", "pwd=demo1234"), "body.actions[0][1]: a secret in clear"},
        {uploadWith("https://a/x?token=tok%20en%2F1"), "body.actions[0][0]: a secret in clear"},
        {Json::array({webviewUpload({{"demo1234", 1}})}), "body[0]: a secret in clear in the key demo1234"},
        {webviewUpload({{"data", R"({"input":"demo1234"})"}}), "body.data: a secret in clear"},
        {webviewUpload({{"jserrs", {{"https://a/page", "", 0, "bad pwd demo1234", 1, 0, "", "#"}}}}),
         "body.jserrs[0][3]: a secret in clear"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        // The full check runs, form and secrets together, so the single problem also shows that
        // the upload is otherwise well formed. A secret used as a key is reported at the object
        // holding it.
        const auto problems = qvfake::checkCollectorUpload(c.body, kSecrets);
        ASSERT_EQ(problems.size(), 1u) << c.body.dump();
        EXPECT_EQ(problems[0], c.problem);
    }
}

}  // namespace
}  // namespace collectorsecretstest
