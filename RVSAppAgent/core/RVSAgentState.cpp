/*
 * Holds the agent's process-wide values in one heap object made on first use, each of which any
 * thread may read or replace on its own. Plain words are atomics; texts, the thread port and the
 * ignore block are copied under their slot's mutex; shared objects are handed out by an atomic
 * load. The reasons for stopping tracing live apart, as bits of tracingStops_, so that one load
 * tests both. Nothing ties two values together: a reader may see one new and another still old.
 */
#include "RVSAppAgent/core/RVSAgentState.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <type_traits>

namespace rvs {
namespace {

// A value that is replaced whole: readers copy it out under the slot's lock. An empty
// slot answers without the lock: the request path asks for hooks and stacks that are
// mostly not set.
template <class T>
class Slot {
public:
    explicit Slot(T initial = T()) : value_(std::move(initial)), held_(holds(value_)) {}
    T get() const {
        // The flag is only a shortcut: value_ itself is read under the mutex, so a set that
        // empties the slot after this test just yields the empty value.
        if (!held_.load(std::memory_order_acquire)) return T();
        std::lock_guard guard(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard guard(mutex_);
        // The swap leaves the old value in the parameter, which outlives the guard: a destructor
        // it runs, such as that of an object captured in the ignore block, may use this slot again
        // without deadlock.
        std::swap(value_, value);  // the old value dies outside no lock it could need
        held_.store(holds(value_), std::memory_order_release);
    }

private:
    static bool holds(const T& value) {
        // A port optional counts as held once engaged, even with tid 0, and a std::function once
        // it has a target. A std::string does not convert to bool, so it is compared with the
        // empty string.
        if constexpr (std::is_constructible_v<bool, const T&>) return static_cast<bool>(value);
        else return value != T();
    }
    mutable std::mutex mutex_;  // guards value_
    T value_;
    std::atomic<bool> held_;  // value_ is not empty
};

// An object slot, read on every intercepted request: a load of the pointer, no lock.
template <class U>
class Slot<std::shared_ptr<U>> {
public:
    Slot() = default;
    std::shared_ptr<U> get() const {
        if (!held_.load(std::memory_order_acquire)) return nullptr;
        return value_.load(std::memory_order_acquire);
    }
    void set(std::shared_ptr<U> value) {
        const bool held = value != nullptr;
        std::shared_ptr<U> old;  // dies outside the lock
        // Without it one writer could store null, another store an object and set the flag, and
        // the first then clear the flag: get would answer null although an object is kept.
        std::lock_guard guard(mutex_);  // keeps held_ in step with value_ between writers
        // The pointer goes in before the flag, so a reader that sees the flag newly true also sees
        // the object.
        old = value_.exchange(std::move(value), std::memory_order_acq_rel);
        held_.store(held, std::memory_order_release);
    }

private:
    std::mutex mutex_;  // serialises writers
    std::atomic<std::shared_ptr<U>> value_;
    std::atomic<bool> held_{false};  // value_ is not null
};

struct State {
    // 0xF7 has every RVSOption bit except 0x08, so RVSOption_hybrid is off until a mask with that
    // bit is stored.
    std::atomic<uint32_t> featureMask{kRVSInitialFeatureMask};
    std::atomic<bool> started{false}, uiTracing{false};
    std::atomic<double> appStartTime{0};
    Slot<std::string> appKey, launchReportId, launchKey, bundleIdentifier;
    Slot<std::string> channelId{kRVSDefaultChannel};
    Slot<std::optional<RVSThreadPort>> mainThreadPort;
    Slot<std::shared_ptr<_priv_RVSProbe>> probe;
    Slot<std::shared_ptr<_priv_RVSHTTPTransactionList>> transactionList;
    Slot<std::shared_ptr<_priv_RVSVexaCrashReporter>> crashReporter;
    Slot<std::shared_ptr<RVSANRStackType>> anrStack;
    Slot<std::shared_ptr<RVSCustomerData>> customerData;
    Slot<RVSIgnoreBlock> ignoreBlock;
};

State& state() {
    static State* s = new State;  // never destroyed: agent threads may read it during exit
    return *s;
}

}  // namespace

// Both halves describe the calling thread, so a thread's port has to be taken on that thread.
RVSThreadPort RVSCurrentThreadPort() { return {static_cast<pid_t>(syscall(SYS_gettid)), pthread_self()}; }

uint32_t RVSAgentState::featureMask() { return state().featureMask.load(); }
void RVSAgentState::setFeatureMask(uint32_t mask) { state().featureMask.store(mask); }
std::string RVSAgentState::appKey() { return state().appKey.get(); }
void RVSAgentState::setAppKey(const std::string& key) { state().appKey.set(key); }
std::string RVSAgentState::channelId() { return state().channelId.get(); }
void RVSAgentState::setChannelId(const std::string& channel) { state().channelId.set(channel); }
std::string RVSAgentState::launchReportId() { return state().launchReportId.get(); }
void RVSAgentState::setLaunchReportId(const std::string& id) { state().launchReportId.set(id); }
std::string RVSAgentState::launchKey() { return state().launchKey.get(); }
void RVSAgentState::setLaunchKey(const std::string& key) { state().launchKey.set(key); }
std::string RVSAgentState::bundleIdentifier() { return state().bundleIdentifier.get(); }
void RVSAgentState::setBundleIdentifier(const std::string& identifier) { state().bundleIdentifier.set(identifier); }
bool RVSAgentState::started() { return state().started.load(); }
void RVSAgentState::setStarted(bool started) { state().started.store(started); }
bool RVSAgentState::inBackground() { return (tracingStops_.load() & kStoppedInBackground) != 0; }
void RVSAgentState::setInBackground(bool inBackground) { setStop(kStoppedInBackground, inBackground); }
void RVSAgentState::setAgentEnabled(bool enabled) { setStop(kStoppedOff, !enabled); }
// Atomic bit operations keep a simultaneous change of the other reason from being lost. Off and in
// the background gives 1 | 2 = 3; returning to the foreground leaves 1, so tracingStopped stays
// true until setAgentEnabled(true).
void RVSAgentState::setStop(uint32_t stop, bool on) {
    if (on) {
        tracingStops_.fetch_or(stop);
    } else {
        tracingStops_.fetch_and(~stop);
    }
}
bool RVSAgentState::uiTracing() { return state().uiTracing.load(); }
void RVSAgentState::setUITracing(bool on) { state().uiTracing.store(on); }
double RVSAgentState::appStartTime() { return state().appStartTime.load(); }
void RVSAgentState::setAppStartTime(double seconds) { state().appStartTime.store(seconds); }
std::optional<RVSThreadPort> RVSAgentState::mainThreadPort() { return state().mainThreadPort.get(); }
void RVSAgentState::setMainThreadPort(RVSThreadPort port) { state().mainThreadPort.set(port); }
std::shared_ptr<_priv_RVSProbe> RVSAgentState::probe() { return state().probe.get(); }
void RVSAgentState::setProbe(std::shared_ptr<_priv_RVSProbe> probe) { state().probe.set(std::move(probe)); }
std::shared_ptr<_priv_RVSHTTPTransactionList> RVSAgentState::transactionList() { return state().transactionList.get(); }
void RVSAgentState::setTransactionList(std::shared_ptr<_priv_RVSHTTPTransactionList> list) {
    state().transactionList.set(std::move(list));
}
std::shared_ptr<_priv_RVSVexaCrashReporter> RVSAgentState::crashReporter() { return state().crashReporter.get(); }
void RVSAgentState::setCrashReporter(std::shared_ptr<_priv_RVSVexaCrashReporter> reporter) {
    state().crashReporter.set(std::move(reporter));
}
std::shared_ptr<RVSANRStackType> RVSAgentState::anrStack() { return state().anrStack.get(); }
void RVSAgentState::setANRStack(std::shared_ptr<RVSANRStackType> stack) { state().anrStack.set(std::move(stack)); }
std::shared_ptr<RVSCustomerData> RVSAgentState::customerData() { return state().customerData.get(); }
void RVSAgentState::setCustomerData(std::shared_ptr<RVSCustomerData> data) { state().customerData.set(std::move(data)); }
std::optional<platform::PlistDictionary> RVSAgentState::customerDataSnapshot(bool mayWait) {
    // This reference keeps the store alive while its lock is held, even if setCustomerData
    // replaces it meanwhile.
    auto data = customerData();
    if (!data) return std::nullopt;
    if (mayWait) data->lock();
    else if (!data->tryLock()) return std::nullopt;
    // Both paths arrive with the lock taken, so the guard adopts it; locking again here would be a
    // second acquisition by the same thread.
    std::lock_guard held(*data, std::adopt_lock);
    platform::PlistDictionary copy;
    for (const auto& [key, value] : data->dict()) copy[key] = value;
    return copy;
}
RVSIgnoreBlock RVSAgentState::ignoreBlock() { return state().ignoreBlock.get(); }
void RVSAgentState::setIgnoreBlock(RVSIgnoreBlock block) { state().ignoreBlock.set(std::move(block)); }

}  // namespace rvs
