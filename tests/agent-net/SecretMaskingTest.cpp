// Secrets of real requests over loopback: each request of the table carries one secret (in
// its query, fragment, user-info, form body, request headers or the reply's headers) and
// some plain values; the action row, the error row and the captured parameters must carry
// none of the secret and all of the plain values.
#include <gtest/gtest.h>

#include "tests/agent-net/SessionHookFixture.h"

using namespace agentnettest;
using qvfake::Host;
using qvfake::Reply;

namespace secretmaskingtest {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct SecretCase {
    const char* name;
    std::string afterPath;  // query and fragment
    std::string userInfo;   // "user:password@", or empty
    Fields requestHeaders;
    std::optional<std::string> formBody;
    Fields replyHeaders;
    std::string secret;
};

const SecretCase kCases[] = {
    {"access_token in the query", "?keep=K1&access_token=S3CR3T01", "", {}, {}, {}, "S3CR3T01"},
    {"api_key in the query", "?api_key=S3CR3T02&keep=K1", "", {}, {}, {}, "S3CR3T02"},
    {"sessionid in the query", "?keep=K1&sessionid=S3CR3T03", "", {}, {}, {}, "S3CR3T03"},
    {"Signature in the query", "?keep=K1&Signature=S3CR3T04", "", {}, {}, {}, "S3CR3T04"},
    {"client_secret in a form body", "?keep=K1", "", {}, "keep=K1&client_secret=S3CR3T05", {}, "S3CR3T05"},
    {"a token in the fragment", "?keep=K1#access_token=S3CR3T06&state=x", "", {}, {}, {}, "S3CR3T06"},
    {"a token in the fragment of a URL without query", "#token=S3CR3T07", "", {}, {}, {}, "S3CR3T07"},
    {"user-info", "?keep=K1", "bob:S3CR3T08@", {}, {}, {}, "S3CR3T08"},
    {"X-Api-Key sent", "?keep=K1", "", {{"X-Api-Key", "S3CR3T09"}}, {}, {}, "S3CR3T09"},
    {"Proxy-Authorization sent", "?keep=K1", "", {{"Proxy-Authorization", "Basic S3CR3T10"}}, {}, {}, "S3CR3T10"},
    {"X-Auth-Token replied", "?keep=K1", "", {}, {}, {{"X-Auth-Token", "S3CR3T11"}}, "S3CR3T11"},
    {"a Location replied with a token", "?keep=K1", "", {}, {}, {{"Location", "https://a.example/next?token=S3CR3T12"}},
     "S3CR3T12"},
    {"WWW-Authenticate replied", "?keep=K1", "", {}, {}, {{"WWW-Authenticate", "Bearer realm=\"S3CR3T13\""}},
     "S3CR3T13"},
};

class SecretMaskingTest : public SessionHookTest {
protected:
    std::string path(size_t i) const { return "/secret/" + std::to_string(i); }
    // The URL of the request of case i up to its query: the capture rule is entered under it.
    std::string uri(size_t i) {
        std::string base = url(path(i));
        if (!kCases[i].userInfo.empty()) base.insert(base.find("://") + 3, kCases[i].userInfo);
        return base;
    }
    // The capture rules are entered under the service's URLs, known once it runs.
    void SetUp() override {
        SessionHookTest::SetUp();
        auto block = configBlock();
        auto rules = nlohmann::ordered_json::array();
        for (size_t i = 0; i < std::size(kCases); ++i) {
            rules.push_back({{"url", uri(i)},
                             {"get", "keep,access_token,api_key,sessionid,Signature"},
                             {"post", "keep,client_secret"},
                             {"headers", "X-Keep,X-Api-Key,Proxy-Authorization"}});
        }
        block["cfg"]["urlParams"] = rules;
        loadConfig(block);
    }
    void send(size_t i) {
        const auto& c = kCases[i];
        Reply reply = Reply::text("denied", "text/plain", 401);
        reply.withHeader("X-Keep", "K2");
        for (const auto& [name, value] : c.replyHeaders) reply.withHeader(name, value);
        service().setReply(Host::Netmon, c.formBody ? "POST" : "GET", path(i), reply);
        auto req = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(uri(i) + c.afterPath));
        req->setValue("K3", "X-Keep");
        for (const auto& [name, value] : c.requestHeaders) req->setValue(value, name);
        if (c.formBody) {
            req->setHTTPMethod("POST");
            req->setValue("application/x-www-form-urlencoded", "Content-Type");
            req->setHTTPBody(*c.formBody);
        }
        const auto out = fetch(req);
        ASSERT_TRUE(out.response) << c.name;
    }
};

// The row of the table whose first field (URL or URI) is case i's.
nlohmann::ordered_json rowOf(const nlohmann::ordered_json& rows, const std::string& uriWithoutUserInfo) {
    for (const auto& row : rows) {
        const auto text = row[0].get<std::string>();
        if (text == uriWithoutUserInfo || text.starts_with(uriWithoutUserInfo + "?") ||
            text.starts_with(uriWithoutUserInfo + "#")) {
            return row;
        }
    }
    return nullptr;
}

TEST_F(SecretMaskingTest, NoSecretReachesTheActionRowTheErrorRowOrTheCapturedParameters) {
    for (size_t i = 0; i < std::size(kCases); ++i) send(i);
    const auto actions = rows();
    const auto errs = errorRows(std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.name);
        const std::string plainURI = url(path(i));
        const auto action = rowOf(actions, plainURI);
        const auto error = rowOf(errs, plainURI);
        // A row under another URL (user-info kept) is a row this case cannot find.
        if (!action.is_array() || !error.is_array()) {
            ADD_FAILURE() << "no row of " << plainURI << " in " << actions.dump() << errs.dump();
            continue;
        }
        const std::string captured = action[1].get<std::string>();
        for (const auto& [output, text] : {std::pair{"action row", action.dump()}, std::pair{"error row", error.dump()},
                                           std::pair{"captured parameters", captured}}) {
            EXPECT_EQ(text.find(c.secret), std::string::npos) << output << ": " << text;
        }
        // The rest is intact: the URL, the plain values, and the names of what was masked.
        const bool hasQuery = c.afterPath.starts_with("?");
        EXPECT_EQ(error[0], hasQuery ? plainURI : plainURI + "#token=***");
        if (hasQuery) {
            EXPECT_TRUE(action[0].get<std::string>().starts_with(plainURI + "?")) << action[0];
            EXPECT_NE(action[0].get<std::string>().find("keep=K1"), std::string::npos) << action[0];
            EXPECT_NE(error[6].get<std::string>().find("keep=K1"), std::string::npos) << error[6];
            EXPECT_TRUE(captured.starts_with("keep=K1&")) << captured;
            // (A URL without query is looked up with its fragment, under which no rule is.)
            EXPECT_TRUE(captured.ends_with("X-Keep=K3") || captured.find("X-Keep=K3&") != std::string::npos) << captured;
        }
        EXPECT_EQ(error[1], captured);
        const auto replyHeaders = nlohmann::json::parse(error[6].get<std::string>())["params"]["responseHeader"];
        EXPECT_EQ(replyHeaders.value("X-Keep", ""), "K2") << replyHeaders;
    }
    // How each kind of secret reads where it is kept at all.
    const auto actionURL = [&](size_t i) { return rowOf(actions, url(path(i)))[0].get<std::string>(); };
    EXPECT_EQ(actionURL(0), url(path(0)) + "?keep=K1&access_token=***");
    EXPECT_EQ(actionURL(7), url(path(7)) + "?keep=K1");
    EXPECT_EQ(rowOf(actions, url(path(4)))[1], "keep=K1&keep=K1&client_secret=***&X-Keep=K3");
    EXPECT_EQ(rowOf(actions, url(path(9)))[1], "keep=K1&X-Keep=K3&Proxy-Authorization=***");
    const auto located = nlohmann::json::parse(rowOf(errs, url(path(11)))[6].get<std::string>());
    EXPECT_EQ(located["params"]["responseHeader"]["Location"], "https://a.example/next?token=***");
}

}  // namespace
}  // namespace secretmaskingtest
