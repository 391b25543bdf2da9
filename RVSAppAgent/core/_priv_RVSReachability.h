// The agent's network type code (0 none, 1 Wi-Fi or any non-cellular path, 2 2G, 3 3G,
// 4 LTE) from reachability flags and the radio technology, with one shared instance.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rvs {

// Reachability flags, with the platform's values.
enum : uint32_t {
    kRVSReachabilityTransientConnection = 1,
    kRVSReachabilityReachable = 2,
    kRVSReachabilityConnectionRequired = 4,
    kRVSReachabilityConnectionOnTraffic = 8,
    kRVSReachabilityInterventionRequired = 16,
    kRVSReachabilityConnectionOnDemand = 32,
    kRVSReachabilityIsDirect = 0x20000,
    kRVSReachabilityIsWWAN = 0x40000,
};

enum RVSNetworkType : int32_t {
    RVSNetworkNone = 0,
    RVSNetworkWiFi = 1,
    RVSNetwork2G = 2,
    RVSNetwork3G = 3,
    RVSNetworkLTE = 4,
};

// The code for a set of flags; radioTechnology is the platform's radio access technology
// name ("CTRadioAccessTechnologyLTE"), asked only for cellular paths.
int32_t RVSNetworkStatusForFlags(uint32_t flags, const std::function<std::optional<std::string>()>& radioTechnology);

// Where flags and radio technology come from. The default answers from the machine's
// interfaces (never cellular, no radio); tests and the platform's network layer install
// others. A provider answers nothing when the flags cannot be read.
struct RVSReachabilityProvider {
    std::function<std::optional<uint32_t>(const sockaddr_in& target)> flags;
    std::function<std::optional<std::string>()> radioAccessTechnology;
};
void RVSSetReachabilityProvider(RVSReachabilityProvider provider);  // empty members restore the defaults
RVSReachabilityProvider RVSCurrentReachabilityProvider();
// The default provider's source: whether an interface other than loopback is up with an
// address (nullopt when unreadable). Its answer is kept until platform::networkChangeCount()
// moves. Tests install a reader in place of the machine's interfaces; nullptr restores them.
void RVSSetInterfaceReader(std::function<std::optional<bool>()> reader);

class _priv_RVSReachability {
public:
    static std::shared_ptr<_priv_RVSReachability> ReachabilityForInternetConnection();
    static std::shared_ptr<_priv_RVSReachability> ReachabilityWithAddress(const sockaddr_in& address);
    static std::shared_ptr<_priv_RVSReachability> ReachabilityForLocalWiFi();

    int32_t currentNetworkType() const;
    int32_t currentReachabilityStatus() const { return currentNetworkType(); }
    int32_t localWiFiStatusForFlags(uint32_t flags) const;
    std::optional<std::string> getNetworkType() const;
    bool connectionRequired() const;

    explicit _priv_RVSReachability(const sockaddr_in& target, bool localWiFi);

private:
    sockaddr_in target_;
    bool localWiFiRef_;
};

// The shared object for the internet, made on first use and kept until released.
std::shared_ptr<_priv_RVSReachability> RVSSharedReachability();
// currentNetworkType of the shared object; 0 when that raised.
int32_t RVSCurrentNetworkType();
// Drops the shared object; the next use makes a fresh one.
void RVSReleaseSharedReachability();

}  // namespace rvs
