/*
 * Runs the crash reporter against a sandbox home and a fake collector. A test puts crash files or
 * finished reports into the two folders and then creates a reporter, whose init() converts crash
 * files to .rpt files and trims them to the newest five. Reports leave the folder once an upload
 * counts as taken, whether it was started by the upload notification or by a direct
 * postToServer(). The link to the collector outlives a single test, so it is reset after each one,
 * and a test that needs uploads connects it again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashInfo.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "tests/agent-crash/CrashTestSupport.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using qvfake::Host;
using qvfake::Reply;
using rvs::_priv_RVSVexaCrashReporter;

class CrashReporterTest : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    void TearDown() override {
        rvs::RVSResetCollectorLink();  // the next test starts unconnected
        qvtest::FakeServiceTest::TearDown();
    }

    void SetUp() override {
        // The base comes first, then the folders, since the tests write files straight into them
        // before a reporter exists.
        qvtest::FakeServiceTest::SetUp();
        std::filesystem::create_directories(rvs::RVSCrashFolderPath());
        std::filesystem::create_directories(rvs::RVSReportFolderPath());
    }

    // A crash file that converts: one frame outside every image. The reporter converts a
    // launch once a process, so each test's launches are its own.
    void writeCrash(const std::string& stem, const std::string& launch) {
        rvs::_priv_RVSVexaCrashInfo info;
        // Two crashes of one launch share this id within a test, while the counter, raised for
        // each new fixture object, keeps it apart from the same launch name in another test, as in
        // "L1-1" and "L1-2".
        info.rpt_uuid = launch + "-" + launchSuffix_;
        info.crash_reason = "reason " + launch;
        info.addtionalInfo = PlistDictionary{};
        info.backtraceList.push_back(PlistDictionary{{"rawBacktrace", PlistArray{"0x1"}}, {"thread_name", "t"}, {"thread_id", 1}});
        ASSERT_TRUE(info.saveToFile(rvs::RVSCrashFolderPath() + "/" + stem + ".crash"));
    }
    void writeReport(const std::string& name) {
        qvtest::writeFile(rvs::RVSReportFolderPath() + "/" + name,
                          platform::dumpJson(platform::typedJsonFromPlist(PlistArray{1, name})));
    }
    std::vector<std::string> crashes() const { return crashtest::folderEntries(rvs::RVSCrashFolderPath()); }
    std::vector<std::string> reports() const { return crashtest::folderEntries(rvs::RVSReportFolderPath()); }

    qvtest::SandboxHome home_;
    const std::string launchSuffix_ = std::to_string(++gTests);
    static inline int gTests = 0;
};

TEST_F(CrashReporterTest, KeepsTheFiveNewest) {
    // Seven crashes, 1700000001 to 1700000007, against a limit of five: the two oldest must go.
    // Their crash files go too, so nothing is left to convert at the next start.
    for (int i = 1; i <= 7; ++i) writeCrash(std::to_string(1700000000 + i), "L" + std::to_string(i));
    auto reporter = _priv_RVSVexaCrashReporter::init();
    EXPECT_EQ(5, reporter->rptCount());
    EXPECT_TRUE(crashes().empty());
    EXPECT_EQ((std::vector<std::string>{"1700000003.rpt", "1700000004.rpt", "1700000005.rpt", "1700000006.rpt",
                                        "1700000007.rpt"}),
              reports());
}

TEST_F(CrashReporterTest, OlderReportsMakeRoomForNewCrashes) {
    // Four old reports and three new crashes make seven, so the two oldest reports are dropped and
    // each new crash is kept.
    for (const char* name : {"1600000001.rpt", "1600000002.rpt", "1600000003.rpt", "1600000004.rpt"}) writeReport(name);
    for (int i = 1; i <= 3; ++i) writeCrash(std::to_string(1700000000 + i), "L" + std::to_string(i));
    // A file without the .crash ending is neither converted nor deleted, and it does not count
    // towards the five.
    qvtest::writeFile(rvs::RVSCrashFolderPath() + "/.DS_Store", "x");
    auto reporter = _priv_RVSVexaCrashReporter::init();
    EXPECT_EQ(5, reporter->rptCount());
    EXPECT_EQ((std::vector<std::string>{"1600000003.rpt", "1600000004.rpt", "1700000001.rpt", "1700000002.rpt",
                                        "1700000003.rpt"}),
              reports());
    EXPECT_EQ(std::vector<std::string>{".DS_Store"}, crashes());
}

TEST_F(CrashReporterTest, ConvertsOneCrashPerLaunchAndDropsBrokenFiles) {
    writeCrash("1700000001", "SAME");
    writeCrash("1700000002", "SAME");
    qvtest::writeFile(rvs::RVSCrashFolderPath() + "/1700000003.crash", "{broken");
    auto reporter = _priv_RVSVexaCrashReporter::init();
    EXPECT_EQ(1, reporter->rptCount());
    EXPECT_TRUE(crashes().empty());
}

TEST_F(CrashReporterTest, AnUnfinishedPassCostsEveryFileAndObservesNothing) {
    writeCrash("1700000001", "L1");
    writeReport("1600000001.rpt");
    // The marker stands for a pass that did not finish. Here it is a folder, so its existence
    // alone decides.
    std::filesystem::create_directories(rvs::RVSConversionMarkerPath());
    // With the collector connected, the empty request list at the end shows that no reporter
    // answered the notification, not just that there was no link.
    crashtest::connectCollector(service());
    auto reporter = _priv_RVSVexaCrashReporter::init();
    EXPECT_EQ(0, reporter->rptCount());
    EXPECT_FALSE(std::filesystem::exists(rvs::RVSCrashFolderPath()));
    EXPECT_FALSE(std::filesystem::exists(rvs::RVSReportFolderPath()));
    EXPECT_FALSE(std::filesystem::exists(rvs::RVSConversionMarkerPath()));
    NSNotificationCenter::defaultCenter()->postNotificationName(rvs::kRVSCrashUploadNotification);
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(CrashReporterTest, UploadsEachReportAsTheCollectorExpects) {
    rvs::RVSAgentState::setAppKey("0123456789abcdef0123456789abcdef");
    writeCrash("1700000001", "L1");
    crashtest::connectCollector(service());
    auto reporter = _priv_RVSVexaCrashReporter::init();
    // Read before the upload, which deletes the file.
    const std::string report = qvtest::readFile(rvs::RVSReportFolderPath() + "/1700000001.rpt");
    // The upload thread's notification reaches the reporter that holds reports.
    NSNotificationCenter::defaultCenter()->postNotificationName(rvs::kRVSCrashUploadNotification);

    // The post returns after the observers have run, so the request is already there.
    auto uploads = service().requestsTo(Host::Collector, "/reportCrash");
    ASSERT_EQ(1u, uploads.size());
    const auto& request = uploads[0];
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("2.2.1", request.query.at("version"));
    EXPECT_EQ("", request.query.at("token"));  // no token yet
    EXPECT_TRUE(request.bodyWasGzip);
    EXPECT_EQ("gzip", request.header("Content-Encoding"));
    EXPECT_EQ("application/json", request.header("Content-Type"));
    EXPECT_EQ("0123456789abcdef0123456789abcdef", request.header("X-License-Key"));
    EXPECT_NE("", request.header("X-App-Sign"));
    EXPECT_EQ(0u, request.header("User-Agent").rfind("RVS Ostrana Agent/2.5.0(", 0));
    // The file holds typed JSON and the collector gets plain JSON, so the stored report is
    // converted before the two are compared.
    auto stored = platform::plistFromTypedJson(platform::parseJson(report).value());
    const auto sent = request.json();
    EXPECT_EQ(platform::jsonFromPlist(stored.value()), sent[0]["data"][0]);
    EXPECT_EQ(1u, sent.size());
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(0, reporter->rptCount());
}

TEST_F(CrashReporterTest, KeepsReportsTheCollectorDidNotTake) {
    struct Case {
        const char* what;
        Reply reply;
        bool kept;
    };
    const Case cases[] = {
        {"an error it passes on", Reply::json({{"status", "error"}, {"result", {{"errorCode", 999}}}}), false},
        {"a refusal it acts on", Reply::json({{"status", "error"}, {"result", {{"errorCode", 461}}}}), true},
        {"no status", Reply::json({{"result", 1}}), true},
        {"a dropped connection", Reply::dropped(), true},
    };
    crashtest::connectCollector(service());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again in each round under one name, so the folder starts with exactly one report
        // whether or not the round before kept it.
        writeReport("1600000001.rpt");
        service().setReply(Host::Collector, "POST", "/reportCrash", c.reply);
        _priv_RVSVexaCrashReporter::init()->postToServer();
        EXPECT_EQ(c.kept, !reports().empty());
    }
}

TEST_F(CrashReporterTest, SendsNothingWithoutACollectorHost) {
    writeReport("1600000001.rpt");
    rvs::RVSSetCollectorHost(std::nullopt);
    // With no host the upload must neither reach the service nor cost the report, which stays on
    // disk.
    _priv_RVSVexaCrashReporter::init()->postToServer();
    EXPECT_TRUE(service().requests().empty());
    EXPECT_EQ(1u, reports().size());
}

}  // namespace
