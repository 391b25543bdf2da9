// Reachability of the network: flags from the system's interfaces and default
// route (or an injected provider), and monitors told when they change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Dispatch.h"

enum SCNetworkReachabilityFlags : uint32_t {
    kSCNetworkReachabilityFlagsTransientConnection = 1u << 0,
    kSCNetworkReachabilityFlagsReachable = 1u << 1,
    kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2,
    kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3,
    kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4,
    kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5,
    kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16,
    kSCNetworkReachabilityFlagsIsDirect = 1u << 17,
    kSCNetworkReachabilityFlagsIsWWAN = 1u << 18,
};

namespace platform {

// Answers the current flags; tests install one to play networks that come and go.
using ReachabilityProvider = std::function<uint32_t()>;
// nullptr restores the system's answer. Monitors re-read at once.
void setReachabilityProvider(ReachabilityProvider provider);
uint32_t currentReachabilityFlags();
// From getifaddrs and the default route: reachable when an interface that is up
// carries the default route; cellular when that interface is a modem's.
uint32_t systemReachabilityFlags();
// Re-reads the flags and tells every monitor whose flags changed.
void reachabilityMayHaveChanged();
// Counts the kernel's announcements of changed links, addresses or routes (a burst is
// one) and the calls above, watching for them from the first call on. What was read of
// the interfaces under one count stays true until the count moves; nullopt where the
// kernel cannot be watched, and nothing read may be kept.
std::optional<uint64_t> networkChangeCount();

}  // namespace platform

// One monitored target. Monitors also re-read when the kernel announces a change of
// links, addresses or routes (every few seconds where it cannot).
class SCNetworkReachability : public std::enable_shared_from_this<SCNetworkReachability> {
public:
    using Callback = std::function<void(uint32_t flags)>;
    // The general internet; a host name is kept for description only.
    static std::shared_ptr<SCNetworkReachability> createWithName(std::string host = {});
    ~SCNetworkReachability();

    uint32_t flags() const { return platform::currentReachabilityFlags(); }
    const std::string& host() const { return host_; }
    // Callbacks run on `queue` (main when none) while monitoring.
    void setCallback(Callback callback, dispatch_queue_t queue = nullptr);
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const;

    // Called by the monitor registry with freshly read flags.
    void deliver(uint32_t flags);

private:
    std::string host_;
    mutable std::mutex mutex_;  // guards the fields below
    Callback callback_;
    dispatch_queue_t queue_;
    bool monitoring_ = false;
    bool hasLast_ = false;
    uint32_t last_ = 0;
};
