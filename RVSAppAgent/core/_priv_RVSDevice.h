// The device figures the agent's probe reports: processor ticks, cellular provider and
// radio technology, machine name, system version, battery level and resident memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace rvs {

// Processor ticks summed over all processors, in this order; 32-bit counts that wrap.
struct RVSCPUTicks {
    uint32_t system = 0;
    uint32_t user = 0;
    uint32_t nice = 0;
    uint32_t idle = 0;
    bool operator==(const RVSCPUTicks&) const = default;
};

// The subscriber's cellular provider, as a telephony layer reports it.
struct RVSCellularInfo {
    std::optional<std::string> mobileCountryCode;
    std::optional<std::string> mobileNetworkCode;
    std::optional<std::string> radioAccessTechnology;  // "CTRadioAccessTechnologyLTE"
};
// Nothing when there is no provider (no telephony here: the default).
using RVSCellularProvider = std::function<std::optional<RVSCellularInfo>()>;

class _priv_RVSDevice {
public:
    // Ticks since the previous sample (since boot for the first one). A sample within
    // 50 ms of the previous one gives the previous result; an unreadable processor table
    // leaves the record as it was. Serialised across threads.
    static void getCPUInfo(RVSCPUTicks* ticks);
    // The same, given the installed clock's time that the caller has just read.
    static void getCPUInfo(RVSCPUTicks* ticks, int64_t nowMs);
    // The same, with the number of the shared result the record took (0 for none), which
    // cpuInfoSequence gives again while that result still serves at `nowMs`.
    static void getCPUInfo(RVSCPUTicks* ticks, int64_t nowMs, uint64_t* sequence);
    static uint64_t cpuInfoSequence(int64_t nowMs);
    // Where getCPUInfo reads the per-processor table ("/proc/stat" unless changed).
    static void setCPUStatPath(const std::string& path);

    static std::optional<std::string> mobileCountryCode();
    static std::optional<std::string> mobileNetworkCode();
    // The radio technology without its "CTRadioAccessTechnology" prefix, upper-cased;
    // "" when none.
    static std::string mobileNetworkType();
    static void setCellularProvider(RVSCellularProvider provider);

    // The hardware model identifier (uname's machine).
    static std::string machineName();
    // The platform's system version, from its device profile: the one version that the
    // start gate, the handshake, the User-Agent and the crash description all use.
    static std::string systemVersion();
    // Battery level in percent from the first battery below the power-supply folder;
    // 100 when there is none.
    static int32_t batteryLevelPercent();
    static void setPowerSupplyFolder(const std::string& path);
};

// Resident memory of this process in whole MiB, from /proc/self/statm read with one pread
// on a descriptor kept open, at most once in 50 ms (a CPU figure is as old); the largest
// int64 when it cannot be read. Traced calls take RVSTraceReadingsNow's sample instead.
int64_t RVSResidentMemoryMB();
// The same, given the installed clock's time that the caller has just read: on the
// system clock a reading then serves the 50 ms from that time, so that the caller's
// reading of the time is the only one.
int64_t RVSResidentMemoryMB(int64_t nowMs);

}  // namespace rvs
