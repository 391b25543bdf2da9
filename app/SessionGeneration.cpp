// The generation counter, the secrets kept for a sign-out that outlives its session, the
// count of token refreshes on their way with what waits for them, and one line of device
// requests per host. Everything but the counter is the main thread's: a request dropped
// elsewhere hands its end to the main queue.
#include "app/SessionGeneration.h"

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "app/BaseNetManager.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSThread.h"

namespace SessionGeneration {

namespace {
// Requests of one kind on their way, and what waits until none is.
struct PendingKind {
    int onTheirWay = 0;
    std::vector<std::shared_ptr<std::function<void()>>> waiting;
};

// One host's device requests: those on their way, and those decided after them, in order.
struct DeviceLine {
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
PendingKind gTokenRefreshes;
std::array<DeviceLine, 2> gDeviceLines;  // by DeviceHost

// A device request or a refresh ends, with its reply or a failure, within a request's time-out:
// waiting longer for one gains nothing.
constexpr double kWaitBoundSeconds = BaseNetManager::kPostTimeout;

dispatch_time_t whenTheBoundHasPassed() {
    return dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kWaitBoundSeconds * 1e9));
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

// Sends `request` now; its end hands the line on.
void sendNow(DeviceLine& line, DeviceLine::Request request) {
    ++line.onTheirWay;
    if (request.registrationOf) line.registrationOnItsWay = request.registrationOf;
    auto turn = std::make_shared<OnItsWay>([&line, registration = request.registrationOf] {
        --line.onTheirWay;
        if (registration) line.registrationOnItsWay.reset();
        nextTurn(line);
    });
    dispatch_after(whenTheBoundHasPassed(), dispatch_get_main_queue(),
                   [unanswered = std::weak_ptr<OnItsWay>(turn)] { finishOnItsWay(unanswered.lock()); });
    request.send(std::move(turn));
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

void advance() {
    const Tag ended = current();
    if (gHolds.count(ended) != 0) gKept[ended] = currentSession();
    ++gGeneration;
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

void removalNow(DeviceHost host, const Session& session, Removal send, Removal again) {
    auto& line = lineOf(host);
    if (session.tag == current()) gRemoved = session.tag;
    const bool registrationAhead = line.registrationOnItsWay == session.tag;
    sendNow(line, {[] { return true; }, [send, session](Pending turn) { send(std::move(turn), session); },
                   std::nullopt});
    if (!registrationAhead) return;
    // Whether it reaches the host before or after this removal, the one that follows it does
    // after. Its secrets are held here, in memory only.
    removalInTurn(host, [again = std::move(again), session](Pending turn) {
        again(std::move(turn), latestOf(session.tag).value_or(session));
    });
}

Pending tokenRefreshOnItsWay() {
    ++gTokenRefreshes.onTheirWay;
    return std::make_shared<OnItsWay>([] { oneEnded(gTokenRefreshes); });
}

void afterTokenRefreshes(std::function<void()> then) { whenNoneOnTheirWay(gTokenRefreshes, std::move(then)); }

}  // namespace SessionGeneration
