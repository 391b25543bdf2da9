#include "app/PushRegistration.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>

#include "app/PushViewModel.h"
#include "app/QVNWDeviceNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionGeneration.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/QVHTTPSerialization.h"

namespace SG = SessionGeneration;

namespace {

// The removals of the device one run has sent one host: how many have left, and which of them,
// by their order of leaving, the host has not answered. One unanswered may still reach the host
// after any later request.
struct RemovalsSent {
    uint64_t left = 0;
    std::set<uint64_t> unanswered;
};
// This run's, by host; the main thread's. A launch starts new ones, and a reply to a removal of
// an earlier run counts in that run's.
std::array<std::shared_ptr<RemovalsSent>, 2> gRemovals{std::make_shared<RemovalsSent>(),
                                                        std::make_shared<RemovalsSent>()};

const std::shared_ptr<RemovalsSent>& removalsTo(SG::DeviceHost host) { return gRemovals.at(static_cast<size_t>(host)); }

// Taken as a registration leaves: whether its 200, once it comes, is the host's last word.
class LastWord {
public:
    explicit LastWord(SG::DeviceHost host)
        : removals_(removalsTo(host)), leftBefore_(removals_->left), allAnswered_(removals_->unanswered.empty()) {}
    // Every removal that left before the registration had been answered then, and none has left since.
    bool holds() const { return allAnswered_ && removals_->left == leftBefore_; }

private:
    std::shared_ptr<RemovalsSent> removals_;
    uint64_t leftBefore_;
    bool allAnswered_;
};

// The statuses a gateway in front of the host gives when it has no answer of the host's to pass on
// (a bad one, none at all, none in time): the request may still reach the host after them.
constexpr int64_t kGatewayWithoutAnswer[] = {502, 503, 504};

// Only a status shows that the host answered: a reply the serializer accepted, or one it refused
// for its status or type, unless a gateway gave that status in the host's place. A time-out, a
// dropped connection, a request that never left and a body that could not be read show nothing.
bool hostAnswered(const std::optional<NSError>& error) {
    if (!error) return true;
    const auto status = error->userInfo().find(QVResponseStatusCodeKey);
    if (status == error->userInfo().end()) return false;
    return std::find(std::begin(kGatewayWithoutAnswer), std::end(kGatewayWithoutAnswer),
                     status->second.toInteger()) == std::end(kGatewayWithoutAnswer);
}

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
// sends then. One answered after a sign-out, after a removal that left behind it, or after one ahead
// of it that its host had not answered when it left, leaves the flag the removal cleared.
void PushRegistration::registerAppSide(const std::shared_ptr<PushViewModel>& vm) {
    SG::registrationInTurn(SG::DeviceHost::Report, [vm](SG::Pending turn) {
        std::string sent = BaseNetManager::storedText(QVKey::client_id);
        auto stored = [vm, sent, lastWord = LastWord(SG::DeviceHost::Report)](const std::optional<NSError>& error) {
            if (error) {
                setFlag(QVKey::push_status, false);
            } else if (vm->status() == 200 && lastWord.holds()) {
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
        auto stored = [sent, lastWord = LastWord(SG::DeviceHost::Network)](const std::shared_ptr<PushModel>& reply,
                                                                            const std::optional<NSError>& error) {
            if (error) return;
            bool done = reply && reply->status == 200 && lastWord.holds();
            setFlag(QVKey::nwpush_status, done);
            if (done) rememberClientId(kNetworkClientIdKey, sent);
        };
        QVNWDeviceNetManager::getPushCompletionHandle(std::move(turn), SG::withinCurrentSession(std::move(stored)));
    });
}

PushRegistration::RemovalReply PushRegistration::removalLeaves(SG::DeviceHost host) {
    auto removals = removalsTo(host);
    const uint64_t removal = removals->left++;
    removals->unanswered.insert(removal);
    setFlag(host == SG::DeviceHost::Report ? QVKey::push_status : QVKey::nwpush_status, false);
    return [removals, removal](const std::optional<NSError>& error) {
        if (hostAnswered(error)) removals->unanswered.erase(removal);
    };
}

void PushRegistration::beginRun() {
    for (auto& removals : gRemovals) removals = std::make_shared<RemovalsSent>();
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
