#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSStoredTLSSessions.h"
#include "platform/foundation/Crypto.h"
#include "platform/net/TLSSettings.h"
#include "tests/agent-collector/CollectorFixture.h"
#include "tests/support/TempDir.h"

using namespace rvs;
using qvfake::Host;

namespace collectortest {
namespace {

class CollectorLaunchTest : public CollectorTest {
protected:
    // What the link of a new process knows: nothing but the files. The collector is the
    // same service, whose session tickets stay valid while it runs.
    void newLaunch() {
        RVSResetCollectorLink();
        RVSSetRedirectBase(service().baseUrl(Host::Collector));
    }
    // The start's lookup and handshake, then the end of the upload loop's pass.
    bool start() {
        const bool up = handshake(uploadBlock());
        RVSWriteStoredTLSSessions();
        return up;
    }
    // Client ports of the requests to the collector from the given index on: one a connection.
    std::set<int> connectionsFrom(size_t first) {
        std::set<int> ports;
        const auto all = service().requests();
        for (size_t i = first; i < all.size(); ++i) ports.insert(all[i].clientPort);
        return ports;
    }
    std::string sessionFile() const { return documents(kRVSCollectorSessionCacheFile); }
};

TEST_F(CollectorLaunchTest, AStartLooksUpAndHandshakesOnOneConnectionAndTheNextLaunchResumesItsTLSSession) {
    ASSERT_TRUE(start());
    EXPECT_EQ(service().requestsTo(Host::Collector, "/getMobileRedirectHost").size(), 1u);
    EXPECT_EQ(service().requestsTo(Host::Collector, "/initMobileApp").size(), 1u);
    EXPECT_EQ(connectionsFrom(0).size(), 1u);
    EXPECT_EQ(RVSStoredTLSSessionResumptions(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(sessionFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (int launch = 2; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        newLaunch();
        const size_t before = service().requests().size();
        ASSERT_TRUE(start());
        EXPECT_EQ(RVSStoredTLSSessionResumptions(), 1);
        EXPECT_EQ(service().requests().size(), before + 2);
        EXPECT_EQ(connectionsFrom(before).size(), 1u);
    }
}

// The authority that verified the collector when the session was made decides, not the
// session: without it, the start's posts do not go out at all.
TEST_F(CollectorLaunchTest, AnEarlierLaunchsSessionServesOnlyWhileItsAuthorityIsTrusted) {
    ASSERT_TRUE(start());
    qvfake::FakeService other;
    ASSERT_TRUE(other.start()) << other.error();

    newLaunch();
    platform::setExtraCAFile(other.caFile());
    const size_t before = service().requests().size();
    EXPECT_FALSE(start());
    EXPECT_EQ(service().requests().size(), before);
    EXPECT_EQ(RVSStoredTLSSessionResumptions(), 0);

    // The same authority again, in a store made afresh.
    newLaunch();
    platform::setExtraCAFile(service().caFile());
    ASSERT_TRUE(start());
    EXPECT_EQ(RVSStoredTLSSessionResumptions(), 1);
}

TEST_F(CollectorLaunchTest, AStoredSessionFileThatCannotBeUsedCountsAsNone) {
    const std::string garbage = platform::base64Encode(std::string("not a session"));
    const std::string digest = platform::base64Encode(std::string(32, 'x'));
    const std::string origin = service().hostPort();
    const std::string files[] = {
        "",
        "{",
        "[1, 2]",
        "{\"" + origin + "\": \"text\"}",
        "{\"" + origin + "\": [\"%%%\", \"%%%\", \"%%%\"]}",
        "{\"" + origin + "\": [\"" + garbage + "\", \"" + digest + "\", \"" + garbage + "\"]}",
        "{\"" + origin + "\": [\"" + garbage + "\"]}",
        std::string(100'000, '{'),
    };
    for (const auto& contents : files) {
        SCOPED_TRACE(contents.substr(0, 80));
        newLaunch();
        qvtest::writeFile(sessionFile(), contents);
        EXPECT_TRUE(start());
        EXPECT_EQ(RVSStoredTLSSessionResumptions(), 0);
    }
    // The last start stored a session of its own.
    newLaunch();
    ASSERT_TRUE(start());
    EXPECT_EQ(RVSStoredTLSSessionResumptions(), 1);
}

TEST(CollectorOrigin, AnHTTPSURLsOriginNamesItsPort) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"https://collector.example/initMobileApp?version=2", "collector.example:443"},
        {"https://127.0.0.1:8443/x", "127.0.0.1:8443"},
        {"https://[::1]/x", "[::1]:443"},
        {"https://[::1]:9000", "[::1]:9000"},
        {"https://user@collector.example/", ""},
        {"http://collector.example/", ""},
        {"https://", ""},
        {"", ""},
    };
    for (const auto& row : cases) EXPECT_EQ(RVSOriginOfURL(row.url), row.origin) << row.url;
}

}  // namespace
}  // namespace collectortest
