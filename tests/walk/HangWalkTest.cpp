// The real qvmo program walks tools/walks/hang-block.txt against the fake service:
// the main thread blocked for six seconds, past the agent's five-second threshold,
// reaches the collector as one hang report with the main thread's stack.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <string>

using qvfake::Host;

namespace {

class HangWalk : public qvtest::FakeServiceTest {};

TEST_F(HangWalk, BlockedMainThreadGivesOneHangReportWithItsStack) {
    qvtest::TempDir home;
    const auto reported = [this] { return !service().requestsTo(Host::Collector, "/reportAnr").empty(); };
    ASSERT_FALSE(qvtest::runWalk("hang-block.txt", service().baseUrl(Host::Collector), service().caFile(), home.path(),
                                 reported)
                     .empty());

    const auto uploads = service().requestsTo(Host::Collector, "/reportAnr");
    ASSERT_EQ(uploads.size(), 1u);
    const auto& sent = uploads[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_TRUE(sent.bodyWasGzip);
    EXPECT_EQ(sent.query.at("version"), "2.2.1");
    const auto body = sent.json();
    ASSERT_TRUE(body.is_object()) << sent.body;
    // After the handshake, the token it gave; before it (a slow start), the device instead.
    if (sent.query.at("token").empty()) {
        EXPECT_TRUE(body.contains("did") && body.contains("dev") && body.contains("app")) << sent.body;
    } else {
        EXPECT_EQ(sent.query.at("token"), "demo-upload-token");
        EXPECT_FALSE(body.contains("did"));
    }
    ASSERT_EQ(body["data"].size(), 1u) << sent.body;
    const auto& row = body["data"][0];
    ASSERT_EQ(row.size(), 15u) << row.dump();
    EXPECT_EQ(row[3], "ANR");
    EXPECT_EQ(row[5], "Dear developer,a slowly operation is blocking the main thread.");
    // One main-thread entry whose text holds resolved frames, and the image list it uses,
    // the program's own executable first.
    ASSERT_EQ(row[6].size(), 1u) << row.dump();
    EXPECT_EQ(row[6][0][0], 1);
    EXPECT_EQ(row[6][0][1], "Main thread");
    const std::string frames = row[6][0][2];
    // The libc sleep and the driver's function that called it.
    EXPECT_NE(frames.find("nanosleep"), std::string::npos) << frames;
    EXPECT_NE(frames.find("holdMainThread"), std::string::npos) << frames;
    ASSERT_FALSE(row[14].empty());
    EXPECT_EQ(row[14][0].get<std::string>().rfind("qvmo,", 0), 0u) << row[14].dump();
}

}  // namespace
