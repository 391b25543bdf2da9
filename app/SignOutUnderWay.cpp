// Why the sign-out clears what it clears when it does. The service may end the session from the
// moment the sign-out request leaves, and the device must then never come back signed in with
// its token: so the mark is in the file before the request goes, and a launch that finds it is
// not signed in. The session itself stays in the file until the report host has removed the
// device (or the service said it holds no session): each failure before that keeps it for the
// user to try again, and until then a launch needs its secrets to send what is owed. A launch
// that finds the mark sends the sign-out and both removals with them before it clears the
// session: a kill between the two finds the mark again and sends them again, which the service
// answers as it did; one after finds nothing to send and nothing signed in.
//
// A registration of the ending session may still be on its way when the sign-out ends it; the
// removal owed after it (SessionGeneration) waits up to a request's time-out, which a kill may
// cut short. So, once the session has ended, the keychain keeps that removal with the secrets it
// carries (the user-defaults file keeps none of them after the sign-out), and a launch sends it
// after whatever registration the killed run left on its way has had its time-out. It leaves the
// keychain once its host has answered it; a launch sends it again otherwise, a few times at most,
// so that a host that never answers does not keep the secrets on the device for ever. A launch
// that sends one while a newer session is signed in registers that session again after it.
#include "app/SignOutUnderWay.h"

#include <utility>
#include <vector>

#include "app/KeyChainStore.h"
#include "app/LogOutNetManager.h"
#include "app/PushNetManager.h"
#include "app/PushViewModel.h"
#include "app/QVNWDeviceNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSUserDefaults.h"

namespace SG = SessionGeneration;

namespace {
using platform::PlistDictionary;

// Launches that send one owed removal, at most.
constexpr int64_t kOwedRemovalSends = 3;

std::shared_ptr<NSUserDefaults> markStore() { return NSUserDefaults::standardUserDefaults(); }

const char* hostName(SG::DeviceHost host) { return host == SG::DeviceHost::Report ? "report" : "network"; }

// What is owed, by host name: {"token", "authKey", "sends"} each. Never logged.
PlistDictionary owedRemovals() {
    const auto stored = KeyChainStore::load(QVKeychain::owedRemovalsItem);
    const auto* owed = stored ? stored->dictionaryValue() : nullptr;
    return owed ? *owed : PlistDictionary{};
}

void keepOwedRemovals(const PlistDictionary& owed) {
    if (owed.empty()) {
        KeyChainStore::deleteKeyData(QVKeychain::owedRemovalsItem);
        return;
    }
    if (!KeyChainStore::save(QVKeychain::owedRemovalsItem, owed))
        platform::logError("the device removals a sign-out owes could not be kept past a kill");
}

void owe(SG::DeviceHost host, const SG::Session& session) {
    auto owed = owedRemovals();
    owed[hostName(host)] = PlistDictionary{{"token", session.token}, {"authKey", session.authKey}, {"sends", 0}};
    keepOwedRemovals(owed);
}

// `host` answered the removal that carried `sent`: owed no more, unless a later sign-out owes
// it another since.
void paid(SG::DeviceHost host, const SG::Session& sent) {
    auto owed = owedRemovals();
    const auto entry = owed.find(hostName(host));
    if (entry == owed.end() || entry->second["token"].toString() != sent.token ||
        entry->second["authKey"].toString() != sent.authKey) {
        return;
    }
    owed.erase(entry);
    keepOwedRemovals(owed);
}

void sendOwedToReportHost(SG::Pending turn, const SG::Session& s) {
    PushNetManager::getDeleteDeviceCompletionHandle(std::move(turn), s, [s](auto&&, const std::optional<NSError>& e) {
        if (!e) paid(SG::DeviceHost::Report, s);
    });
}

void sendOwedToNetworkHost(SG::Pending turn, const SG::Session& s) {
    QVNWDeviceNetManager::getDeleteDeviceCompletionHandle(std::move(turn), s,
                                                          [s](auto&&, const std::optional<NSError>& e) {
                                                              if (!e) paid(SG::DeviceHost::Network, s);
                                                          });
}

SG::Removal owedSender(SG::DeviceHost host) {
    return host == SG::DeviceHost::Report ? sendOwedToReportHost : sendOwedToNetworkHost;
}

SG::OwedRemoval owedTo(SG::DeviceHost host) {
    return {[host](const SG::Session& s) { owe(host, s); }, owedSender(host)};
}

// Each removal the keychain keeps goes at its turn; one sent at enough launches already is given up.
// Where a newer session is signed in, its registration on that host goes again after the removal.
void sendWhatIsOwed() {
    auto owed = owedRemovals();
    std::vector<std::pair<SG::DeviceHost, SG::Session>> due;
    for (auto host : {SG::DeviceHost::Report, SG::DeviceHost::Network}) {
        const auto entry = owed.find(hostName(host));
        if (entry == owed.end()) continue;
        auto* fields = entry->second.dictionaryValue();
        const int64_t sends = entry->second["sends"].toInteger();
        if (!fields || sends >= kOwedRemovalSends) {
            owed.erase(entry);
            continue;
        }
        due.emplace_back(host, SG::Session{SG::current(), entry->second["token"].toString(),
                                           entry->second["authKey"].toString()});
        (*fields)["sends"] = sends + 1;
        if (QuvarelTool::isLogin())
            markStore()->setBool(false, host == SG::DeviceHost::Report ? QVKey::push_status : QVKey::nwpush_status);
    }
    markStore()->synchronize();
    // Counted before any goes: a launch that dies sending one counts too.
    keepOwedRemovals(owed);
    for (const auto& owedOne : due) {
        auto send = owedSender(owedOne.first);
        SG::removalInTurn(owedOne.first, [send, session = owedOne.second](SG::Pending turn) {
            send(std::move(turn), session);
        });
    }
}
}  // namespace

void SignOutUnderWay::begin() {
    markStore()->setBool(true, QVKey::signOutUnderWay);
    markStore()->synchronize();
}

void SignOutUnderWay::abandon() {
    SG::signOutFailed();
    markStore()->removeObjectForKey(QVKey::signOutUnderWay);
    markStore()->synchronize();
}

void SignOutUnderWay::finishIfInterrupted() {
    SG::awaitRegistrationsOfAnEarlierRun();
    sendWhatIsOwed();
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
        owedTo(SG::DeviceHost::Report));
}

void SignOutUnderWay::removeFromNetworkHost(const SG::Session& session) {
    auto send = [](SG::Pending turn, const SG::Session& s) {
        QVNWDeviceNetManager::getDeleteDeviceCompletionHandle(std::move(turn), s, [](auto&&, auto&&) {});
    };
    SG::removalNow(SG::DeviceHost::Network, session, send, owedTo(SG::DeviceHost::Network));
}
