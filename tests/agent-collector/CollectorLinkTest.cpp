#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSAgentStart.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/RVSVexaSession.h"
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashDescr.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIScreen.h"
#include "tests/agent-collector/CollectorFixture.h"
#include "tests/support/TempDir.h"
#include "platform/net/TLSSettings.h"
#include "tests/support/RealWait.h"

using namespace rvs;
using qvfake::Host;
using qvfake::Reply;

namespace collectortest {
namespace {

const nlohmann::ordered_json kLinkBlock = {{"token", "tok-abcdef"}, {"did", "device-4711"}, {"enabled", 1},
                                       {"cfg", {{"interval", 30}, {"actions", 500}}}};

TEST_F(CollectorTest, LookupHandshakeAndConfigurationAppliedAtNextStart) {
    ASSERT_TRUE(handshake(kLinkBlock));
    EXPECT_EQ(RVSStoredCollectorHost(), service().hostPort());
    EXPECT_EQ(qvtest::readFile(documents(kRVSCollectorHostCacheFile)), service().hostPort());
    EXPECT_EQ(RVSHandshakeCount(), 1);

    auto init = service().requestsTo(Host::Collector, "/initMobileApp");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].query.at("version"), "2.2.1");
    EXPECT_EQ(init[0].header("X-License-Key"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(init[0].header("Content-Encoding"), "gzip");
    const auto body = init[0].json();
    EXPECT_TRUE(body["dev"].is_array());
    EXPECT_TRUE(body["app"].is_array());
    EXPECT_EQ(body["did"], "");

    // A configuration made afresh (the next start) reads the saved block.
    _priv_RVSConfig next;
    next.loadConfig2();
    EXPECT_EQ(next.data_sent_interval(), 30);
    EXPECT_EQ(next.maxCountOfActionToSent(), 500);
    EXPECT_EQ(next.dataToken(), "tok-abcdef");
    EXPECT_EQ(RVSUploadDataURL(),
              "https://" + service().hostPort() + "/uploadMobileData?version=2.2.1&token=tok-abcdef");
}

// A file rewritten by rename gets a new inode; 0 for a missing file.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(CollectorTest, ALookupAndHandshakeBringingWhatIsStoredRewriteNoFileAndAChangedBlockIsWritten) {
    ASSERT_TRUE(handshake(kLinkBlock));
    const std::vector<std::string> files = {documents(kRVSConfigFile1), documents(kRVSConfigFile2),
                                            documents(kRVSCollectorHostCacheFile)};
    std::vector<ino_t> before;
    for (const auto& file : files) before.push_back(inodeOf(file));

    EXPECT_EQ(RVSFetchCollectorHost(), service().hostPort());
    ASSERT_TRUE(handshake(kLinkBlock));
    EXPECT_EQ(RVSHandshakeCount(), 2);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_NE(before[i], 0u) << files[i];
        EXPECT_EQ(inodeOf(files[i]), before[i]) << files[i];
    }

    auto changed = kLinkBlock;
    changed["cfg"]["interval"] = 45;
    ASSERT_TRUE(handshake(changed));
    EXPECT_NE(inodeOf(documents(kRVSConfigFile2)), before[1]);
    EXPECT_EQ(_priv_RVSConfig::sharedConfig().data_sent_interval(), 45);
    _priv_RVSConfig next;
    next.loadConfig2();
    EXPECT_EQ(next.data_sent_interval(), 45);
}

// One system version, the platform's device profile, wherever the agent names one.
TEST_F(CollectorTest, SystemVersionComesFromTheDeviceProfileEverywhere) {
    _priv_RVSDevice::setCellularProvider(
        [] { return std::optional<RVSCellularInfo>(RVSCellularInfo{"460", "01", "CTRadioAccessTechnologyLTE"}); });
    const struct {
        const char* version;
        bool admitted;
        const char* radio;  // the crash description names the radio from version 7 on
    } cases[] = {{"9.3", true, "LTE"}, {"6.1", true, ""}, {"5.1", false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        RVSResetCollectorLink();
        RVSSetRedirectBase(service().baseUrl(Host::Collector));
        platform::setExtraCAFile(service().caFile());
        service().clearRequests();
        platform::ui::DeviceProfile profile;
        profile.systemVersion = c.version;
        platform::ui::ScopedDeviceProfile scoped(profile);

        ASSERT_TRUE(handshake(kLinkBlock));
        const auto init = service().requestsTo(Host::Collector, "/initMobileApp");
        ASSERT_EQ(init.size(), 1u);
        EXPECT_EQ(init[0].json()["dev"][4], c.version);
        EXPECT_EQ(init[0].header("User-Agent"), std::string("RVS Ostrana Agent/2.5.0(iOS ") + c.version + ")");
        EXPECT_EQ(RVSCheckOSVersion(), c.admitted);
        EXPECT_EQ(_priv_RVSVexaCrashDescr().dev_netType(), c.radio);
    }
    _priv_RVSDevice::setCellularProvider({});
}

TEST_F(CollectorTest, DebugLinesMaskTheTokenAndIdentifiers) {
    qvtest::TempDir dir;
    ASSERT_TRUE(platform::setLogFile(dir.path() + "/log.txt"));
    platform::setDebugLogEnabled(true);
    RVSSetDebugLogEnabled(true);
    ASSERT_TRUE(handshake(kLinkBlock));
    RVSInitMobileApp();  // the second handshake sends the identifier the first one brought
    EXPECT_EQ(service().requestsTo(Host::Collector, "/initMobileApp").back().json()["did"], "device-4711");
    const std::string log = qvtest::readFile(dir.path() + "/log.txt");
    EXPECT_NE(log.find("initMobileAppData"), std::string::npos);
    EXPECT_EQ(log.find("tok-abcdef"), std::string::npos);
    EXPECT_EQ(log.find("device-4711"), std::string::npos);
}

TEST_F(CollectorTest, UploadsCarryTheFixedHeadersInOrder) {
    auto reply = RVSPostToCollector(service().url(Host::Collector, "/reportUser"), RVSCollectorCommonHeaders(),
                                    nlohmann::ordered_json::array({"x"}));
    ASSERT_TRUE(reply);
    auto sent = service().requestsTo(Host::Collector, "/reportUser");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), nlohmann::ordered_json::array({"x"}));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_NE(sent[0].header("User-Agent").find("RVS Ostrana Agent/2.5.0("), std::string::npos);

    // Not a JSON container: an empty POST.
    RVSPostToCollector(service().url(Host::Collector, "/reportAnr"), RVSCollectorCommonHeaders(),
                       nlohmann::ordered_json("plain"));
    auto empty = service().requestsTo(Host::Collector, "/reportAnr");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].header("Content-Length"), "0");
    EXPECT_EQ(empty[0].header("Content-Encoding"), "");
}

TEST_F(CollectorTest, ReplyCodesActOnTheLink) {
    struct Case {
        int code;
        bool reachesCaller, stillEnabled, tokenKept, recordKept;
    };
    // 460 comes last: after it no request leaves the process.
    const Case cases[] = {
        {461, false, true, false, true}, {470, false, true, false, true}, {463, false, true, true, false},
        {-1, false, true, true, false},  {999, true, true, true, true},   {460, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto& config = _priv_RVSConfig::sharedConfig();
        config.setSdk_enabled(true);
        ASSERT_TRUE(handshake(kLinkBlock));
        bool disabledHandlerRan = false;
        RVSSetCollectorDisableHandler([&] { disabledHandlerRan = true; });
        service().setReply(Host::Collector, "POST", "/uploadMobileData",
                           Reply::json({{"status", "error"}, {"result", {{"errorCode", c.code}}}}));
        auto reply = RVSPostToCollector(*RVSUploadDataURL(), RVSCollectorCommonHeaders(),
                                        nlohmann::ordered_json::array());
        EXPECT_EQ(reply.has_value(), c.reachesCaller);
        EXPECT_EQ(config.sdk_enabled(), c.stillEnabled);
        EXPECT_EQ(disabledHandlerRan, !c.stillEnabled);
        EXPECT_EQ(config.dataToken() == "tok-abcdef", c.tokenKept);
        EXPECT_EQ(config.rvs_SDKVersion().empty(), !c.recordKept);
        const bool linkCleared = !c.tokenKept || !c.recordKept;
        EXPECT_EQ(RVSCollectorNotInitialized(), linkCleared);
        if (!c.tokenKept) {
            EXPECT_EQ(RVSUploadDataURL()->substr(RVSUploadDataURL()->size() - 6), "token=");
            _priv_RVSConfig next;  // the saved file lost the token too
            EXPECT_EQ(next.dataToken(), "");
        }
    }
}

TEST_F(CollectorTest, RefusalCodeAsDecimalTextActsLikeTheNumber) {
    ASSERT_TRUE(handshake(kLinkBlock));
    service().setReply(Host::Collector, "POST", "/uploadMobileData",
                       Reply::json({{"status", "error"}, {"result", {{"errorCode", "460"}}}}));
    EXPECT_FALSE(RVSPostToCollector(*RVSUploadDataURL(), RVSCollectorCommonHeaders(),
                                    nlohmann::ordered_json::array()));
    EXPECT_FALSE(_priv_RVSConfig::sharedConfig().sdk_enabled());
    // Disabled for the process: nothing leaves any more.
    RVSPostToCollector(service().url(Host::Collector, "/reportUser"), RVSCollectorCommonHeaders(),
                       nlohmann::ordered_json::array());
    EXPECT_TRUE(service().requestsTo(Host::Collector, "/reportUser").empty());
}

// Every upload carries the token as one query value, whatever characters it holds.
TEST_F(CollectorTest, AllFourUploadsEncodeTheTokenAsAQueryComponent) {
    const std::string token = "t+k/e=n&x y%";
    auto block = kLinkBlock;
    block["token"] = token;
    ASSERT_TRUE(handshake(block));
    platform::ScopedManualClock clock;

    _priv_RVSHTTPTransactionList::create()->postDataToServer();
    RVSVexaSession session;
    session.sessionStart();
    clock->advanceMs(10'000);
    session.sessionSuspend();
    session.sessionFinished();
    _priv_RVSVexaSessionReporter::sharedInstance().postSessionDataToServer();
    auto reporter = _priv_RVSVexaCrashReporter::singletonObject();
    std::filesystem::create_directories(RVSReportFolderPath());  // the reporter made it in the first test's home
    qvtest::writeFile(RVSReportFolderPath() + "/1700000001.rpt",
                      platform::dumpJson(platform::typedJsonFromPlist(platform::PlistArray{"report"})));
    reporter->postToServer();
    cacheHangRecord(clock->nowMs() / 1000);
    RVSVexa_iOSANRManager::shareInstance()->postANRDataToServer();

    for (const char* path : {"/uploadMobileData", "/reportUser", "/reportCrash", "/reportAnr"}) {
        SCOPED_TRACE(path);
        const auto sent = service().requestsTo(Host::Collector, path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].query.at("token"), token);
        EXPECT_EQ(sent[0].query.at("version"), "2.2.1");
    }
}

std::vector<std::string> memberNames(const nlohmann::ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.items()) names.push_back(name);
    return names;
}

// Payloads go out with their members in the order the collector lists them.
TEST_F(CollectorTest, PayloadMembersGoInTheCollectorsOrder) {
    ASSERT_TRUE(handshake(kLinkBlock));
    _priv_RVSHTTPTransactionList::create()->postDataToServer();
    RVSSetCollectorInitialized(false);  // a hang record before a handshake describes the device itself
    cacheHangRecord(platform::Clock::current().nowMs() / 1000);
    RVSVexa_iOSANRManager::shareInstance()->postANRDataToServer();

    using Names = std::vector<std::string>;
    const auto init = service().requestsTo(Host::Collector, "/initMobileApp");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(memberNames(init[0].json()), (Names{"did", "dev", "app"}));
    const auto data = uploadsTo("/uploadMobileData");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(memberNames(data[0]), (Names{"type", "interval", "dev", "actions", "sockets", "metrics", "errs"}));
    EXPECT_EQ(memberNames(data[0]["metrics"]), (Names{"mem", "cpu_sys", "cpu_user", "cpu"}));
    const auto hang = uploadsTo("/reportAnr");
    ASSERT_EQ(hang.size(), 1u);
    EXPECT_EQ(memberNames(hang[0]), (Names{"did", "dev", "app", "data"}));
}

// The link's TLS is the process's: the settings' authority file, verification on.
TEST_F(CollectorTest, UploadsTrustTheSettingsAuthorityAndRefuseOthers) {
    const auto body = nlohmann::ordered_json::array({1});
    ASSERT_TRUE(RVSPostToCollector(service().url(Host::Collector, "/reportUser"), RVSCollectorCommonHeaders(), body));

    // Another collector, whose certificate an authority the settings do not name signed.
    qvfake::FakeService other;
    ASSERT_TRUE(other.start()) << other.error();
    const std::string otherURL = other.url(Host::Collector, "/reportUser");
    EXPECT_FALSE(RVSPostToCollector(otherURL, RVSCollectorCommonHeaders(), body));
    EXPECT_TRUE(other.requests().empty());

    platform::setExtraCAFile(other.caFile());
    EXPECT_TRUE(RVSPostToCollector(otherURL, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(RVSPostToCollector(service().url(Host::Collector, "/reportUser"), RVSCollectorCommonHeaders(), body));
}

// A post on a new connection resumes the TLS session of an earlier one only while the
// authorities that verified it are in force.
TEST_F(CollectorTest, PostsResumeTheLinksTLSSessionOnlyUnderTheAuthoritiesThatVerifiedIt) {
    const auto body = nlohmann::ordered_json::array({1});
    const std::string url = service().url(Host::Collector, "/reportUser");
    // Each post on a connection of its own.
    service().setReply(Host::Collector, "POST", "/reportUser",
                       Reply::json({{"status", "success"}}).withHeader("Connection", "close"));
    const auto posted = [&] { return service().requestsTo(Host::Collector, "/reportUser").size(); };
    const int32_t resumed = RVSCollectorResumedPosts();
    ASSERT_TRUE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    ASSERT_TRUE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(RVSCollectorResumedPosts(), resumed + 1);
    EXPECT_EQ(posted(), 2u);

    // The same authority in a store made afresh: the chain is verified again, and the
    // cut connection sent nothing.
    qvfake::FakeService other;
    ASSERT_TRUE(other.start()) << other.error();
    platform::setExtraCAFile(other.caFile());
    platform::setExtraCAFile(service().caFile());
    ASSERT_TRUE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(RVSCollectorResumedPosts(), resumed + 1);
    EXPECT_EQ(posted(), 3u);
    ASSERT_TRUE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(RVSCollectorResumedPosts(), resumed + 2);

    // Authorities that do not vouch for the collector refuse it, its session kept or not.
    platform::setExtraCAFile(other.caFile());
    EXPECT_FALSE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(posted(), 4u);
}

// The client-side sockets of this process connected to port (the service's own end has
// the port as its local one).
std::vector<int> socketsTo(int port) {
    std::vector<int> sockets;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != AF_INET) continue;
        if (ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == port) sockets.push_back(fd);
    }
    return sockets;
}

int connectionsTo(int port) { return static_cast<int>(socketsTo(port).size()); }

// Posts to one collector share a kept connection while the trust settings stay; any change
// of them closes it, so authorities no longer named are not trusted by a kept connection.
TEST_F(CollectorTest, PostsShareAKeptConnectionUntilTheTrustSettingsChange) {
    const auto body = nlohmann::ordered_json::array({1});
    const std::string url = service().url(Host::Collector, "/reportUser");
    const int32_t opened = RVSCollectorConnections();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(RVSCollectorConnections(), opened + 1);
    EXPECT_EQ(connectionsTo(service().port()), 1);

    // The same authority named again: verified again, on a connection of its own (the
    // first one made resumed the session verified under the old settings and was cut).
    platform::setExtraCAFile(service().caFile());
    ASSERT_TRUE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(RVSCollectorConnections(), opened + 3);
    EXPECT_EQ(connectionsTo(service().port()), 1);

    // Authorities that do not vouch for the collector: its kept connection is not used.
    qvfake::FakeService other;
    ASSERT_TRUE(other.start()) << other.error();
    platform::setExtraCAFile(other.caFile());
    EXPECT_FALSE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(service().requestsTo(Host::Collector, "/reportUser").size(), 4u);
}

// Whether a client-side socket connected to port has seen the peer close its end.
bool closedByPeer(int port) {
    for (const int fd : socketsTo(port)) {
        pollfd events{fd, POLLRDHUP, 0};
        if (::poll(&events, 1, 0) == 1 && (events.revents & POLLRDHUP)) return true;
    }
    return false;
}

class ShortKeepAliveCollectorTest : public CollectorTest {
protected:
    int keepAliveSeconds() const override { return 1; }
};

// A reply cut before its first byte on a kept connection fails the post without sending it
// again; a kept connection the collector closed when idle is replaced, the post going once.
TEST_F(ShortKeepAliveCollectorTest, ACutPostIsNotSentAgainAndAConnectionClosedWhenIdleIsReplaced) {
    const auto body = nlohmann::ordered_json::array({1});
    const std::string url = service().url(Host::Collector, "/reportUser");
    const auto posted = [&] { return service().requestsTo(Host::Collector, "/reportUser").size(); };
    ASSERT_TRUE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    service().setReplies(Host::Collector, "POST", "/reportUser",
                         {Reply::dropped(), Reply::json({{"status", "success"}})});
    EXPECT_FALSE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(posted(), 2u);
    ASSERT_TRUE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(posted(), 3u);

    const auto deadline = qvtest::realDeadline(30);
    while (!closedByPeer(service().port()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(closedByPeer(service().port()));
    const int32_t opened = RVSCollectorConnections();
    EXPECT_TRUE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(posted(), 4u);
    EXPECT_EQ(RVSCollectorConnections(), opened + 1);
}

// A post made while another holds its connection (the crashing thread's beside the upload
// thread's) goes out at once on one of its own; a refusal that disables the agent closes
// every kept connection.
TEST_F(CollectorTest, APostBesideABusyOneGoesAtOnceAndDisablingClosesKeptConnections) {
    const auto body = nlohmann::ordered_json::array({1});
    ASSERT_TRUE(RVSPostToCollector(service().url(Host::Collector, "/reportUser"), RVSCollectorCommonHeaders(), body));
    service().setReply(Host::Collector, "POST", "/uploadMobileData",
                       Reply::json({{"status", "success"}}).withDelay(std::chrono::seconds(30)));
    std::atomic<bool> slowDone{false};
    std::thread slow([&] {
        RVSPostToCollector(service().url(Host::Collector, "/uploadMobileData"), RVSCollectorCommonHeaders(), body);
        slowDone = true;
    });
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(30),
                                          qvfake::FakeService::to(Host::Collector, "/uploadMobileData")));
    RVSSetCollectorTimeout(kRVSCollectorCrashTimeout);
    EXPECT_TRUE(RVSPostToCollector(service().url(Host::Collector, "/reportCrash"), RVSCollectorCommonHeaders(), body));
    EXPECT_FALSE(slowDone.load());
    service().stop();  // ends the slow reply's wait
    slow.join();

    qvfake::FakeService::Options options;
    options.fixturesDir = "";
    qvfake::FakeService collector(options);
    ASSERT_TRUE(collector.start()) << collector.error();
    platform::setExtraCAFile(collector.caFile());
    ASSERT_TRUE(RVSPostToCollector(collector.url(Host::Collector, "/reportUser"), RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(connectionsTo(collector.port()), 1);
    collector.setReply(Host::Collector, "POST", "/reportUser",
                       Reply::json({{"status", "error"}, {"result", {{"errorCode", 460}}}}));
    EXPECT_FALSE(RVSPostToCollector(collector.url(Host::Collector, "/reportUser"), RVSCollectorCommonHeaders(), body));
    EXPECT_EQ(connectionsTo(collector.port()), 0);
}

// Posts from several threads at once each go whole, once, with their own headers and body,
// and the posts after them as well (the link keeps its curl handles between posts).
TEST_F(CollectorTest, PostsFromSeveralThreadsAtOnceEachArriveOnceWithTheirOwnBodyAndHeaders) {
    constexpr int kThreads = 4;
    constexpr int kPostsEach = 3;
    const std::string url = service().url(Host::Collector, "/reportUser");
    std::atomic<int> replies{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int p = 0; p < kPostsEach; ++p) {
                auto headers = RVSCollectorCommonHeaders();
                if (p % 2 == 0) headers["X-Post"] = std::to_string(t) + "-" + std::to_string(p);
                // Odd posts carry no body and no extra header: nothing of the one before may stay.
                const auto body = p % 2 == 0 ? nlohmann::ordered_json::array({t, p}) : nlohmann::ordered_json();
                if (RVSPostToCollector(url, headers, body)) replies.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(replies.load(), kThreads * kPostsEach);

    std::multiset<std::string> seen;
    for (const auto& request : service().requestsTo(Host::Collector, "/reportUser")) {
        if (request.header("X-Post").empty()) {
            EXPECT_EQ(request.header("Content-Length"), "0");
            EXPECT_EQ(request.header("Content-Encoding"), "");
            seen.insert("empty");
            continue;
        }
        EXPECT_TRUE(request.bodyWasGzip);
        const auto body = request.json();
        ASSERT_TRUE(body.is_array() && body.size() == 2u) << request.body;
        const std::string id = std::to_string(body[0].get<int>()) + "-" + std::to_string(body[1].get<int>());
        EXPECT_EQ(request.header("X-Post"), id);
        seen.insert(id);
    }
    std::multiset<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int p = 0; p < kPostsEach; ++p) {
            expected.insert(p % 2 == 0 ? std::to_string(t) + "-" + std::to_string(p) : "empty");
        }
    }
    EXPECT_EQ(seen, expected);

    // The handles kept from those posts go on carrying posts.
    ASSERT_TRUE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), nlohmann::ordered_json::array({"last"})));
    EXPECT_EQ(service().requestsTo(Host::Collector, "/reportUser").back().json(), nlohmann::ordered_json::array({"last"}));
}

// The lookup rewrites the host cache file only when it does not hold the host found, whether
// the lookup read the file first (no host stored yet) or only after the reply.
TEST_F(CollectorTest, TheLookupRewritesTheHostCacheOnlyWhenItDoesNotHoldTheHostFound) {
    scriptCollector(kLinkBlock);
    const std::string cache = documents(kRVSCollectorHostCacheFile);
    const std::string found = service().hostPort();
    struct Case {
        const char* name;
        bool hostStored;
        std::optional<std::string> fileHolds;
        bool rewritten;
    };
    const Case cases[] = {
        {"first lookup, no file", false, std::nullopt, true},
        {"first lookup, the file holds the host", false, found, false},
        {"first lookup, the file holds another host", false, "old.example:443", true},
        {"later lookup, the file holds another host", true, "old.example:443", true},
        {"later lookup, the file holds the host", true, found, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(cache.c_str());
        if (c.fileHolds) qvtest::writeFile(cache, *c.fileHolds);
        const ino_t before = c.fileHolds ? inodeOf(cache) : 0;
        RVSSetCollectorHost(c.hostStored ? std::optional<std::string>(found) : std::nullopt);
        EXPECT_EQ(RVSFetchCollectorHost(), found);
        EXPECT_EQ(qvtest::readFile(cache), found);
        if (c.fileHolds) {
            EXPECT_EQ(inodeOf(cache) != before, c.rewritten);
        }
    }
}

TEST_F(CollectorTest, LookupFallsBackToTheCacheAndRejectsMalformedHosts) {
    // A host that is not host[:port] is a failed lookup; without a cache there is no host.
    service().setReply(Host::Collector, "POST", "/getMobileRedirectHost",
                       Reply::json({{"status", "success"}, {"result", "evil.example/x?y"}}));
    EXPECT_FALSE(RVSFetchCollectorHost());
    RVSInitMobileApp();
    EXPECT_TRUE(service().requestsTo(Host::Collector, "/initMobileApp").empty());

    qvtest::writeFile(documents(kRVSCollectorHostCacheFile), service().hostPort());
    EXPECT_EQ(RVSFetchCollectorHost(), service().hostPort());

    for (const char* host : {"a.b:443", "localhost", "10.0.0.1:8080"}) EXPECT_TRUE(RVSIsValidCollectorHost(host));
    for (const char* host : {"", "a b", "a:0", "a:99999", "a:", ":80", "a/b", "user@a", "a:8x"}) {
        EXPECT_FALSE(RVSIsValidCollectorHost(host)) << host;
    }
}

TEST_F(CollectorTest, TestSwitchFileRedirectsOnlyWhenAllowed) {
    qvtest::writeFile(documents(kRVSTestPostSwitchFile), "");
    scriptCollector(kLinkBlock);
    EXPECT_EQ(RVSFetchCollectorHost(), service().hostPort());
    RVSAllowTestPostSwitchFile(true);
    EXPECT_EQ(RVSFetchCollectorHost(), kRVSTestCollectorHost);
    EXPECT_EQ(service().requestsTo(Host::Collector, "/getMobileRedirectHost").size(), 1u);
}

TEST_F(CollectorTest, HandshakeClampsTheDisabledTimeout) {
    platform::ScopedManualClock clock;
    const int64_t now = platform::Clock::current().nowMs() / 1000;
    for (auto [given, minutes] : {std::pair{20000, 10080}, {-5, 0}, {15, 15}}) {
        auto block = kLinkBlock;
        block["disabledTimeout"] = given;
        ASSERT_TRUE(handshake(block));
        EXPECT_EQ(_priv_RVSConfig::sharedConfig().sleepBefore(), now + minutes * 60) << given;
    }
}

TEST_F(CollectorTest, NoNetworkDeadAndSlowCollectorsGiveNoReply) {
    const std::string url = service().url(Host::Collector, "/uploadMobileData");
    const auto body = nlohmann::ordered_json::array();
    RVSSetReachabilityProvider({[](const sockaddr_in&) { return std::optional<uint32_t>(0); }, {}});
    EXPECT_FALSE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    EXPECT_TRUE(service().requests().empty());
    RVSSetReachabilityProvider(
        {[](const sockaddr_in&) { return std::optional<uint32_t>(kRVSReachabilityReachable); }, {}});

    RVSSetCollectorTimeout(1);
    service().setReply(Host::Collector, "POST", "/uploadMobileData",
                       Reply::json({{"status", "success"}}).withDelay(std::chrono::seconds(3)));
    EXPECT_FALSE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    service().setReply(Host::Collector, "POST", "/uploadMobileData", Reply::text("<html>", "text/html"));
    EXPECT_FALSE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
    // A certificate the link does not trust is refused.
    platform::setExtraCAFile("");
    service().setReply(Host::Collector, "POST", "/uploadMobileData", Reply::json({{"status", "success"}}));
    EXPECT_FALSE(RVSPostToCollector(url, RVSCollectorCommonHeaders(), body));
}

TEST_F(CollectorTest, AHandshakeFailingAfterALaterOneSucceededLeavesTheLinkInitialised) {
    scriptCollector(kLinkBlock);
    RVSSetCollectorTimeout(60);  // the first one's host lookup must not run out on a loaded machine
    // The first handshake's reply is dropped only after the second has come and gone.
    service().setReplies(Host::Collector, "POST", "/initMobileApp",
                         {Reply::dropped().withDelay(std::chrono::seconds(2)),
                          Reply::json({{"status", "success"}, {"result", kLinkBlock}})});
    std::thread first([] { RVSInitMobileApp(); });
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(60), [](const qvfake::RecordedRequest& r) {
        return r.hostPath == "/initMobileApp";
    }));
    RVSInitMobileApp();
    EXPECT_FALSE(RVSCollectorNotInitialized());
    first.join();
    EXPECT_FALSE(RVSCollectorNotInitialized());
    EXPECT_EQ(RVSHandshakeCount(), 1);

    // A failure that begins after the success still clears the link.
    service().setReply(Host::Collector, "POST", "/initMobileApp", Reply::dropped());
    RVSInitMobileApp();
    EXPECT_TRUE(RVSCollectorNotInitialized());
}

}  // namespace
}  // namespace collectortest
