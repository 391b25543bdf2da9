// Hang records (request rows, image list and stack, additional info) and the manager's
// cache and uploads, against the fake collector on loopback.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"
#include "platform/net/TLSSettings.h"

namespace {

namespace fs = std::filesystem;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
using rvs::RVSVexa_iOSANREntity;
using rvs::RVSVexa_iOSANRManager;

// A whole number of seconds, so kStartMs / 1000 is exact and the tests can write an expected row
// stamp as that quotient plus an offset.
constexpr int64_t kStartMs = 1'500'000'000'000;

// Hands back the figures it was built with, so what a record shows for a request depends on the
// test's numbers alone.
class FakeRequest : public rvs::RVSANRRequest {
public:
    explicit FakeRequest(rvs::RVSANRRequestFigures figures) : figures_(std::move(figures)) {}
    rvs::RVSANRRequestFigures anrFigures() const override { return figures_; }

private:
    rvs::RVSANRRequestFigures figures_;
};

// A totalMs of 0 makes a request that is still running: its row must then end in
// kRVSANRUnfinishedEnd instead of an end time.
std::shared_ptr<FakeRequest> request(const std::string& url, double sendTimeMs, double totalMs) {
    rvs::RVSANRRequestFigures f;
    f.url = url;
    f.sendTimeMs = sendTimeMs;
    f.totalMs = totalMs;
    f.method = 1;
    // Stands for a first packet that has not come; the row must show it as 0 in column 8, not as a
    // negative time.
    f.firstPacketMs = -1;
    f.statusCode = 200;
    // Comes back as the last column, row[15], of the rendered row.
    f.threadNumber = 7;
    return std::make_shared<FakeRequest>(f);
}

// Wanted for its address, which lies in the test executable and resolves to a symbol whose name
// contains "markerFunction". Keeping it out of line leaves that symbol a body of its own.
[[gnu::noinline]] int markerFunction(int x) { return x * 3 + 1; }

// Gives the "0x" and hex digits form in which the records take stack addresses. A 64-bit address
// needs 19 characters with the terminator, so the buffer has room to spare.
std::string addressText(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(address));
    return text;
}

// A completed record stamped at the current clock second, with a resolvable stack.
std::shared_ptr<RVSVexa_iOSANREntity> completedRecord() {
    auto entity = RVSVexa_iOSANREntity::init();
    entity->setupImageListAndStackTraceFromAddresses({addressText(reinterpret_cast<const void*>(&markerFunction))});
    return entity;
}

// A cache row of full width with its stamp in column 0, the column the age limit goes by. The
// width and types matter: in the OneBadRow case below a row like this is kept while a two-element
// row and a bare string are dropped.
PlistArray rowAt(int64_t seconds) {
    PlistArray row(rvs::kRVSANRRenderedFields, PlistValue(""));
    row[0] = seconds;
    row[1] = int64_t{0};
    row[2] = int64_t{1};
    return row;
}

// gtest builds a new fixture object for each test, so every test starts with its own home and with
// the clock back at kStartMs. Time then moves when the test advances it, which makes stamps and
// ages exact.
class HangRecordTest : public ::testing::Test {
protected:
    qvtest::SandboxHome home_;
    platform::ScopedManualClock clock_{kStartMs};
};

// Covers the limit on requests per record, and how a request becomes a row: times are counted from
// the hang's start in whole milliseconds, and a long URL is cut.
TEST_F(HangRecordTest, RequestRowsKeepTheNewestAndCutLongURLs) {
    auto entity = RVSVexa_iOSANREntity::init();
    // The record keeps its time in seconds and the requests give theirs in milliseconds, so it is
    // scaled before the offsets are added.
    const double anrMs = static_cast<double>(entity->anr_time_in_seconds()) * 1000;
    // One request more than the limit of 20: number 1 is pushed out, and numbers 2 to 21 stay in
    // the order they were added.
    for (int i = 1; i <= 21; ++i) entity->addANRAction(request("https://a/" + std::to_string(i), anrMs + i, 30.7));
    auto actions = entity->anrActions();
    ASSERT_EQ(actions.size(), 20u);  // the configured limit
    EXPECT_EQ(actions.front()->anrFigures().url, "https://a/2");
    EXPECT_EQ(actions.back()->anrFigures().url, "https://a/21");

    auto cut = RVSVexa_iOSANREntity::init();
    cut->addANRAction(request("https://h/" + std::string(1500 - 10, 'x'), anrMs + 250.9, 0));
    const PlistArray rows = cut->getTransactions();
    ASSERT_EQ(rows.size(), 1u);
    const PlistArray& row = *rows[0].arrayValue();
    ASSERT_EQ(row.size(), 16u);
    EXPECT_EQ(row[0].toInteger(), 250);
    EXPECT_EQ(row[1].toInteger(), rvs::kRVSANRUnfinishedEnd);  // still running
    EXPECT_EQ(row[2].toString().size(), 1024u);
    EXPECT_EQ(row[8].toInteger(), 0);  // no first packet yet
    EXPECT_EQ(row[15].toInteger(), 7);

    // The first row left is request 2: it starts at 2, and its length of 30.7 counts as 30, so it
    // ends at 32. The row is copied here, so it does not depend on the list returned by
    // getTransactions() staying alive.
    const PlistArray finished = *entity->getTransactions()[0].arrayValue();
    EXPECT_EQ(finished[0].toInteger(), 2);
    EXPECT_EQ(finished[1].toInteger(), 2 + 30);
}

// Follows each source of the additional info into the JSON text: the record's own fields, the
// customer data held by the agent state, the trail and the requests.
TEST_F(HangRecordTest, AdditionalInfoCarriesFiguresTrailCustomerDataAndRequests) {
    auto customer = std::make_shared<rvs::RVSCustomerData>();
    customer->setString(std::string("gold"), "tier");
    rvs::RVSAgentState::setCustomerData(customer);
    auto entity = RVSVexa_iOSANREntity::init();
    entity->cpuUsageBeforeANR = 12;
    entity->cpuUsageInANR = 87;
    entity->anr_tracks = PlistArray{PlistValue(PlistArray{"UIApplication", "tap"})};
    entity->addANRAction(request("https://a/1", kStartMs, 5));
    // Renders what has been set so far into the additional_info string, so the figures, trail,
    // customer data and request have to be in place before it.
    entity->setupAdditionalinfo();

    auto info = platform::parseJson(entity->additional_info);
    ASSERT_TRUE(info.ok()) << entity->additional_info;
    EXPECT_EQ(info.value()["pu"], 87);
    EXPECT_EQ(info.value()["ppu"], 12);
    // The test does not set the memory figure, so it is checked for being above zero and not for a
    // value.
    EXPECT_GT(info.value()["mem"].get<int64_t>(), 0);
    EXPECT_EQ(info.value()["jb"], 0);
    EXPECT_TRUE(info.value()["sp"].is_number_integer());
    EXPECT_EQ(info.value()["cust"]["tier"], "gold");
    EXPECT_EQ(info.value()["tr"][0][1], "tap");
    EXPECT_EQ(info.value()["req"].size(), 1u);
}

// Follows four addresses into the image list and the stack text. Two of them resolve, one in the
// test executable and one in libc.
TEST_F(HangRecordTest, StackLinesNameTheImageIndexOffsetAndSymbol) {
    // libc's own write: a sanitizer runtime loaded first answers the default lookup.
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    void* libcWrite = dlsym(libc, "write");
    // RTLD_NOLOAD took one more reference to a library that was already loaded. Closing the handle
    // gives that reference back, and libcWrite stays valid.
    dlclose(libc);
    ASSERT_NE(libcWrite, nullptr);
    const std::string marker = addressText(reinterpret_cast<const void*>(&markerFunction));
    const std::vector<std::string> stack{"0x1", marker, addressText(libcWrite), "not hex"};
    auto entity = RVSVexa_iOSANREntity::init();
    entity->setupImageListAndStackTraceFromAddresses(stack);

    const PlistArray& images = entity->anr_image_list;
    ASSERT_EQ(images.size(), 2u);
    // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of
    // the entry varies with the build and the machine.
    EXPECT_EQ(images[0].toString().rfind("test_agent_hang,", 0), 0u) << images[0].toString();
    EXPECT_EQ(images[1].toString().rfind("libc.so", 0), 0u) << images[1].toString();
    ASSERT_EQ(entity->anr_stack_trace.size(), 1u);
    const PlistArray& thread = *entity->anr_stack_trace[0].arrayValue();
    EXPECT_EQ(thread[0].toInteger(), 1);
    EXPECT_EQ(thread[1].toString(), "Main thread");
    const std::string text = thread[2].toString();
    // Two resolved addresses, two lines: the unresolvable ones give none.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.rfind("0#0x", 0), 0u) << text;
    EXPECT_NE(text.find("markerFunction"), std::string::npos) << text;
    EXPECT_NE(text.find("\n1#0x"), std::string::npos) << text;
    EXPECT_NE(text.find("write"), std::string::npos) << text;
    // The offset is the address less the image's load slide.
    Dl_info info{};
    // Supplies the load address of the image that holds the marker, from which the expected offset
    // is worked out independently of the record.
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&markerFunction), &info), 0);
    char expected[64];
    // With the marker at 0x401234 in an image loaded at 0x400000, the text must begin "0#0x1234#".
    // The closing # makes the comparison cover the whole offset, so a longer one with the same
    // first digits does not pass.
    std::snprintf(expected, sizeof expected, "0#0x%" PRIxPTR "#",
                  reinterpret_cast<uintptr_t>(&markerFunction) - reinterpret_cast<uintptr_t>(info.dli_fbase));
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text << " vs " << expected;

    // A later report of the same stack, from the symbol tables kept since, says the same.
    auto again = RVSVexa_iOSANREntity::init();
    again->setupImageListAndStackTraceFromAddresses(stack);
    ASSERT_EQ(again->anr_stack_trace.size(), 1u);
    EXPECT_EQ(again->anr_stack_trace[0].arrayValue()->at(2).toString(), text);
}

// The limit counts addresses looked at, not addresses resolved. Ten that resolve to nothing use it
// up, and the marker in eleventh place is not reached, though it would have given a line.
TEST_F(HangRecordTest, OnlyTheConfiguredNumberOfAddressesIsExamined) {
    rvs::_priv_RVSConfig::sharedConfig().setMaxOfStack(10);
    std::vector<std::string> addresses(10, "0x1");  // in no image
    addresses.push_back(addressText(reinterpret_cast<const void*>(&markerFunction)));
    auto entity = RVSVexa_iOSANREntity::init();
    entity->setupImageListAndStackTraceFromAddresses(addresses);
    EXPECT_TRUE(entity->anr_stack_trace.empty());
    ASSERT_EQ(entity->anr_image_list.size(), 1u);  // the main executable is always listed
}

// Covers the two limits on the cache: the number of records kept when logging, and the age of the
// rows when they are collected for upload.
TEST_F(HangRecordTest, CacheKeepsTheNewestFiveAndDropsRowsOlderThanThreeDays) {
    RVSVexa_iOSANRManager manager;
    // No collector host yet: every logged record waits in the cache.
    for (int i = 0; i < 7; ++i) {
        manager.logANREntity(completedRecord());
        // Gives each record a second of its own. The seven are stamped start + 0 to start + 6, and
        // the five that stay are start + 2 to start + 6, oldest first.
        clock_->advanceMs(1000);
    }
    PlistArray cached = RVSVexa_iOSANRManager::cachedRows();
    ASSERT_EQ(cached.size(), 5u);
    for (size_t i = 0; i < cached.size(); ++i)
        EXPECT_EQ((*cached[i].arrayValue())[0].toInteger(), kStartMs / 1000 + 2 + static_cast<int64_t>(i));

    const int64_t now = clock_->nowMs() / 1000;
    // Three days are 259200 seconds: a row of exactly that age is still sent, and one a second
    // older is dropped. The call replaces the cached list instead of adding to it, since the five
    // records above are seconds old and would otherwise be returned as well.
    manager.cacheANRDataToDisk(PlistArray{rowAt(now - 259201), rowAt(now - 259200), rowAt(now)});
    const PlistArray rows = manager.getUploadData();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ((*rows[0].arrayValue())[0].toInteger(), now - 259200);
    EXPECT_EQ((*rows[1].arrayValue())[0].toInteger(), now);

    // Nothing young enough to send: the file stays as it is.
    clock_->advanceSeconds(259201);
    // The newest row was stamped at now, so after 259201 more seconds even that one is too old.
    // The file's text is taken before the post to show that the post neither empties nor rewrites
    // it.
    const std::string before = qvtest::readFile(rvs::RVSANRCacheFilePath());
    manager.postANRDataToServer();
    EXPECT_EQ(qvtest::readFile(rvs::RVSANRCacheFilePath()), before);
}

// One content for the cache file and what reading it must do. With setAside the file as a whole is
// unusable and is moved away; without it the file stays in place and rowsKept of its rows survive.
struct CorruptCase {
    const char* name;
    // Made when the case runs: the parameter is copied several times at registration,
    // which every listing of the tests pays for.
    std::string (*contents)();
    size_t rowsKept;
    bool setAside;
};

// gtest finds this through the parameter's own namespace and uses it to print the case; otherwise
// it would print the struct's raw bytes.
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

// Takes the home and clock from HangRecordTest and adds the case as a parameter.
class HangCacheFileTest : public HangRecordTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(HangCacheFileTest, UnreadableCacheIsSetAsideAndNeverTrusted) {
    const CorruptCase& c = GetParam();
    RVSVexa_iOSANRManager manager;
    const std::string path = rvs::RVSANRCacheFilePath();
    qvtest::writeFile(path, c.contents());
    // This read is what sets an unusable file aside, as the manager was built before the file was
    // written. The folder is therefore searched after it.
    EXPECT_EQ(RVSVexa_iOSANRManager::cachedRows().size(), c.rowsKept);
    bool aside = false;
    for (const auto& entry : fs::directory_iterator(rvs::RVSANRCacheFolderPath()))
        aside = aside || entry.path().filename().string().find(".corrupt-") != std::string::npos;
    EXPECT_EQ(aside, c.setAside);
    EXPECT_EQ(fs::exists(path), !c.setAside);

    // The next record is cached as usual.
    manager.logANREntity(completedRecord());
    // The new record joins the rows that survived, and a file set aside earlier does not stop a
    // new one from being started.
    EXPECT_EQ(RVSVexa_iOSANRManager::cachedRows().size(), c.rowsKept + 1);
}

// Writes a value in the typed JSON form that the cache is read from. Plain JSON is not accepted in
// its place, as the UntypedJson case shows.
std::string typedText(const PlistValue& value) { return platform::dumpJson(platform::typedJsonFromPlist(value)); }

// Four cases lose the whole file; OneBadRow loses two rows and keeps the third. TooLarge is one
// byte over the limit. The lambdas capture nothing, which lets them convert to the plain function
// pointer in CorruptCase.
INSTANTIATE_TEST_SUITE_P(
    Files, HangCacheFileTest,
    ::testing::Values(
        CorruptCase{"NotJson", [] { return std::string("\x01\x02{[garbage"); }, 0, true},
        CorruptCase{"UntypedJson", [] { return std::string("[[1, 2, 3]]"); }, 0, true},
        CorruptCase{"NotAList", [] { return typedText(PlistDictionary{{"a", 1}}); }, 0, true},
        CorruptCase{"OneBadRow",
                    [] { return typedText(PlistArray{PlistArray{1, 2}, "text", rowAt(kStartMs / 1000)}); }, 1, false},
        CorruptCase{"TooLarge", [] { return std::string(rvs::kRVSANRCacheMaxBytes + 1, ' '); }, 0, true}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.name); });

// Sends real uploads to the fake collector. SetUp supplies what a send needs: a host, its
// certificate, a network that counts as reachable, an app key and a configuration.
class HangUploadTest : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }

    void SetUp() override {
        // Comes first, because the lines after it take the port and the certificate file from the
        // service.
        qvtest::FakeServiceTest::SetUp();
        rvs::RVSSetCollectorHost(service().hostPort());
        platform::setExtraCAFile(service().caFile());
        // Answers "reachable" for whatever address it is asked about, so the machine's own network
        // has no say in whether a record is sent.
        rvs::RVSSetReachabilityProvider(
            {[](const sockaddr_in&) { return std::optional<uint32_t>(rvs::kRVSReachabilityReachable); }, {}});
        rvs::RVSAgentState::setAppKey("0123456789abcdef0123456789abcdef");
        auto& config = rvs::_priv_RVSConfig::sharedConfig();
        // Saved and then loaded, so the values take the path of a stored configuration. The token
        // is looked for later in the upload's query and the did in its body.
        config.saveConfig1(PlistDictionary{{"token", "tok/1"}, {"enabled", 1}, {"did", "device-9"}});
        config.loadConfig1();
        rvs::RVSAgentState::setProbe(nullptr);  // the process-wide probe is a test's own
    }
    void TearDown() override {
        // The probe is shared by the whole process, so one set by a test would otherwise still be
        // there for the next.
        rvs::RVSAgentState::setProbe(nullptr);
        qvtest::FakeServiceTest::TearDown();
    }

    // Lists the hang reports that reached the collector, in order of arrival; a request whose
    // reply was dropped is listed too.
    std::vector<qvfake::RecordedRequest> hangUploads() {
        return service().requests(qvfake::FakeService::to(qvfake::Host::Collector, "/reportAnr"));
    }

    qvtest::SandboxHome home_;
    platform::ScopedManualClock clock_{kStartMs};
};

// Takes one record through a failed send, the cache and a later send by a second manager, which
// must deliver it together with a new record.
TEST_F(HangUploadTest, FailedSendWaitsInTheCacheAndGoesOutAfterTheNextLaunch) {
    rvs::RVSSetCollectorInitialized(true);
    service().setReply(qvfake::Host::Collector, "POST", "/reportAnr", qvfake::Reply::dropped());
    auto first = std::make_shared<RVSVexa_iOSANRManager>();
    auto record = completedRecord();
    first->logANREntity(record);
    // Checked right after logging, with no wait: the send has been tried by the time logANREntity
    // returns.
    ASSERT_EQ(hangUploads().size(), 1u);
    const PlistArray cached = RVSVexa_iOSANRManager::cachedRows();
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0], PlistValue(record->renderToArray()));

    // The next launch: a new manager, and the upload loop's one send once the link is up.
    service().setReply(qvfake::Host::Collector, "POST", "/reportAnr",
                       qvfake::Reply::json({{"status", "success"}}));
    auto next = std::make_shared<RVSVexa_iOSANRManager>();
    // The second record is stamped 60 seconds after the first, so the two rows differ and their
    // order in the body can be checked.
    clock_->advanceMs(60'000);
    auto second = completedRecord();
    next->logANREntity(second);

    const auto uploads = hangUploads();
    // Two requests in total: the failed one, and a single one that carries both rows.
    ASSERT_EQ(uploads.size(), 2u);
    const auto& sent = uploads[1];
    EXPECT_TRUE(sent.bodyWasGzip);
    EXPECT_EQ(sent.header("Content-Encoding"), "gzip");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("X-License-Key"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(sent.query.at("version"), "2.2.1");
    EXPECT_EQ(sent.query.at("token"), "tok/1");
    const auto body = sent.json();
    ASSERT_TRUE(body.is_object()) << sent.body;
    // Once the collector is initialized the body leaves out the device id, which the next test
    // finds in it before that point.
    EXPECT_FALSE(body.contains("did"));
    // The cached row first, then the new one.
    ASSERT_EQ(body["data"].size(), 2u);
    // The upload carries the plain JSON form of a row, not the typed form used in the cache file.
    EXPECT_EQ(body["data"][0], platform::jsonFromPlist(PlistValue(record->renderToArray())));
    EXPECT_EQ(body["data"][1], platform::jsonFromPlist(PlistValue(second->renderToArray())));
    EXPECT_EQ(body["data"][0][6][0][1], "Main thread");
    // A reply of success removes the cache file, so the rows are not sent a second time.
    EXPECT_FALSE(fs::exists(rvs::RVSANRCacheFilePath()));
}

// Until the collector is initialized, an upload must itself say which device and app it comes
// from, and that needs the probe.
TEST_F(HangUploadTest, BeforeTheHandshakeTheBodyDescribesDeviceAndApp) {
    rvs::RVSSetCollectorInitialized(false);
    auto manager = std::make_shared<RVSVexa_iOSANRManager>();

    // Without the probe nothing can describe the device: the record waits.
    manager->logANREntity(completedRecord());
    EXPECT_TRUE(hangUploads().empty());
    EXPECT_EQ(RVSVexa_iOSANRManager::cachedRows().size(), 1u);

    rvs::RVSAgentState::setProbe(std::make_shared<rvs::_priv_RVSProbe>());
    // Logging the second record sends the waiting one as well, which is why the body below holds
    // two rows.
    manager->logANREntity(completedRecord());
    const auto uploads = hangUploads();
    ASSERT_EQ(uploads.size(), 1u);
    // The token stays empty here although the loaded configuration has one.
    EXPECT_EQ(uploads[0].rawQuery, "version=2.2.1&token=");
    const auto body = uploads[0].json();
    EXPECT_EQ(body["did"], "device-9");
    EXPECT_TRUE(body["dev"].is_array() && !body["dev"].empty());
    EXPECT_TRUE(body["app"].is_array() && !body["app"].empty());
    EXPECT_EQ(body["data"].size(), 2u);
    EXPECT_FALSE(fs::exists(rvs::RVSANRCacheFilePath()));
}

}  // namespace
