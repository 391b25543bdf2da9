// Every request of the console to the report host, sent with the host stored as
// the sign-in reply names it (trailing "/") and without: each reaches its path
// with no empty segment.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/PushNetManager.h"
#include "app/QVMessageNetManager.h"
#include "app/SessionGeneration.h"
#include "app/SessionKeys.h"
#include "app/TimeListNetManager.h"
#include "charts/ChartsNetManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"

using qvfake::Host;
namespace SG = SessionGeneration;

namespace {

class ReportHostRequests : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    qvtest::SandboxHome home;
};

// Starts one request; `done` runs when it completes.
using Send = std::function<void(std::function<void()> done)>;

template <class M>
BaseNetManager::ModelCompletion<M> then(std::function<void()> done) {
    return [done](const std::shared_ptr<M>&, const std::optional<NSError>&) { done(); };
}

std::vector<std::pair<std::string, Send>> everyReportHostRequest() {
    using C = ChartsNetManager;
    const C::Arg none;
    std::vector<std::pair<std::string, Send>> all = {
        {"product record",
         [](auto done) { TimeListNetManager::getTimeListCompletionHandle(then<TimeListModel>(done)); }},
        {"device",
         [](auto done) {
             SG::registrationInTurn(SG::DeviceHost::Report, [done](SG::Pending turn) {
                 PushNetManager::getPushCompletionHandle(std::move(turn), then<PushModel>(done));
             });
         }},
        {"device removal",
         [](auto done) {
             SG::removalInTurn(SG::DeviceHost::Report, [done, session = SG::currentSession()](SG::Pending turn) {
                 PushNetManager::getDeleteDeviceCompletionHandle(std::move(turn), session, then<PushModel>(done));
             });
         }},
        {"application check",
         [](auto done) {
             QVMessageNetManager::getValidateAppIdWithUserId("u", "7", then<QVValidateAppIdModel>(done));
         }},
        {"host chart",
         [none](auto done) { C::getHostPerformanceWithChartsType(0, none, none, none, then<ChartsModel>(done)); }},
        {"tree chart",
         [none](auto done) {
             C::getChartsTreeWithChartsTreeType(0, none, none, none, none, none, then<ChartsModel>(done));
         }},
        {"child tree chart",
         [none](auto done) {
             C::getChartsChildTreeWithChartsTreeType(0, none, none, none, none, none, none, then<ChartsModel>(done));
         }},
        {"intelligence chart",
         [none](auto done) {
             C::getChartsIntelligenceWithChartsIntelligenceType(0, none, none, none, then<ChartsModel>(done));
         }},
        {"error chart",
         [none](auto done) { C::getChartsErrorWithChartsErrorType(0, none, none, none, then<ChartsModel>(done)); }},
        {"key-URL chart",
         [none](auto done) {
             C::getChartsKeyUrlSummaryWithChartsKeyUrlSummaryType(0, none, none, none, then<ChartsModel>(done));
         }},
        {"key-URL error chart",
         [none](auto done) {
             C::getChartsKeyUrlErrorWithChartsKeyUrlErrorType(0, none, none, none, then<ChartsModel>(done));
         }},
        {"alarm chart",
         [none](auto done) { C::getAppAlarmChartsWithType(0, none, none, 1, 1, 30, "0", then<ChartsModel>(done)); }},
    };
    return all;
}

}  // namespace

TEST_F(ReportHostRequests, NoURLHasAnEmptyPathSegmentWhicheverWayTheHostEnds) {
    const std::string base = service().baseUrl(Host::Report, qvfake::Scheme::Http);
    const auto requests = everyReportHostRequest();
    for (const std::string& stored : {base + "/", base}) {
        SCOPED_TRACE(stored);
        NSUserDefaults::standardUserDefaults()->setObject(platform::PlistValue(stored), QVKey::appHost);
        service().clearRequests();
        for (const auto& [name, send] : requests) {
            bool done = false;
            send([&done] { done = true; });
            ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return done; }, 10)) << name;
        }
        auto received = service().requests();
        ASSERT_EQ(received.size(), requests.size());
        for (size_t i = 0; i < received.size(); ++i) {
            const std::string path = received[i].target.substr(0, received[i].target.find('?'));
            EXPECT_EQ(path.find("//"), std::string::npos) << requests[i].first << ": " << path;
            EXPECT_EQ(received[i].host, Host::Report) << requests[i].first;
        }
    }
}
