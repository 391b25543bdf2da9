// Device registration for alarm pushes: the outcome each reply records, the
// launch rule, the removal requests, and registering again when the push
// client's identifier changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/PushRegistration.h"
#include "app/PushViewModel.h"
#include "app/QVNWDeviceNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionGeneration.h"
#include "app/SessionKeys.h"
#include "app/UUIDTool.h"
#include "platform/kits/PushClient.h"
#include "tests/session/SessionFixture.h"

using qvfake::Host;
using qvfake::Reply;
using platform::PlistValue;

namespace {

const char* const kAppPath = "/client/init/device";
const char* const kNetworkPath = "/netClient/device.do";

class PushRegistrationTest : public qvtest::SessionTest {
protected:
    bool waitFor(Host host, const char* path, size_t n) {
        return service().waitForRequests(n, std::chrono::seconds(5), qvfake::FakeService::to(host, path));
    }
};

}  // namespace

TEST_F(PushRegistrationTest, EachSideRecordsItsOutcomeByItsOwnTable) {
    seedSignedIn();
    struct Case {
        const char* name;
        Reply reply;
        PlistValue before;
        PlistValue app, network;  // the flag after the app-side and network-side request
    };
    const Case cases[] = {
        {"200 from unset", Reply::json({{"status", 200}}), PlistValue(), PlistValue(true), PlistValue(true)},
        {"500 from YES", Reply::json({{"status", 500}}), PlistValue(true), PlistValue(true), PlistValue(false)},
        {"transport from YES", Reply::dropped(), PlistValue(true), PlistValue(false), PlistValue(true)},
        {"transport from unset", Reply::dropped(), PlistValue(), PlistValue(false), PlistValue()},
    };
    auto vm = std::make_shared<PushViewModel>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store()->setObject(c.before, QVKey::push_status);
        store()->setObject(c.before, QVKey::nwpush_status);
        service().setReply(Host::Report, "POST", kAppPath, c.reply);
        service().setReply(Host::Netmon, "POST", kNetworkPath, c.reply);
        service().clearRequests();
        PushRegistration::registerAppSide(vm);
        PushRegistration::registerNetworkSide();
        ASSERT_TRUE(waitFor(Host::Report, kAppPath, 1) && waitFor(Host::Netmon, kNetworkPath, 1));
        drain();
        EXPECT_EQ(store()->objectForKey(QVKey::push_status), c.app);
        EXPECT_EQ(store()->objectForKey(QVKey::nwpush_status), c.network);
    }
}

TEST_F(PushRegistrationTest, TheLaunchRuleRegistersOnlyTheSidesNotYetRegistered) {
    scriptHealthyService();
    seedSignedIn();
    auto vm = std::make_shared<PushViewModel>();
    store()->setBool(true, QVKey::push_status);
    store()->setBool(true, QVKey::nwpush_status);
    PushRegistration::registerWhereNeeded(vm);
    store()->setBool(false, QVKey::nwpush_status);
    PushRegistration::registerWhereNeeded(vm);
    ASSERT_TRUE(pump([] { return QuvarelTool::isNWPushId(); }));
    drain();
    EXPECT_EQ(sent(Host::Report, kAppPath), 0u);
    ASSERT_EQ(sent(Host::Netmon, kNetworkPath), 1u);
    auto request = service().requestsTo(Host::Netmon, kNetworkPath).at(0);
    EXPECT_EQ(request.query.at("clientId"), "") << "no client identifier yet";
    EXPECT_EQ(request.query.at("authkey"), "tok0") << "the session token, not the network key";
    EXPECT_EQ(request.query.at("deviceId"), UUIDTool::getUUID());
}

TEST_F(PushRegistrationTest, RemovalsNameTheSameDeviceAndTheNetworkSideSendsTheNetworkKey) {
    scriptHealthyService();
    seedSignedIn();
    service().setReply(Host::Report, "POST", "/client/init/deviceDelete", Reply::json({{"status", 200}}));
    namespace SG = SessionGeneration;
    auto vm = std::make_shared<DeleteDeviceViewModel>();
    bool appDone = false, networkDone = false;
    const auto session = SG::currentSession();
    SG::removalInTurn(SG::DeviceHost::Report, [&](SG::Pending turn) {
        vm->getDataFromNetCompleteHandle(std::move(turn), session,
                                         [&](const std::optional<NSError>& e) { appDone = !e; });
    });
    SG::removalInTurn(SG::DeviceHost::Network, [&](SG::Pending turn) {
        QVNWDeviceNetManager::getDeleteDeviceCompletionHandle(
            std::move(turn), session,
            [&](const std::shared_ptr<PushModel>& m, const std::optional<NSError>& e) { networkDone = !e && m; });
    });
    ASSERT_TRUE(pump([&] { return appDone && networkDone; }));
    EXPECT_EQ(vm->status, 200);
    auto app = service().requestsTo(Host::Report, "/client/init/deviceDelete").at(0);
    EXPECT_EQ(app.query.at("device_id"), UUIDTool::getUUID());
    EXPECT_EQ(app.query.at("_qv_auth_token"), "tok0");
    auto network = service().requestsTo(Host::Netmon, kNetworkPath).at(0);
    EXPECT_EQ(network.query.at("formAction"), "deviceDelete");
    EXPECT_EQ(network.query.at("authkey"), "nwkey0");
}

TEST_F(PushRegistrationTest, AChangedClientIdentifierWhileSignedInRegistersBothSidesAgain) {
    scriptHealthyService();
    seedSignedIn();
    // Registered at an earlier launch before the client had named itself.
    store()->setBool(true, QVKey::push_status);
    store()->setBool(true, QVKey::nwpush_status);
    launch();
    ASSERT_TRUE(pump([] { return PushClient::shared().record().started; }));
    drain();
    EXPECT_EQ(sent(Host::Report, kAppPath) + sent(Host::Netmon, kNetworkPath), 0u) << "both sides count as registered";

    ASSERT_TRUE(PushClient::shared().deliverClientId("cid-2"));
    EXPECT_EQ(store()->stringForKey(QVKey::client_id), "cid-2");
    ASSERT_TRUE(waitFor(Host::Report, kAppPath, 1) && waitFor(Host::Netmon, kNetworkPath, 1));
    ASSERT_TRUE(pump([] { return QuvarelTool::isPushId() && QuvarelTool::isNWPushId(); }));
    EXPECT_EQ(service().requestsTo(Host::Report, kAppPath).at(0).query.at("client_id"), "cid-2");
    EXPECT_EQ(service().requestsTo(Host::Netmon, kNetworkPath).at(0).query.at("clientId"), "cid-2");

    // The same identifier again, as at every start of the client: nothing more.
    ASSERT_TRUE(PushClient::shared().deliverClientId("cid-2"));
    drain();
    EXPECT_EQ(sent(Host::Report, kAppPath), 1u);
    EXPECT_EQ(sent(Host::Netmon, kNetworkPath), 1u);

    // Signed out, a new identifier is only kept for the next sign-in.
    QuvarelTool::doLogout();
    ASSERT_TRUE(PushClient::shared().deliverClientId("cid-3"));
    drain();
    EXPECT_EQ(store()->stringForKey(QVKey::client_id), "cid-3");
    EXPECT_EQ(sent(Host::Report, kAppPath), 1u);
}
