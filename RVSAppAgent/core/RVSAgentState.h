// The agent's process-wide values: feature mask, application key, launch flags and
// times, and the shared objects that the start makes. Nothing here is saved.
#pragma once

#include <sys/types.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "RVSAppAgent/core/_priv_RVSStack.h"
#include "RVSAppAgent/core/_priv_RVS_DictAndArrary.h"
#include "platform/foundation/PropertyList.h"

namespace rvs {

class _priv_RVSProbe;
class _priv_RVSHTTPTransactionList;
class _priv_RVSVexaCrashReporter;

inline constexpr const char* kRVSAgentVersion = "2.5.0";

// Feature mask bits.
enum RVSOption : uint32_t {
    RVSOption_Net = 0x01,
    RVSOption_UI = 0x02,
    RVSOption_Crash = 0x04,
    RVSOption_hybrid = 0x08,
    RVSOption_Socket = 0x10,  // only together with RVSOption_Net
    RVSOption_TraceHeader = 0x20,  // read from the configuration's features, not the mask
    RVSOption_ANR = 0x40,
    RVSOption_Session = 0x80,
};
inline constexpr uint32_t kRVSInitialFeatureMask = 0xF7;
inline constexpr const char* kRVSDefaultChannel = "AppStore";

// A thread as the samplers address it: the kernel thread id and the pthread handle.
struct RVSThreadPort {
    pid_t tid = 0;
    pthread_t thread{};
};
RVSThreadPort RVSCurrentThreadPort();

// A request that the ignore block may keep the agent away from.
using RVSIgnoreBlock = std::function<bool(const std::shared_ptr<NSObject>& request)>;
using RVSANRStackType = _priv_RVSStack<std::shared_ptr<NSObject>>;
using RVSCustomerData = _priv_RVS_DictAndArrary<std::string, std::string>;

// Every value is one process-wide variable; readers on any thread see either the old
// or the new value of each (words are atomic, texts and objects are swapped whole).
class RVSAgentState {
public:
    static uint32_t featureMask();
    static void setFeatureMask(uint32_t mask);
    static bool hasFeature(RVSOption option) { return (featureMask() & option) != 0; }

    static std::string appKey();
    static void setAppKey(const std::string& key);
    static std::string channelId();
    static void setChannelId(const std::string& channel);
    static std::string launchReportId();
    static void setLaunchReportId(const std::string& id);
    static std::string launchKey();
    static void setLaunchKey(const std::string& key);
    static std::string bundleIdentifier();
    static void setBundleIdentifier(const std::string& identifier);

    static bool started();
    static void setStarted(bool started);
    static bool inBackground();
    static void setInBackground(bool inBackground);
    // The agent off (its shared configuration's sdk_enabled false) or in the background:
    // both in one word, which every traced call reads.
    static bool tracingStopped() { return tracingStops_.load(std::memory_order_acquire) != 0; }
    // Called by the shared configuration with each sdk_enabled it publishes.
    static void setAgentEnabled(bool enabled);
    static bool uiTracing();
    static void setUITracing(bool on);
    // Epoch seconds of this start; 0 before it.
    static double appStartTime();
    static void setAppStartTime(double seconds);

    static std::optional<RVSThreadPort> mainThreadPort();
    static void setMainThreadPort(RVSThreadPort port);

    static std::shared_ptr<_priv_RVSProbe> probe();
    static void setProbe(std::shared_ptr<_priv_RVSProbe> probe);
    static std::shared_ptr<_priv_RVSHTTPTransactionList> transactionList();
    static void setTransactionList(std::shared_ptr<_priv_RVSHTTPTransactionList> list);
    static std::shared_ptr<_priv_RVSVexaCrashReporter> crashReporter();
    static void setCrashReporter(std::shared_ptr<_priv_RVSVexaCrashReporter> reporter);
    static std::shared_ptr<RVSANRStackType> anrStack();
    static void setANRStack(std::shared_ptr<RVSANRStackType> stack);
    static std::shared_ptr<RVSCustomerData> customerData();
    static void setCustomerData(std::shared_ptr<RVSCustomerData> data);
    // The customer data's entries, copied under the store's own lock: every write and
    // every read of the store takes that one lock. Nothing without a store, and nothing
    // when mayWait is false and another thread holds the lock (a crashing thread).
    static std::optional<platform::PlistDictionary> customerDataSnapshot(bool mayWait);
    static RVSIgnoreBlock ignoreBlock();
    static void setIgnoreBlock(RVSIgnoreBlock block);

private:
    static constexpr uint32_t kStoppedOff = 1, kStoppedInBackground = 2;
    static void setStop(uint32_t stop, bool on);
    static inline std::atomic<uint32_t> tracingStops_{0};
};

}  // namespace rvs
