// The agent's one configuration: built-in defaults, the block the collector returns at
// the handshake, its two saved copies and the load guard in the documents folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace rvs {

class _priv_RVSFilter;
class _priv_RVSVEXA_URLParamsFilter;

inline constexpr const char* kRVSConfigFile1 = "rvs_lastc1.tmp";
inline constexpr const char* kRVSConfigFile2 = "rvs_lastc2.tmp";
inline constexpr const char* kRVSConfigLoadGuardFile = "rvs_flag_crashInConfig.txt";
inline constexpr const char* kRVSConfigLoadGuardText = "crashed while loading ,last configuration";
// Saved blocks larger than this are set aside unread.
inline constexpr size_t kRVSConfigMaxFileBytes = 1u << 20;

// One URL rule of the collector's "urlRules" or "ignoredErrRules"; the network
// monitoring builds its filters from these.
struct RVSFilterRuleSpec {
    std::string rule;
    std::vector<std::string> codes;  // empty for URL rules
    int32_t matchMode = 0;
    bool operator==(const RVSFilterRuleSpec&) const = default;
};

// Every field at once. Published whole: a reader holds one consistent set.
struct RVSConfigValues {
    int32_t data_sent_interval = 60;
    int32_t maxCountOfActionToSent = 1000;
    int32_t maxAgeOfData = 600;
    bool isLogError = true;
    int32_t maxCountOffError = 100;
    int32_t maxOfErrorBody = 2048;
    int32_t maxOfStack = 10;
    bool needStackTrace = false;
    bool isNeedDNSTime = false;
    std::optional<std::string> dataToken;
    std::optional<std::string> rvsID;
    int32_t intervalOnIdle = 20;
    bool sdk_enabled = true;
    int32_t actionURLMatchMode = 0;
    std::optional<std::vector<RVSFilterRuleSpec>> actionRules;  // ActionFilter
    std::optional<std::vector<RVSFilterRuleSpec>> errorRules;   // ErrorFilter
    std::optional<platform::PlistArray> urlParamRules;          // urlParamsCapturer
    // Built from the three lists above at each load and published with them, so that
    // no reader compiles a rule.
    std::shared_ptr<const _priv_RVSFilter> ActionFilter, ErrorFilter;
    std::shared_ptr<const _priv_RVSVEXA_URLParamsFilter> urlParamsCapturer;
    int32_t uiTraceThreshold = 300;
    int32_t uiTraceSize = 0;
    int32_t uiTraceRetries = 0;
    int32_t uiTraces = 0;
    int32_t disableTime = 0;
    int64_t sleepBefore = 0;
    uint32_t features = 65535;
    int32_t CRASH_TRAIL_NODES_MAX_COUNT = 20;
    int32_t betaOn = 1;
    int32_t stutterValue = 4000;
    int32_t afterLoadingThreshold = 300;
    uint32_t betaFeatures = 65535;
    std::optional<std::string> quvarel_id_secret;
    int64_t anrThreshold = 5000;
    int64_t anrActionsCount = 20;
};

// A number (booleans count) or the same value as a whole decimal text ("460", "-1"), as
// collectors send either; nothing for other values.
std::optional<int64_t> RVSIntegerOrDecimalText(const platform::PlistValue& value);

class _priv_RVSConfig {
public:
    // Asked for several times on every intercepted request: made once, then one load.
    static _priv_RVSConfig& sharedConfig() {
        if (_priv_RVSConfig* made = sharedInstance_.load(std::memory_order_acquire)) return *made;
        return makeShared();
    }
    // Defaults, the device identifier from the keychain, then loadConfig1.
    _priv_RVSConfig();

    std::shared_ptr<const RVSConfigValues> values() const { return values_.load(); }
    // Called after each change of sdk_enabled once the shared instance is made, on the
    // changing thread with no lock of the configuration held, with the current value.
    static void setEnabledChangeHandler(std::function<void(bool enabled)> handler);

#define RVS_CONFIG_GETTER(type, name) \
    type name() const { return values()->name; }
    RVS_CONFIG_GETTER(int32_t, data_sent_interval)
    RVS_CONFIG_GETTER(int32_t, maxCountOfActionToSent)
    RVS_CONFIG_GETTER(int32_t, maxAgeOfData)
    RVS_CONFIG_GETTER(bool, isLogError)
    RVS_CONFIG_GETTER(int32_t, maxCountOffError)
    RVS_CONFIG_GETTER(int32_t, maxOfErrorBody)
    RVS_CONFIG_GETTER(int32_t, maxOfStack)
    RVS_CONFIG_GETTER(bool, needStackTrace)
    RVS_CONFIG_GETTER(bool, isNeedDNSTime)
    RVS_CONFIG_GETTER(std::optional<std::string>, dataToken)
    RVS_CONFIG_GETTER(std::optional<std::string>, rvsID)
    RVS_CONFIG_GETTER(int32_t, intervalOnIdle)
    // Read on every intercepted call: a flag of its own, not a load of the values.
    bool sdk_enabled() const { return enabled_.load(std::memory_order_acquire); }
    // Whether the values hold a parameter capturer, read when storing each request.
    bool capturesURLParams() const { return capturesURLParams_.load(std::memory_order_acquire); }
    RVS_CONFIG_GETTER(int32_t, actionURLMatchMode)
    RVS_CONFIG_GETTER(int32_t, uiTraceThreshold)
    RVS_CONFIG_GETTER(int32_t, uiTraceSize)
    RVS_CONFIG_GETTER(int32_t, uiTraceRetries)
    RVS_CONFIG_GETTER(int32_t, uiTraces)
    RVS_CONFIG_GETTER(int32_t, disableTime)
    RVS_CONFIG_GETTER(int64_t, sleepBefore)
    RVS_CONFIG_GETTER(uint32_t, features)
    RVS_CONFIG_GETTER(int32_t, CRASH_TRAIL_NODES_MAX_COUNT)
    RVS_CONFIG_GETTER(int32_t, betaOn)
    RVS_CONFIG_GETTER(int32_t, stutterValue)
    RVS_CONFIG_GETTER(int32_t, afterLoadingThreshold)
    RVS_CONFIG_GETTER(uint32_t, betaFeatures)
    RVS_CONFIG_GETTER(std::optional<std::string>, quvarel_id_secret)
    RVS_CONFIG_GETTER(int64_t, anrThreshold)
    RVS_CONFIG_GETTER(int64_t, anrActionsCount)
#undef RVS_CONFIG_GETTER

    // Setters of the writable fields (values are clamped as blocks are).
    void setData_sent_interval(int32_t v);
    void setMaxCountOfActionToSent(int32_t v);
    void setMaxAgeOfData(int32_t v);
    void setIsLogError(bool v);
    void setMaxCountOffError(int32_t v);
    void setMaxOfErrorBody(int32_t v);
    void setMaxOfStack(int32_t v);
    void setNeedStackTrace(bool v);
    void setIsNeedDNSTime(bool v);
    void setIntervalOnIdle(int32_t v);
    void setSdk_enabled(bool v);
    void setUiTraceThreshold(int32_t v);
    void setUiTraceSize(int32_t v);
    void setUiTraceRetries(int32_t v);
    void setUiTraces(int32_t v);
    void setDisableTime(int32_t v);
    void setSleepBefore(int64_t v);
    void setFeatures(uint32_t v);
    void setCRASH_TRAIL_NODES_MAX_COUNT(int32_t v);
    void setBetaOn(int32_t v);
    void setStutterValue(int32_t v);
    void setAfterLoadingThreshold(int32_t v);

    // The record of the last successful handshake, in the user-defaults store.
    std::string appVersion() const;
    void setAppVersion(const std::string& v);
    std::string iosSysVersion() const;
    void setIosSysVersion(const std::string& v);
    std::string rvs_SDKVersion() const;
    void setRvs_SDKVersion(const std::string& v);
    std::string quvarelID() const;
    void setQuvarelID(const std::string& v);
    // All four at once, written to the store once (each setter above writes it).
    void setHandshakeRecord(const std::string& appVersion, const std::string& iosSysVersion,
                            const std::string& sdkVersion, const std::string& quvarelID);

    void loadConfig1();
    void loadConfig2();
    // What loadConfig1 and loadConfig2 read from their files, applied from a block in hand.
    void loadConfig1From(const platform::PlistDictionary& block);
    void loadFromDictionary(const platform::PlistDictionary& block);
    // Writes the block to both files (a file that already holds it is left alone); a block
    // holding a null value is not written. True when both files hold the block afterwards.
    bool saveConfig(const platform::PlistDictionary& block);
    bool saveConfig1(const platform::PlistDictionary& block);
    bool saveCondig2(const platform::PlistDictionary& block);
    void removeConfig2();
    void disableAll();
    void clearDataToken();
    void clearUDIDFromLastConfig();

    // The load guard that marks a launch whose configuration load may crash.
    static std::string filePath(const char* name);
    static bool loadGuardExists();
    static void writeLoadGuardIfAbsent();
    static void removeLoadGuard();

private:
    static _priv_RVSConfig& makeShared();
    template <class F>
    void update(F&& change);
    // Swaps the values in; true when sdk_enabled changed.
    bool publish(std::shared_ptr<const RVSConfigValues> next);

    std::atomic<std::shared_ptr<const RVSConfigValues>> values_;
    std::atomic<bool> enabled_{true};  // values_'s sdk_enabled, set with it
    std::atomic<bool> capturesURLParams_{false};  // values_ has a urlParamsCapturer, set with it
    static inline std::atomic<_priv_RVSConfig*> sharedInstance_{nullptr};
    // Serialises writers: each copies, changes and publishes. No callback runs under it.
    std::mutex writeMutex_;
    std::atomic<bool> constructed_{false};
    bool shared_ = false;  // the shared instance, which keeps the agent's switch; guarded by writeMutex_
};

}  // namespace rvs
