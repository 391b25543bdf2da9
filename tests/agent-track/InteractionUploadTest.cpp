// A slow tap whose handler starts a request reaches the fake collector as an interface
// event of the "uiTraceDataV2" payload, with the request as a child segment carrying its
// network map. The request's segment is opened and closed here as the URL hooks do.
#include <gtest/gtest.h>

#include <mutex>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerInstaller.h"
#include "platform/foundation/Clock.h"
#include "platform/net/TLSSettings.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIButton.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"
#include "tools/fake-service/CollectorPayloads.h"

namespace upload_track {

// Loads the list: a request of 650 ms that starts 250 ms into the tap, then 4 s more work.
class UploadTrackScreen : public NSObject {
    QV_OBJECT(UploadTrackScreen)
public:
    // Time moves only through the manual clock, so the tap lasts exactly 250 + 650 + 4000 = 4900
    // ms. The cast to a reference throws std::bad_cast unless a manual clock is current when the
    // tap is made.
    void onRefresh(std::shared_ptr<NSObject>) {
        auto& clock = dynamic_cast<platform::ManualClock&>(platform::Clock::current());
        clock.advanceMs(250);
        auto request = rvs::RVSOpenRootChildSegment("Network/NSURLSession#dataTaskWithRequest:completionHandler:");
        clock.advanceMs(650);
        // These values come back in the request's network map: the host is taken from the URL,
        // sendSize appears as bytesSent and receiveSize as bytesReceived.
        auto transaction = rvs::_priv_RVSHTTPTransaction::init();
        transaction->setUrl(std::string("https://report.example.org/app/list?size=20"));
        transaction->statusCode = 200;
        transaction->sendSize = 310;
        transaction->receiveSize = 5120;
        // Opening may yield no segment; the handler then still finishes, and the test fails on the
        // count of child segments.
        if (request) rvs::RVSCloseRootChildSegment(*request, transaction);
        clock.advanceMs(4000);
    }
};

}  // namespace upload_track

// The selector here must match the one given to addTarget, and the qualified class name is part of
// the expected trace name.
QV_REGISTER_CLASS(upload_track::UploadTrackScreen, NSObject, QV_METHOD("onRefresh:", onRefresh))

namespace upload_track {

class InteractionUpload : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    qvtest::SandboxHome home_;
};

TEST_F(InteractionUpload, ASlowTapWithARequestReachesTheCollectorAsAnInterfaceEvent) {
    static std::once_flag installed;
    // The hooks are installed once per process, even if the test is repeated in it.
    std::call_once(installed, rvs::_priv_RVSVexaUITrackerInstaller::install);
    platform::setExtraCAFile(service().caFile());
    platform::ScopedManualClock clock(1'700'000'000'000);
    rvs::RVSAgentState::setFeatureMask(rvs::RVSOption_UI);
    rvs::_priv_RVSProbe::setVisibleViewControllerName("ApplicationViewController");
    auto& logger = rvs::_priv_RVSVexaInterfaceEventLogger::shareObject();
    // The logger is shared by the whole process, so it is reset before the tap: the checks below
    // expect exactly one trace.
    logger.render();
    logger.theStack().clearStack();

    auto screen = std::make_shared<UploadTrackScreen>();
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, 0, 80, 44));
    button->setTitle("刷新", UIControlStateNormal);
    button->addTarget(screen, QV_SEL("onRefresh:"), UIControlEventTouchUpInside);
    // The handler runs inside this call, so the interaction is complete before the upload on the
    // next line.
    platform::ui::tap(button);
    rvs::_priv_RVSUILogCenter::sharedObject().postUITraceDataToServer(
        service().baseUrl(qvfake::Host::Collector) + "/uploadMobileData?version=2.2.1&token=t");

    const auto uploads = service().collectorUploads();
    // An assertion, because the next line indexes the first upload.
    ASSERT_EQ(uploads.size(), 1u);
    const auto body = uploads[0].json();
    for (const auto& problem : qvfake::checkCollectorPayload(body)) ADD_FAILURE() << problem;
    ASSERT_TRUE(body.is_array() && body.size() == 2) << body.dump();
    EXPECT_EQ(body[1]["type"], "uiTraceDataV2");
    const auto& traces = body[1]["uiTraces"];
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0][1], 4900);
    EXPECT_EQ(traces[0][3], "ApplicationViewController");
    EXPECT_EQ(traces[0][4], "刷新");
    EXPECT_EQ(traces[0][5], "upload_track::UploadTrackScreen#onRefresh:");
    // The segment tree travels as a string that itself holds JSON, so it needs a second parse;
    // element 5 of a segment lists its children.
    const auto root = nlohmann::ordered_json::parse(traces[0][6].get<std::string>());
    ASSERT_EQ(root[5].size(), 1u);
    const auto& request = root[5][0];
    // Both times are offsets from the start of the tap: the request opens at 250 and closes at 250
    // + 650 = 900, so the second is not a duration.
    EXPECT_EQ(request[0], 250);
    EXPECT_EQ(request[1], 900);
    EXPECT_EQ(request[2], "Network/NSURLSession#dataTaskWithRequest:completionHandler:");
    EXPECT_EQ(request[4]["host"], "report.example.org");
    EXPECT_EQ(request[4]["httpStatus"], 200);
    EXPECT_EQ(request[4]["bytesSent"], 310);
    EXPECT_EQ(request[4]["bytesReceived"], 5120);
    EXPECT_EQ(request[5], nlohmann::ordered_json::array());
}

}  // namespace upload_track
