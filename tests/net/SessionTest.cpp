// URL sessions against the fake service on loopback: completions, errors,
// time-outs, cancellation, redirects, cookies and delegate callbacks.
#include <gtest/gtest.h>

#include "platform/net/NSURLError.h"
#include "platform/net/NSURLSession.h"
#include "tests/net/NetTestSupport.h"

using qvfake::Host;
using qvfake::Reply;
using qvtest::Outcome;

namespace {

class Session : public qvtest::NetTest {};

TEST_F(Session, DataTaskDeliversBodyStatusAndHeadersOnTheMainQueue) {
    service().setReply(Host::Portal, "GET", "/hello", Reply::text("hi there", "text/plain").withHeader("X-Test", "1"));
    Outcome out;
    auto task = NSURLSession::sharedSession()->dataTaskWithURL(NSURL::URLWithString(http(Host::Portal, "/hello")),
                                                               out.handler());
    EXPECT_EQ(task->state(), NSURLSessionTaskStateSuspended);
    task->resume();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    ASSERT_FALSE(out.error) << out.error->description();
    EXPECT_EQ(out.data, "hi there");
    EXPECT_EQ(out.status(), 200);
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(out.response);
    EXPECT_EQ(http->valueForHTTPHeaderField("x-test"), "1");
    EXPECT_EQ(http->MIMEType(), "text/plain");
    EXPECT_EQ(http->URL()->absoluteString(), this->http(Host::Portal, "/hello"));
    EXPECT_TRUE(out.onMainThread);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    EXPECT_EQ(task->countOfBytesReceived(), 8);
}

}  // namespace
