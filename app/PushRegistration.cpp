#include "app/PushRegistration.h"

#include <array>

#include "app/PushViewModel.h"
#include "app/QVNWDeviceNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionGeneration.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSUserDefaults.h"

namespace SG = SessionGeneration;

namespace {

// Removals of the device that have left for each side in this run, by host; the main thread's.
std::array<uint64_t, 2> gRemovalsLeft{};

uint64_t& removalsLeft(SG::DeviceHost host) { return gRemovalsLeft.at(static_cast<size_t>(host)); }

std::shared_ptr<NSUserDefaults> pushDefaults() { return NSUserDefaults::standardUserDefaults(); }

void setFlag(const char* key, bool value) {
    pushDefaults()->setBool(value, key);
    pushDefaults()->synchronize();
}

void rememberClientId(const char* key, const std::string& sent) {
    pushDefaults()->setObject(platform::PlistValue(sent), key);
    pushDefaults()->synchronize();
}

}  // namespace

// Each side's registration waits for its turn among its host's device requests, and reads what it
// sends then. One answered after a sign-out, or after a removal that left behind it, leaves the flag
// the removal cleared.
void PushRegistration::registerAppSide(const std::shared_ptr<PushViewModel>& vm) {
    SG::registrationInTurn(SG::DeviceHost::Report, [vm](SG::Pending turn) {
        std::string sent = BaseNetManager::storedText(QVKey::client_id);
        auto stored = [vm, sent, removals = removalsLeft(SG::DeviceHost::Report)](const std::optional<NSError>& error) {
            if (error) {
                setFlag(QVKey::push_status, false);
            } else if (vm->status() == 200 && removals == removalsLeft(SG::DeviceHost::Report)) {
                setFlag(QVKey::push_status, true);
                rememberClientId(kAppClientIdKey, sent);
            }
        };
        vm->getDataFromNetCompleteHandle(std::move(turn), SG::withinCurrentSession(std::move(stored)));
    });
}

void PushRegistration::registerNetworkSide() {
    SG::registrationInTurn(SG::DeviceHost::Network, [](SG::Pending turn) {
        std::string sent = BaseNetManager::storedText(QVKey::client_id);
        auto stored = [sent, removals = removalsLeft(SG::DeviceHost::Network)](
                          const std::shared_ptr<PushModel>& reply, const std::optional<NSError>& error) {
            if (error) return;
            bool done = reply && reply->status == 200 && removals == removalsLeft(SG::DeviceHost::Network);
            setFlag(QVKey::nwpush_status, done);
            if (done) rememberClientId(kNetworkClientIdKey, sent);
        };
        QVNWDeviceNetManager::getPushCompletionHandle(std::move(turn), SG::withinCurrentSession(std::move(stored)));
    });
}

void PushRegistration::removalLeaves(SG::DeviceHost host) {
    ++removalsLeft(host);
    setFlag(host == SG::DeviceHost::Report ? QVKey::push_status : QVKey::nwpush_status, false);
}

void PushRegistration::registerWhereNeeded(const std::shared_ptr<PushViewModel>& vm) {
    if (!QuvarelTool::isLogin()) return;
    if (!QuvarelTool::isPushId()) registerAppSide(vm);
    if (!QuvarelTool::isNWPushId()) registerNetworkSide();
}

void PushRegistration::didRegisterClient(const std::string& clientId, const std::shared_ptr<PushViewModel>& vm) {
    pushDefaults()->setObject(platform::PlistValue(clientId), QVKey::client_id);
    if (!QuvarelTool::isLogin()) return;
    bool changed = false;
    for (auto [flag, sentKey] : {std::pair{QVKey::push_status, kAppClientIdKey},
                                 std::pair{QVKey::nwpush_status, kNetworkClientIdKey}}) {
        if (pushDefaults()->boolForKey(flag) && BaseNetManager::storedText(sentKey) != clientId) {
            pushDefaults()->setBool(false, flag);
            changed = true;
        }
    }
    if (!changed) return;
    pushDefaults()->synchronize();
    registerWhereNeeded(vm);
}
