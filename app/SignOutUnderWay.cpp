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
// so that a host that never answers does not keep the secrets on the device for ever. A send is
// counted as the request leaves, never as it is lined up: a launch that ends while the removal
// waits for its turn has not used one. Each sign-out's removal is kept beside those earlier ones
// still owe, since each removes a registration of its own session, a few per host at most. A
// launch that sends one while a newer session is signed in registers that session again after it.
//
// Every removal, as it leaves, turns its side's push flag off (PushRegistration::removalLeaves):
// a sign-out that fails then leaves each side as its flag says, and registers again the sides
// whose removal left. A removal its host did not answer (a time-out, a dropped connection) may
// still reach the host after that registration: the side's flag stays off, in the file from the
// moment the removal left, so that the next launch, after a kill too, registers it again.
#include "app/SignOutUnderWay.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/KeyChainStore.h"
#include "app/LogOutNetManager.h"
#include "app/PushNetManager.h"
#include "app/PushRegistration.h"
#include "app/PushViewModel.h"
#include "app/QVNWDeviceNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSUserDefaults.h"

namespace SG = SessionGeneration;

namespace {
using platform::PlistArray;
using platform::PlistDictionary;

// Times one owed removal leaves, at most.
constexpr int64_t kOwedRemovalSends = 3;
// Owed removals kept per host, at most: a host that never answers keeps no more of the ended
// sessions' secrets on the device than this; the oldest goes first.
constexpr size_t kOwedRemovalsKept = 4;

std::shared_ptr<NSUserDefaults> markStore() { return NSUserDefaults::standardUserDefaults(); }

const char* hostName(SG::DeviceHost host) { return host == SG::DeviceHost::Report ? "report" : "network"; }

// One removal a host is owed: the secrets of the session it removes, and how often it has left.
struct Owed {
    SG::Session session;
    int64_t sends = 0;
    bool carries(const SG::Session& s) const { return session.token == s.token && session.authKey == s.authKey; }
};
using OwedByHost = std::map<SG::DeviceHost, std::vector<Owed>>;

constexpr SG::DeviceHost kHosts[] = {SG::DeviceHost::Report, SG::DeviceHost::Network};

Owed owedFrom(const platform::PlistValue& fields) {
    return {SG::Session{SG::current(), fields["token"].toString(), fields["authKey"].toString()},
            fields["sends"].toInteger()};
}

// What is owed, by host name: a list, oldest first, of {"token", "authKey", "sends"}; an earlier
// build kept one such dictionary per host. Never logged.
OwedByHost owedRemovals() {
    OwedByHost owed;
    const auto stored = KeyChainStore::load(QVKeychain::owedRemovalsItem);
    if (!stored || !stored->isDictionary()) return owed;
    for (auto host : kHosts) {
        const auto& entry = (*stored)[hostName(host)];
        if (entry.isDictionary()) owed[host].push_back(owedFrom(entry));
        const auto* list = entry.arrayValue();
        for (const auto& item : list ? *list : PlistArray{}) {
            if (item.isDictionary()) owed[host].push_back(owedFrom(item));
        }
    }
    return owed;
}

void keepOwedRemovals(const OwedByHost& owed) {
    PlistDictionary stored;
    for (const auto& [host, list] : owed) {
        PlistArray items;
        for (const auto& o : list) {
            items.emplace_back(PlistDictionary{
                {"token", o.session.token}, {"authKey", o.session.authKey}, {"sends", o.sends}});
        }
        if (!items.empty()) stored[hostName(host)] = std::move(items);
    }
    if (stored.empty()) {
        KeyChainStore::deleteKeyData(QVKeychain::owedRemovalsItem);
        return;
    }
    if (!KeyChainStore::save(QVKeychain::owedRemovalsItem, stored))
        platform::logError("the device removals a sign-out owes could not be kept past a kill");
}

std::vector<Owed>::iterator entryFor(std::vector<Owed>& list, const SG::Session& session) {
    return std::find_if(list.begin(), list.end(), [&](const Owed& o) { return o.carries(session); });
}

// Beside what earlier sign-outs still owe `host`: each removes a registration of its own session.
void owe(SG::DeviceHost host, const SG::Session& session) {
    auto owed = owedRemovals();
    auto& list = owed[host];
    if (const auto entry = entryFor(list, session); entry != list.end()) list.erase(entry);
    list.push_back({session, 0});
    if (list.size() > kOwedRemovalsKept) list.erase(list.begin(), list.end() - kOwedRemovalsKept);
    keepOwedRemovals(owed);
}

// `host` answered the removal that carried `sent`: owed no more.
void paid(SG::DeviceHost host, const SG::Session& sent) {
    auto owed = owedRemovals();
    auto& list = owed[host];
    const auto entry = entryFor(list, sent);
    if (entry == list.end()) return;
    list.erase(entry);
    keepOwedRemovals(owed);
}

// In the file before the request leaves: a launch that ends before its turn uses none of its sends.
// Its reply goes to what this returns.
PushRegistration::RemovalReply leaves(SG::DeviceHost host, const SG::Session& sent) {
    auto owed = owedRemovals();
    auto& list = owed[host];
    if (const auto entry = entryFor(list, sent); entry != list.end()) {
        ++entry->sends;
        keepOwedRemovals(owed);
    }
    return [host, sent, answered = PushRegistration::removalLeaves(host)](const std::optional<NSError>& error) {
        answered(error);
        if (!error) paid(host, sent);
    };
}

SG::Removal owedSender(SG::DeviceHost host) {
    return [host](SG::Pending turn, const SG::Session& s) {
        auto replied = leaves(host, s);
        auto reply = [replied](auto&&, const std::optional<NSError>& e) { replied(e); };
        if (host == SG::DeviceHost::Report) {
            PushNetManager::getDeleteDeviceCompletionHandle(std::move(turn), s, reply);
        } else {
            QVNWDeviceNetManager::getDeleteDeviceCompletionHandle(std::move(turn), s, reply);
        }
    };
}

SG::OwedRemoval owedTo(SG::DeviceHost host) {
    return {[host](const SG::Session& s) { owe(host, s); }, owedSender(host)};
}

// Each removal the keychain keeps goes at its turn, oldest first; one that has left often enough
// already is given up. Where a newer session is signed in, its registration on that host goes
// again after the removals.
void sendWhatIsOwed() {
    auto owed = owedRemovals();
    for (auto& [host, list] : owed) {
        std::erase_if(list, [](const Owed& o) { return o.sends >= kOwedRemovalSends; });
        if (!list.empty() && QuvarelTool::isLogin())
            markStore()->setBool(false, host == SG::DeviceHost::Report ? QVKey::push_status : QVKey::nwpush_status);
    }
    markStore()->synchronize();
    keepOwedRemovals(owed);
    for (const auto& [host, list] : owed) {
        for (const auto& o : list) {
            SG::removalInTurn(host, [send = owedSender(host), session = o.session](SG::Pending turn) {
                send(std::move(turn), session);
            });
        }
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
    // A side whose removal has left says so in its flag, and registers again after that removal.
    PushRegistration::registerWhereNeeded(std::make_shared<PushViewModel>());
}

void SignOutUnderWay::finishIfInterrupted() {
    PushRegistration::beginRun();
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
            auto answered = PushRegistration::removalLeaves(SG::DeviceHost::Report);
            vm->getDataFromNetCompleteHandle(std::move(turn), s, [answered, done](const std::optional<NSError>& e) {
                answered(e);
                if (done) done(e);
            });
        },
        owedTo(SG::DeviceHost::Report));
}

void SignOutUnderWay::removeFromNetworkHost(const SG::Session& session) {
    auto send = [](SG::Pending turn, const SG::Session& s) {
        auto answered = PushRegistration::removalLeaves(SG::DeviceHost::Network);
        QVNWDeviceNetManager::getDeleteDeviceCompletionHandle(
            std::move(turn), s, [answered](auto&&, const std::optional<NSError>& e) { answered(e); });
    };
    SG::removalNow(SG::DeviceHost::Network, session, send, owedTo(SG::DeviceHost::Network));
}
