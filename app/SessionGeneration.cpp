// The generation counter, the secrets kept for a sign-out that outlives its session, the
// count of token refreshes on their way with what waits for them, one line of device
// requests per host, and the removals sign-outs will owe once their sessions end. Everything
// but the counter is the main thread's: a request dropped elsewhere hands its end to the main
// queue. A registration's sending time goes to the store before it is sent and leaves once
// its turn ends, so that a launch after a kill knows what may still be on its way.
#include "app/SessionGeneration.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "app/BaseNetManager.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"

namespace SessionGeneration {

namespace {
// Requests of one kind on their way, and what waits until none is.
struct PendingKind {
    int onTheirWay = 0;
    std::vector<std::shared_ptr<std::function<void()>>> waiting;
};

// One host's device requests: those on their way, and those decided after them, in order.
struct DeviceLine {
    DeviceHost host = DeviceHost::Report;
    struct Request {
        std::function<bool()> stillGoes;
        std::function<void(Pending)> send;
        std::optional<Tag> registrationOf;  // the session a registration is for; none for a removal
    };
    int onTheirWay = 0;
    // The session of the registration on its way, if one is: only one goes at a time.
    std::optional<Tag> registrationOnItsWay;
    std::deque<Request> waiting;
};

// Sign-outs and replies run on the main thread; atomic so that a reader
// elsewhere never sees a torn value.
std::atomic<Tag> gGeneration{0};
// Holds taken, by the generation they were taken in.
std::map<Tag, int> gHolds;
// The ended sessions a hold keeps, as they were stored at their end. Kept in memory only,
// and never logged.
std::map<Tag, Session> gKept;
// The session whose sign-out has sent its removals: none of its registrations goes since.
std::optional<Tag> gRemoved;
// What sign-outs will owe, once the session they remove has ended, by that session.
struct OwedOnceEnded {
    DeviceHost host;
    OwedRemoval removal;
};
std::map<Tag, std::vector<OwedOnceEnded>> gOwedOnceEnded;
PendingKind gTokenRefreshes;
std::array<DeviceLine, 2> gDeviceLines = [] {  // by host
    std::array<DeviceLine, 2> lines;
    lines[0].host = DeviceHost::Report;
    lines[1].host = DeviceHost::Network;
    return lines;
}();

// A device request or a refresh ends, with its reply or a failure, within a request's time-out:
// waiting longer for one gains nothing.
constexpr double kWaitBoundSeconds = BaseNetManager::kPostTimeout;

constexpr int64_t kWaitBoundMs = static_cast<int64_t>(kWaitBoundSeconds * 1000);

dispatch_time_t whenTheBoundHasPassed() {
    return dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kWaitBoundSeconds * 1e9));
}

std::shared_ptr<NSUserDefaults> lineStore() { return NSUserDefaults::standardUserDefaults(); }

const char* registrationSentAtKey(DeviceHost host) {
    return host == DeviceHost::Report ? QVKey::reportRegistrationSentAt : QVKey::networkRegistrationSentAt;
}

// In the file before the registration leaves: a kill from then on leaves a launch that knows.
void rememberRegistrationSent(DeviceHost host) {
    lineStore()->setInteger(platform::Clock::current().nowMs(), registrationSentAtKey(host));
    lineStore()->synchronize();
}

void forgetRegistrationSent(DeviceHost host) {
    lineStore()->removeObjectForKey(registrationSentAtKey(host));
    lineStore()->synchronize();
}

// How long a registration an earlier run sent to `host` may still be on its way: none when it
// ended there or its time-out has passed.
std::optional<int64_t> timeLeftOfAnEarlierRegistration(DeviceHost host) {
    if (lineStore()->objectForKey(registrationSentAtKey(host)).isNull()) return std::nullopt;
    const int64_t sentAt = lineStore()->integerForKey(registrationSentAtKey(host));
    const int64_t left = std::clamp<int64_t>(sentAt + kWaitBoundMs - platform::Clock::current().nowMs(), 0,
                                             kWaitBoundMs);
    if (left > 0) return left;
    return std::nullopt;
}

void onMainThread(std::function<void()> body) {
    if (NSThread::isMainThread()) return body();
    dispatch_async(dispatch_get_main_queue(), std::move(body));
}

void runOnce(const std::shared_ptr<std::function<void()>>& waiter) {
    if (auto body = std::exchange(*waiter, nullptr)) body();
}

void oneEnded(PendingKind& kind) {
    if (--kind.onTheirWay > 0) return;
    for (const auto& waiter : std::exchange(kind.waiting, {})) runOnce(waiter);
}

void whenNoneOnTheirWay(PendingKind& kind, std::function<void()> then) {
    if (kind.onTheirWay == 0) return then();
    auto waiter = std::make_shared<std::function<void()>>(std::move(then));
    kind.waiting.push_back(waiter);
    dispatch_after(whenTheBoundHasPassed(), dispatch_get_main_queue(), [waiter] { runOnce(waiter); });
}
}  // namespace

class OnItsWay {
public:
    explicit OnItsWay(std::function<void()> ended) : ended_(std::move(ended)) {}
    // Dropped unanswered, perhaps on another thread: what follows runs on the main queue, and
    // never inside the code that dropped it.
    ~OnItsWay() {
        if (!finished_.exchange(true)) dispatch_async(dispatch_get_main_queue(), std::move(ended_));
    }
    void finish() {
        if (!finished_.exchange(true)) ended_();
    }

private:
    std::function<void()> ended_;
    std::atomic<bool> finished_{false};
};

namespace {
void nextTurn(DeviceLine& line);

// The turn of a request on its way on `line` (a registration of `registrationOf`, or a
// removal); its end, at the latest at `bound`, hands the line on.
Pending takeTurn(DeviceLine& line, std::optional<Tag> registrationOf, dispatch_time_t bound) {
    ++line.onTheirWay;
    if (registrationOf) line.registrationOnItsWay = registrationOf;
    auto turn = std::make_shared<OnItsWay>([&line, registrationOf] {
        --line.onTheirWay;
        if (registrationOf) {
            line.registrationOnItsWay.reset();
            forgetRegistrationSent(line.host);
        }
        nextTurn(line);
    });
    dispatch_after(bound, dispatch_get_main_queue(),
                   [unanswered = std::weak_ptr<OnItsWay>(turn)] { finishOnItsWay(unanswered.lock()); });
    return turn;
}

// Sends `request` now; its end hands the line on.
void sendNow(DeviceLine& line, DeviceLine::Request request) {
    if (request.registrationOf) rememberRegistrationSent(line.host);
    request.send(takeTurn(line, request.registrationOf, whenTheBoundHasPassed()));
}

// Sends the requests of `line` whose turn has come, until one is on its way. A request whose
// turn ends at once (answered inside `send`) hands on from within.
void nextTurn(DeviceLine& line) {
    while (line.onTheirWay == 0 && !line.waiting.empty()) {
        auto request = std::move(line.waiting.front());
        line.waiting.pop_front();
        if (request.stillGoes()) sendNow(line, std::move(request));
    }
}

DeviceLine& lineOf(DeviceHost host) { return gDeviceLines.at(static_cast<size_t>(host)); }

void lineUp(DeviceHost host, DeviceLine::Request request) {
    auto& line = lineOf(host);
    line.waiting.push_back(std::move(request));
    nextTurn(line);
}
}  // namespace

// One hold on the secrets of the generation it was taken in.
class SecretHold {
public:
    explicit SecretHold(Tag tag) : tag_(tag) { ++gHolds[tag_]; }
    SecretHold(const SecretHold&) = delete;
    SecretHold& operator=(const SecretHold&) = delete;
    ~SecretHold() {
        onMainThread([tag = tag_] {
            if (--gHolds[tag] > 0) return;
            gHolds.erase(tag);
            gKept.erase(tag);
        });
    }

private:
    const Tag tag_;
};

Tag current() { return gGeneration.load(); }

namespace {
// `again` is owed from now: kept by its `owe`, sent at its turn after what `host` has on its way.
void oweNow(DeviceHost host, const Session& session, OwedRemoval again) {
    again.owe(session);
    removalInTurn(host, [send = std::move(again.send), session](Pending turn) { send(std::move(turn), session); });
}
}  // namespace

void advance() {
    const Tag ended = current();
    auto owed = gOwedOnceEnded.extract(ended);
    const Session last = gHolds.count(ended) != 0 || !owed.empty() ? currentSession() : Session{};
    if (gHolds.count(ended) != 0) gKept[ended] = last;
    ++gGeneration;
    if (owed.empty()) return;
    for (auto& o : owed.mapped()) oweNow(o.host, last, std::move(o.removal));
}

bool stillCurrent(Tag tag) {
    if (tag == current()) return true;
    platform::logDebug("a reply to a request sent before the last sign-out is dropped");
    return false;
}

Session currentSession() {
    return {current(), BaseNetManager::storedText(QVKey::token), BaseNetManager::storedText(QVKey::authKey)};
}

Hold holdSecretsPastEnd() { return std::make_shared<SecretHold>(current()); }

std::optional<Session> latestOf(Tag tag) {
    if (tag == current()) return currentSession();
    auto kept = gKept.find(tag);
    if (kept == gKept.end()) return std::nullopt;
    return kept->second;
}

void signInCompleted() { gKept.clear(); }

void finishOnItsWay(const Pending& pending) {
    if (pending) pending->finish();
}

void registrationInTurn(DeviceHost host, std::function<void(Pending turn)> send) {
    const Tag tag = current();
    lineUp(host, {[tag] { return tag == current() && gRemoved != tag; }, std::move(send), tag});
}

void removalInTurn(DeviceHost host, std::function<void(Pending turn)> send) {
    lineUp(host, {[] { return true; }, std::move(send), std::nullopt});
}

void removalNow(DeviceHost host, const Session& session, Removal send, OwedRemoval again) {
    auto& line = lineOf(host);
    const bool lasts = session.tag == current();
    if (lasts) gRemoved = session.tag;
    const bool registrationAhead = line.registrationOnItsWay == session.tag;
    sendNow(line, {[] { return true; }, [send, session](Pending turn) { send(std::move(turn), session); },
                   std::nullopt});
    if (!registrationAhead) return;
    // Whether it reaches the host before or after this removal, the one that follows it does
    // after; but only once the session has ended, as a sign-out that fails leaves it registered.
    if (lasts) return gOwedOnceEnded[session.tag].push_back({host, std::move(again)});
    oweNow(host, latestOf(session.tag).value_or(session), std::move(again));
}

void signOutFailed() {
    gOwedOnceEnded.erase(current());
    if (gRemoved == current()) gRemoved.reset();
}

void awaitRegistrationsOfAnEarlierRun() {
    for (auto& line : gDeviceLines) {
        if (line.registrationOnItsWay) continue;  // this run's own
        const auto left = timeLeftOfAnEarlierRegistration(line.host);
        if (!left) {
            forgetRegistrationSent(line.host);
            continue;
        }
        // Nothing answers it here: its turn ends when its time-out has passed.
        const auto bound = dispatch_time(DISPATCH_TIME_NOW, *left * 1'000'000);
        auto turn = takeTurn(line, current(), bound);
        dispatch_after(bound, dispatch_get_main_queue(), [turn] { finishOnItsWay(turn); });
    }
}

Pending tokenRefreshOnItsWay() {
    ++gTokenRefreshes.onTheirWay;
    return std::make_shared<OnItsWay>([] { oneEnded(gTokenRefreshes); });
}

void afterTokenRefreshes(std::function<void()> then) { whenNoneOnTheirWay(gTokenRefreshes, std::move(then)); }

}  // namespace SessionGeneration
