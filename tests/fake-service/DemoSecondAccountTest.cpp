// The demo set's second account, which has no network product: it signs in and
// refreshes its token with its own session, and its network-key request answers
// 100 while the first account's still gets its key.
#include "tests/fake-service/DemoRequests.h"
#include "tests/support/FakeServiceFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using nlohmann::ordered_json;
using qvfake::Host;

namespace demosecondaccount {

// MD5 of "app5678" and of "demo1234", as the console sends them.
const std::string kSecondPasswordMd5 = "1b25758769d55c7ce813ca24d1cf2e8c";
const std::string kDemoPasswordMd5 = "6e9bece1914809fb8493146417e722f6";

class DemoSecondAccount : public qvtest::FakeServiceTest {
protected:
    ordered_json post(Host host, const std::string& pathAndQuery) {
        return qvtest::postForJson(service().url(host, pathAndQuery), service().caFile());
    }
};

}  // namespace demosecondaccount

using demosecondaccount::DemoSecondAccount;
using demosecondaccount::kDemoPasswordMd5;
using demosecondaccount::kSecondPasswordMd5;

TEST_F(DemoSecondAccount, SignsInWithItsOwnSessionAndIsRefusedTheNetworkKey) {
    auto signIn = post(Host::Auth, "/api/auth/login.json?code=app&passwd=" + kSecondPasswordMd5 + "&device=D-2");
    EXPECT_EQ(signIn.value("status", 0), 200);
    const std::string token = signIn.at("data").value("token", "");
    EXPECT_EQ(token, "app-only-session-token");
    EXPECT_EQ(signIn.at("data").value("host", ""), service().baseUrl(Host::Report) + "/");
    EXPECT_EQ(signIn.at("data").value("userId", ""), "10087");

    auto refresh = post(Host::Auth, "/api/auth/token.json?code=app&device=D-2&pwd=" + kSecondPasswordMd5);
    EXPECT_EQ(refresh.value("status", 0), 200);
    EXPECT_EQ(refresh.at("data").value("token", ""), token);

    // Wrong password: refused like any other credentials.
    EXPECT_EQ(post(Host::Auth, "/api/auth/login.json?code=app&passwd=" + kDemoPasswordMd5 + "&device=D-2")
                  .value("status", 0),
              2001);
    EXPECT_EQ(post(Host::Auth, "/api/auth/token.json?code=app&device=D-2&pwd=0000").value("status", 0), 2001);

    // The network key: 100 for this session, the key for the first account's.
    auto refused = post(Host::Netmon, "/netClient/login.do?_qv_auth_token=" + token);
    EXPECT_EQ(refused.value("status", 0), 100);
    EXPECT_FALSE(refused.contains("data"));
    auto granted = post(Host::Netmon, "/netClient/login.do?_qv_auth_token=demo-session-token");
    EXPECT_EQ(granted.value("status", 0), 200);
    EXPECT_EQ(granted.at("data").value("authkey", ""), "demo-network-key");

    // The first account still signs in as before.
    auto demo = post(Host::Auth, "/api/auth/login.json?code=demo&passwd=" + kDemoPasswordMd5 + "&device=D-1");
    EXPECT_EQ(demo.at("data").value("token", ""), "demo-session-token");
}
