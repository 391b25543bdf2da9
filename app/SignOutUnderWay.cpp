// Why the sign-out clears what it clears when it does. The service may end the session from the
// moment the sign-out request leaves, and the device must then never come back signed in with
// its token: so the mark is in the file before the request goes, and a launch that finds it is
// not signed in. The session itself stays in the file until the report host has removed the
// device (or the service said it holds no session): each failure before that keeps it for the
// user to try again, and until then a launch needs its secrets to send what is owed. A launch
// that finds the mark sends the sign-out and both removals with them before it clears the
// session: a kill between the two finds the mark again and sends them again, which the service
// answers as it did; one after finds nothing to send and nothing signed in.
#include "app/SignOutUnderWay.h"

#include "app/LogOutNetManager.h"
#include "app/PushNetManager.h"
#include "app/PushViewModel.h"
#include "app/QVNWDeviceNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSUserDefaults.h"

namespace SG = SessionGeneration;

namespace {
std::shared_ptr<NSUserDefaults> markStore() { return NSUserDefaults::standardUserDefaults(); }
}  // namespace

void SignOutUnderWay::begin() {
    markStore()->setBool(true, QVKey::signOutUnderWay);
    markStore()->synchronize();
}

void SignOutUnderWay::abandon() {
    markStore()->removeObjectForKey(QVKey::signOutUnderWay);
    markStore()->synchronize();
}

void SignOutUnderWay::finishIfInterrupted() {
    if (!markStore()->boolForKey(QVKey::signOutUnderWay)) return;
    LogOutNetManager::getLogOutCompletionHandle([](auto&&, auto&&) {});
    const auto session = SG::currentSession();
    removeFromReportHost(session, std::make_shared<DeleteDeviceViewModel>(), nullptr);
    removeFromNetworkHost(session);
    QuvarelTool::doLogout();
}

void SignOutUnderWay::removeFromReportHost(const SG::Session& session, const std::shared_ptr<DeleteDeviceViewModel>& vm,
                                           BaseViewModel::CompletionHandler done) {
    SG::removalNow(
        SG::DeviceHost::Report, session,
        [vm, done = std::move(done)](SG::Pending turn, const SG::Session& s) {
            vm->getDataFromNetCompleteHandle(std::move(turn), s, done);
        },
        [](SG::Pending turn, const SG::Session& s) {
            PushNetManager::getDeleteDeviceCompletionHandle(std::move(turn), s, [](auto&&, auto&&) {});
        });
}

void SignOutUnderWay::removeFromNetworkHost(const SG::Session& session) {
    auto send = [](SG::Pending turn, const SG::Session& s) {
        QVNWDeviceNetManager::getDeleteDeviceCompletionHandle(std::move(turn), s, [](auto&&, auto&&) {});
    };
    SG::removalNow(SG::DeviceHost::Network, session, send, send);
}
