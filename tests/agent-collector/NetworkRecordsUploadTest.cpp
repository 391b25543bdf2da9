// A real failed request, end to end: sent over loopback HTTPS through the platform's URL
// session, recorded into a transaction, and uploaded to the fake collector as one action
// row and one error row, with no secret of the request or the reply left in clear.
#include <gtest/gtest.h>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/net/NSURLSession.h"
#include "tests/agent-collector/CollectorFixture.h"

using namespace rvs;

namespace collectortest {
namespace networkrecordsupload {

using qvfake::Host;
using qvfake::Reply;

// The transaction's start, response and finish times all come from this one platform clock, so the
// durations between them share a time base.
double nowMs() { return static_cast<double>(platform::Clock::current().nowMs()); }

TEST_F(CollectorTest, AFailedRequestReachesActionsAndErrsWithEverySecretMasked) {
    auto block = uploadBlock();
    block["cfg"]["enableErrTrace"] = 1;
    block["cfg"]["errs"] = 100;
    block["cfg"]["errRspSize"] = 2048;
    // Listing both parameters is what fills column 1 of the error row further down. Since token is
    // among them, the test shows that a parameter picked by configuration is still masked.
    block["cfg"]["urlParams"] = {{{"url", service().url(Host::Portal, "/orders")}, {"get", "page,token"}}};
    ASSERT_TRUE(handshake(block));
    service().setReply(Host::Portal, "GET", "/orders",
                       Reply::json({{"error", "not found"}, {"token", "BODY-T0K3N"}}, 404)
                           .withHeader("Set-Cookie", "sid=C00K1E-S3CR3T; Path=/"));

    auto list = _priv_RVSHTTPTransactionList::create();
    auto request = NSMutableURLRequest::requestWithURL(
        NSURL::URLWithString(service().url(Host::Portal, "/orders?page=2&token=QUERY-T0K3N")));
    auto t = _priv_RVSHTTPTransaction::init();
    t->startWithIP(std::nullopt, -1, nowMs(), request);
    bool done = false;
    NSURLSession::sharedSession()
        ->dataTaskWithRequest(request,
                              [&](const std::string& data, const std::shared_ptr<NSURLResponse>& response,
                                  const std::optional<NSError>& error) {
                                  t->updateWithResponse(response, nowMs());
                                  if (error) t->updateWithError(*error);
                                  t->updateWithTotalReceiveData(data);
                                  t->finishAt(nowMs());
                                  // The transaction is handed over after its response, body and
                                  // finish time are set. The flag comes last, so the wait below
                                  // cannot end before the list has the record.
                                  list->logHTTPWithTranItem(t);
                                  done = true;
                              })
        ->resume();
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return done; }, 10));
    // The uploads are read straight after this call, so it has to return with the post already
    // made.
    list->postDataToServer();

    const auto uploads = uploadsTo("/uploadMobileData");  // also checks every row's shape
    ASSERT_EQ(uploads.size(), 1u);
    const auto& payload = uploads[0].is_array() ? uploads[0][0] : uploads[0];
    // Searching the whole body as text also catches a secret in a column that has no check of its
    // own below.
    const std::string text = payload.dump();
    for (const char* secret : {"QUERY-T0K3N", "BODY-T0K3N", "C00K1E-S3CR3T"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    ASSERT_EQ(payload["actions"].size(), 1u);
    const auto& action = payload["actions"][0];
    EXPECT_EQ(action[0], service().url(Host::Portal, "/orders?page=2&token=***"));
    EXPECT_EQ(action[1], "page=2&token=***");
    EXPECT_EQ(action[10], 404);
    EXPECT_EQ(action[11], 404);

    ASSERT_EQ(payload["errs"].size(), 1u);
    const auto& row = payload["errs"][0];
    // The error row splits the address: the URL stops before the query, and the picked parameters
    // stand in column 1.
    EXPECT_EQ(row[0], service().url(Host::Portal, "/orders"));
    EXPECT_EQ(row[1], "page=2&token=***");
    EXPECT_EQ(row[4], 404);
    // Column 5 counts the failures gathered in the row, here a single one.
    EXPECT_EQ(row[5], 1);
    // Column 6 is JSON held as text inside the JSON row, so it takes a second parse.
    const auto params = nlohmann::json::parse(row[6].get<std::string>());
    EXPECT_EQ(params["requestParams"], "page=2&token=***");
    // The cookie header is left out altogether, while the token in the body keeps its key and has
    // its value replaced.
    EXPECT_FALSE(params["params"]["responseHeader"].contains("Set-Cookie"));
    // Finding the masked pair proves that the body was sent. A dropped body would pass the search
    // for secrets as well.
    EXPECT_NE(params["response"].get<std::string>().find(R"("token":"***")"), std::string::npos);
}

}  // namespace networkrecordsupload
}  // namespace collectortest
