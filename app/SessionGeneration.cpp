// The generation counter, the secrets kept for a sign-out that outlives its session, and
// two counts of requests on their way (device removals, token refreshes) with what waits
// for them. Everything but the counter is the main thread's: a request dropped elsewhere
// hands its end to the main queue.
#include "app/SessionGeneration.h"

#include <atomic>
#include <map>
#include <vector>

#include "app/BaseNetManager.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSThread.h"

namespace SessionGeneration {

// Requests of one kind on their way, and what waits until none is.
struct PendingKind {
    int onTheirWay = 0;
    std::vector<std::shared_ptr<std::function<void()>>> waiting;
};

namespace {
// Sign-outs and replies run on the main thread; atomic so that a reader
// elsewhere never sees a torn value.
std::atomic<Tag> gGeneration{0};
// Holds taken, by the generation they were taken in.
std::map<Tag, int> gHolds;
// The ended sessions a hold keeps, as they were stored at their end. Kept in memory only,
// and never logged.
std::map<Tag, Session> gKept;
// Removals sent for the current session since it began.
uint64_t gOwnRemovals = 0;
PendingKind gRemovals, gTokenRefreshes;

// A removal or a refresh ends, with its reply or a failure, within a request's time-out:
// waiting longer for one gains nothing.
constexpr double kWaitBoundSeconds = BaseNetManager::kPostTimeout;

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
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kWaitBoundSeconds * 1e9)),
                   dispatch_get_main_queue(), [waiter] { runOnce(waiter); });
}
}  // namespace

class OnItsWay {
public:
    explicit OnItsWay(PendingKind& kind) : kind_(kind) { ++kind_.onTheirWay; }
    // Dropped unanswered, perhaps on another thread: what waits runs on the main queue, and
    // never inside the code that dropped it.
    ~OnItsWay() {
        if (!finished_.exchange(true)) dispatch_async(dispatch_get_main_queue(), [kind = &kind_] { oneEnded(*kind); });
    }
    void finish() {
        if (!finished_.exchange(true)) oneEnded(kind_);
    }

private:
    PendingKind& kind_;
    std::atomic<bool> finished_{false};
};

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
    gOwnRemovals = 0;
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

Pending removalOnItsWay(const Session& session) {
    if (session.tag == current()) ++gOwnRemovals;
    return std::make_shared<OnItsWay>(gRemovals);
}

void afterRemovals(std::function<void()> registration) {
    whenNoneOnTheirWay(gRemovals, [tag = current(), own = gOwnRemovals, registration = std::move(registration)] {
        // The session asked for has ended, or the service has ended it and its removals went.
        if (tag == current() && own == gOwnRemovals) registration();
    });
}

Pending tokenRefreshOnItsWay() { return std::make_shared<OnItsWay>(gTokenRefreshes); }

void afterTokenRefreshes(std::function<void()> then) { whenNoneOnTheirWay(gTokenRefreshes, std::move(then)); }

}  // namespace SessionGeneration
