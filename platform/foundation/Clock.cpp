/*
 * Time is read through one process-wide atomic pointer, while a mutex-guarded registry owns the
 * clocks put there and holds the listeners to call when time moves. Installing a clock first
 * stores its owner in the registry, then publishes the pointer, then notifies; moving a manual
 * clock changes its state under that clock's own mutex and notifies after letting go. Listeners
 * therefore run with neither lock held and may read the clock or change the listener list.
 */
#include "platform/foundation/Clock.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/ForkLocks.h"

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;  // guards keepAlive and listeners
    std::vector<std::shared_ptr<Clock>> keepAlive;  // every clock installed
    std::map<uint64_t, Clock::Listener> listeners;
    // Also guarded by mutex. Starts at 1, so 0 is never a listener's token.
    uint64_t nextToken = 1;
};

Registry& registry() {
    static Registry* r = [] {
        auto* made = new Registry;  // never destroyed: clocks are read during exit
        // Every waitable made or let go (a run loop, a semaphore) takes it.
        holdAcrossFork(ForkLockRank::ClockListeners, made->mutex);
        return made;
    }();
    return *r;
}

// Null until the first install; current() then falls back to the system clock.
std::atomic<Clock*>& currentClock() {
    static std::atomic<Clock*> clock{nullptr};
    return clock;
}

// Never destroyed: clocks are read during exit. Made without a lock: a first use that waited
// for the registry's lock through a fork would leave the child this static's guard taken.
const std::shared_ptr<Clock>& systemClockRef() {
    static const auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *clock;
}

Clock* systemClock() { return systemClockRef().get(); }

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

// The acquire pairs with the release in install(), so a reader on another thread sees the new
// clock fully built.
Clock& Clock::current() {
    Clock* c = currentClock().load(std::memory_order_acquire);
    return c ? *c : *systemClock();
}

// A null clock puts the system clock back.
std::shared_ptr<Clock> Clock::install(std::shared_ptr<Clock> clock) {
    Registry& r = registry();
    std::shared_ptr<Clock> previous;
    Clock* old = &current();  // outside the lock: the first call creates the system clock
    {
        std::lock_guard lock(r.mutex);
        // The current clock is known only by raw pointer; its owner is found here, or just below
        // for a system clock that was never installed.
        for (auto& kept : r.keepAlive)
            if (kept.get() == old) previous = kept;
        if (old == systemClock()) previous = systemClockRef();
        if (clock) r.keepAlive.push_back(clock);
    }
    currentClock().store(clock ? clock.get() : systemClock(), std::memory_order_release);
    notifyAdvanced();
    return previous;
}

uint64_t Clock::addAdvanceListener(Listener listener) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    uint64_t token = r.nextToken++;
    r.listeners.emplace(token, std::move(listener));
    return token;
}

// A notifyAdvanced() that has already copied the listener may still call it after this returns, so
// a listener must not rely on its owner being alive.
void Clock::removeAdvanceListener(uint64_t token) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.listeners.erase(token);
}

// Calls copies made under the lock: a listener that drops the last reference to a ClockWaitable
// ends up in removeAdvanceListener(), which would deadlock if the mutex were still held.
void Clock::notifyAdvanced() {
    std::vector<Listener> copy;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto& [token, listener] : r.listeners) copy.push_back(listener);
    }
    for (auto& listener : copy) listener();
}

int64_t SystemClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::monotonicNs() const {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Looked up once per process; a later change of TZ is not seen.
std::string SystemClock::timeZoneName() const {
    static const std::string name = systemTimeZoneName();
    return name;
}

std::string SystemClock::systemTimeZoneName() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string s = tz[0] == ':' ? tz + 1 : tz;
        // Keeps what follows the 9 characters of "zoneinfo/": ":/usr/share/zoneinfo/Europe/Paris"
        // gives "Europe/Paris". A value without it is returned as it stands.
        if (auto pos = s.find("zoneinfo/"); pos != std::string::npos) s = s.substr(pos + 9);
        return s;
    }
    std::ifstream in("/etc/timezone");
    std::string line;
    if (in && std::getline(in, line) && !trim(line).empty()) return trim(line);
    char buf[PATH_MAX];
    ssize_t n = readlink("/etc/localtime", buf, sizeof buf - 1);
    if (n > 0) {
        // readlink() adds no terminator, so the length comes from n.
        std::string target(buf, static_cast<size_t>(n));
        if (auto pos = target.find("zoneinfo/"); pos != std::string::npos) return target.substr(pos + 9);
    }
    return "UTC";
}

struct ManualClock::State {
    mutable std::mutex mutex;  // guards every field
    int64_t wallMs;
    int64_t monoNs = 1'000'000'000;
    std::string timeZone;
};

ManualClock::ManualClock(int64_t startMs, std::string timeZone) : state_(std::make_shared<State>()) {
    state_->wallMs = startMs;
    state_->timeZone = std::move(timeZone);
}

int64_t ManualClock::nowMs() const {
    std::lock_guard lock(state_->mutex);
    return state_->wallMs;
}

int64_t ManualClock::monotonicNs() const {
    std::lock_guard lock(state_->mutex);
    return state_->monoNs;
}

std::string ManualClock::timeZoneName() const {
    std::lock_guard lock(state_->mutex);
    return state_->timeZone;
}

// A negative step counts as 0 but still notifies. 1500 ms adds 1,500,000,000 to monoNs.
void ManualClock::advanceMs(int64_t ms) {
    if (ms < 0) ms = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->wallMs += ms;
        state_->monoNs += ms * 1'000'000;
    }
    notifyAdvanced();
}

void ManualClock::setNowMs(int64_t ms) {
    {
        std::lock_guard lock(state_->mutex);
        state_->wallMs = ms;
    }
    notifyAdvanced();
}

void ManualClock::setTimeZoneName(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->timeZone = std::move(name);
}

ScopedManualClock::ScopedManualClock(int64_t startMs, std::string timeZone)
    : clock_(std::make_shared<ManualClock>(startMs, std::move(timeZone))) {
    previous_ = Clock::install(clock_);
}

// Nested scopes must end in reverse order, or an outer scope's clock comes back after it ended.
ScopedManualClock::~ScopedManualClock() { Clock::install(previous_); }

double realWaitScale() {
    const char* value = std::getenv("QVMO_WAIT_SCALE");
    if (value == nullptr) return 1;
    char* end = nullptr;
    const double scale = std::strtod(value, &end);
    // The whole value must be a number in range: "3" gives 3, while "", "3x", "0.5" and "25" give
    // 1.
    return end != value && *end == '\0' && scale >= 1 && scale <= 20 ? scale : 1;
}

}  // namespace platform
