// What the network upload takes from the network monitoring: the private-request mark,
// the URL rules, the aggregated HTTP errors and the raw socket events.
#include <gtest/gtest.h>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "RVSAppAgent/net/_priv_RVSFilter.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRawItems.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Json.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "tests/agent-collector/CollectorFixture.h"

using namespace rvs;

namespace collectortest {
namespace {

std::shared_ptr<NSMutableURLRequest> requestTo(const std::string& url) {
    return NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
}

// Builds a finished transaction with fixed timings. The status decides the rest: 500 gives errCode
// 500 and a response object, while 200 gives errCode 0 and no response. The request may be left
// out, as for the URL that a rule skips.
std::shared_ptr<_priv_RVSHTTPTransaction> transaction(const std::string& url, int32_t status,
                                                      std::shared_ptr<NSObject> request = {}) {
    auto t = _priv_RVSHTTPTransaction::init();
    t->setUrl(url);
    t->statusCode = status;
    t->errCode = status >= 400 ? status : 0;
    t->tm_pnt_send = 1;
    t->tm_dur_firstP = 10;
    t->tm_dur_end = 20;
    // The request travels in this field, and with it the private mark that the recording test
    // depends on.
    t->anyObj = std::move(request);
    if (status >= 400) t->response = NSHTTPURLResponse::initWithURL(NSURL::URLWithString(url), status, "HTTP/1.1", {});
    return t;
}

TEST(PrivateRequest, OnlyTheTextOneMarksARequest) {
    // The number 1 is the telling case: a check that turned the value into text before comparing
    // would wrongly accept it.
    const struct {
        const char* name;
        std::optional<platform::Value> mark;
        bool isPrivate;
    } cases[] = {{"text 1", platform::Value("1"), true},
                 {"text 0", platform::Value("0"), false},
                 {"empty text", platform::Value(""), false},
                 {"number 1", platform::Value(int64_t{1}), false},
                 {"absent", std::nullopt, false}};
    for (const auto& c : cases) {
        auto request = requestTo("https://api.example/a");
        // For the absent case the property is not set at all, which differs from storing an empty
        // text.
        if (c.mark) NSURLProtocol::setProperty(*c.mark, kRVSPrivateRequestProperty, request);
        EXPECT_EQ(RVSIsPrivateRequest(request), c.isPrivate) << c.name;
    }
    // A null request counts as not private, so a caller may ask without testing the pointer first.
    EXPECT_FALSE(RVSIsPrivateRequest(nullptr));
    auto marked = requestTo("https://api.example/a");
    RVSMarkPrivateRequest(marked);
    EXPECT_TRUE(RVSIsPrivateRequest(marked));
    EXPECT_TRUE(RVSIsPrivateRequest(marked->copy()));  // the mark travels with copies
}

TEST(PrivateRequest, MonitoringLeavesPrivateIgnoredAndDisabledRequestsAlone) {
    qvtest::SandboxHome home;
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);  // an earlier test may have turned the agent off
    auto plain = requestTo("https://api.example/a");
    auto mine = requestTo("https://collector.example/uploadMobileData");
    RVSMarkPrivateRequest(mine);
    // This first answer is the baseline: each later refusal of the same request then comes from
    // the one setting changed just before it.
    EXPECT_TRUE(RVSShouldMonitorRequest(plain));
    EXPECT_FALSE(RVSShouldMonitorRequest(mine));

    // The block is given the general object type and has to cast it down before it can read the
    // URL.
    RVSAgentState::setIgnoreBlock([](const std::shared_ptr<NSObject>& r) {
        auto url = std::dynamic_pointer_cast<NSURLRequest>(r)->URL()->absoluteString();
        return url.find("/a") != std::string::npos;
    });
    EXPECT_FALSE(RVSShouldMonitorRequest(plain));
    // The block has to go before the next check, or the refusal there could be its doing and not
    // that of the disabled agent. It would also outlast this test.
    RVSAgentState::setIgnoreBlock(nullptr);
    _priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    EXPECT_FALSE(RVSShouldMonitorRequest(plain));
    // The configuration is shared by the whole process, so the agent is switched on again for the
    // tests that follow.
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);
}

TEST_F(CollectorTest, PrivateRequestsAreNeverRecorded) {
    auto list = _priv_RVSHTTPTransactionList::create();
    auto mine = requestTo("https://collector.example/uploadMobileData");
    RVSMarkPrivateRequest(mine);
    // A status of 500 would otherwise leave an action and an error, so this one transaction tests
    // both lists.
    list->logHTTPWithTranItem(transaction("https://collector.example/uploadMobileData", 500, mine));
    EXPECT_EQ(list->count(), 0u);
    EXPECT_EQ(_priv_RVSErrorManager::sharedErrorManager().ErrList(), 0u);  // not an app error either
    // An unmarked request is counted, which shows that the zero above comes from the mark and not
    // from a list that records nothing.
    list->logHTTPWithTranItem(transaction("https://api.example/a", 200, requestTo("https://api.example/a")));
    EXPECT_EQ(list->count(), 1u);
}

TEST(URLFilter, RulesMatchByTextOrExpressionAndCodes) {
    _priv_RVSFilter filter;
    EXPECT_FALSE(filter.isMatch("https://a.example/api/login", -1));  // no rules: nothing
    // Mode 0 looks for the text anywhere in the URL, and an empty code list accepts any code.
    filter.addRule("api/login", {}, 0);
    // Mode 1 is an expression and ignores case: "logo.png" matches with code 404 although the rule
    // says PNG. Code 500 is not in the list, and "logo.png.txt" fails at the end anchor.
    filter.addRule("\\.PNG$", {" 404", "x"}, 1);  // codes read as numbers: 404 and 0
    filter.addRule("([unclosed", {}, 1);           // not an expression: plain text
    const struct {
        const char* url;
        int32_t code;
        bool matched;
    } cases[] = {{"https://a.example/api/login?u=1", -1, true},
                 {"https://a.example/API/LOGIN", -1, false},  // plain text is case-sensitive
                 {"https://a.example/img/logo.png", 404, true},
                 {"https://a.example/img/logo.png", 0, true},
                 {"https://a.example/img/logo.png", 500, false},
                 {"https://a.example/img/logo.png.txt", 404, false},
                 {"https://a.example/([unclosed", -1, true}};
    for (const auto& c : cases) EXPECT_EQ(filter.isMatch(std::string(c.url), c.code), c.matched) << c.url << " " << c.code;
    // A missing URL matches nothing, even with rules present.
    EXPECT_FALSE(filter.isMatch(std::nullopt, -1));
}

TEST_F(CollectorTest, PayloadAppliesURLRulesAndCarriesErrorsAndSockets) {
    auto block = uploadBlock();
    block["cfg"]["enableErrTrace"] = 1;
    block["cfg"]["errs"] = 100;
    block["cfg"]["urlRules"] = {{{"matchMode", 0}, {"rule", "/skip/"}}};
    block["cfg"]["ignoredErrRules"] = {{{"matchMode", 1}, {"rule", "\\.png$"}, {"errs", "404"}}};
    // The settings go straight into the shared configuration, so this test needs no handshake.
    _priv_RVSConfig::sharedConfig().loadFromDictionary(*platform::plistFromJson(block).dictionaryValue());

    auto list = _priv_RVSHTTPTransactionList::create();
    list->logHTTPWithTranItem(transaction("https://a.example/skip/me", 200));
    for (const char* url : {"https://a.example/logo.png", "https://a.example/api?page=1", "https://a.example/api?page=2"}) {
        // The image fails with 404, which the ignore rule names, and the two API calls fail with
        // 500, which it does not.
        const int32_t status = std::string(url).ends_with(".png") ? 404 : 500;
        list->logHTTPWithTranItem(transaction(url, status, requestTo(url)));
    }
    _priv_RVSVexaSocketRawItems::sharedObject().logRawSocketEvent(
        {.eventType = 3, .duration = 12, .hostName = "db.example", .ip = "10.0.0.2", .port = 5432});

    // Building the payload also hands the error rows over to the upload, so they stay pending
    // until freeUploadErrorsBuf tells how the upload ended.
    auto payload = list->buildPayload();
    ASSERT_EQ(payload["actions"].size(), 3u);  // the URL rule leaves "/skip/" out
    EXPECT_EQ(payload["actions"][0][0], "https://a.example/logo.png");
    EXPECT_EQ(payload["actions"][0][10], 200);  // an ignored error goes as a success
    EXPECT_EQ(payload["actions"][0][11], 0);
    // One error row for both failures of the URI; the ignored error is none.
    ASSERT_EQ(payload["errs"].size(), 1u) << payload["errs"].dump();
    // The two API failures differ only in their query, so they share one row: the count is 2 and
    // the parameters kept are those of the first, page=1.
    EXPECT_EQ(payload["errs"][0], nlohmann::ordered_json({"https://a.example/api", "", 0, "", 500, 2,
                                                          R"({"requestParams":"page=1"})"}));
    // Host, address and port are joined into one text column.
    EXPECT_EQ(payload["sockets"], nlohmann::ordered_json({{3, "db.example/10.0.0.2:5432", 12, 0, ""}}));

    // Rows handed to an upload that got no reply go again, ahead of newer ones.
    auto& errors = _priv_RVSErrorManager::sharedErrorManager();
    // False means the upload was not confirmed, so the rows handed out stay for the next one.
    // True, further down, lets them go.
    errors.freeUploadErrorsBuf(false);
    list->logHTTPWithTranItem(transaction("https://a.example/other", 503, requestTo("https://a.example/other")));
    // The next line asks the error manager directly and not through the list, so the recording has
    // to be complete first.
    list->waitForRecordings();
    const auto again = errors.getUploadErrors();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].arrayValue()->at(4).toInteger(), 500);
    EXPECT_EQ(again[1].arrayValue()->at(4).toInteger(), 503);
    errors.freeUploadErrorsBuf(true);
    EXPECT_TRUE(errors.getUploadErrors().empty());

    // The list's memory warning handler also empties the socket events, which live in a separate
    // object shared by the process.
    list->handleMemoryWarning();
    EXPECT_TRUE(_priv_RVSVexaSocketRawItems::sharedObject().render().empty());
}

TEST_F(CollectorTest, WebViewPayloadGoesWithTheDataUploadAndAgainUntilConfirmed) {
    auto& manager = _priv_RVSVexa_webViewDataManager::singletonObject();
    _priv_RVSVexa_perfmItem page;
    page.URL = "https://page.example/one";
    page.DURATION_PAGE_LOAD = 120;
    manager.logWebPerformance(page);
    manager.postToServer();  // before the handshake: nothing goes, nothing is lost
    // The handshake alone must not send the page recorded before it, as the next check shows.
    ASSERT_TRUE(handshake(uploadBlock()));
    EXPECT_TRUE(uploadsTo("/uploadMobileData").empty());

    // This reply arrives but carries no success status, so the payload counts as unconfirmed and
    // has to be kept.
    service().setReply(qvfake::Host::Collector, "POST", "/uploadMobileData", qvfake::Reply::json({{"result", "?"}}));
    // The manager is reached through the notification here and by direct calls below. Both ways
    // have to work on the same pending payload.
    NSNotificationCenter::defaultCenter()->postNotificationName(kRVSDataUploadNotification);
    _priv_RVSVexa_jsError error;
    error.URL = "https://page.example/two";
    error.message = "boom";
    // Logged while the first payload is still unconfirmed, so it has to wait and not be merged
    // into the repeat.
    manager.logJSException(error);
    service().setReply(qvfake::Host::Collector, "POST", "/uploadMobileData",
                       qvfake::Reply::json({{"status", "success"}}));
    manager.postToServer();  // the unconfirmed payload again, without the newer error
    manager.postToServer();  // then the newer error alone
    manager.postToServer();  // then nothing

    // Other parts that answer the notification (made by earlier tests in this process) post
    // bodies of their own.
    std::vector<nlohmann::ordered_json> bodies;
    for (auto& body : uploadsTo("/uploadMobileData")) {
        if (body.is_array() && !body.empty() && body[0].is_object() && body[0]["type"] == "webviewPerfMetrics") {
            bodies.push_back(std::move(body));
        }
    }
    // Three bodies for four attempts after the handshake: the first send, its repeat and the newer
    // error. The last call had nothing left to post.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0][0]["webviews"][0][0], "https://page.example/one");
    EXPECT_EQ(bodies[1], bodies[0]);
    // The page is absent from the third body because the repeat was confirmed, so it is not sent
    // again with the error.
    EXPECT_TRUE(bodies[2][0]["webviews"].empty());
    EXPECT_EQ(bodies[2][0]["jserrs"][0][3], "boom");
}

}  // namespace
}  // namespace collectortest
