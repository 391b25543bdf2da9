/*
 * Turns reachability flags and a radio technology name into the agent's network type code. A query
 * goes from an object's target address to a snapshot of the installed provider, and from the
 * returned flags to a code; the radio is asked only on the cellular branch. With no provider
 * installed, the flags come from the machine's interfaces, through an answer cached against the
 * platform's network change count. Three separate mutexes guard that cache, the provider and the
 * shared object. The provider's functions run after the provider mutex is released.
 */
#include "RVSAppAgent/core/_priv_RVSReachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <array>
#include <exception>
#include <mutex>
#include <string_view>

#include "platform/net/Reachability.h"

namespace rvs {
namespace {

// Names compared whole that count as 2G. In RVSNetworkStatusForFlags a name outside this list and
// other than LTE falls to 3G.
constexpr std::array<std::string_view, 3> k2GTechnologies = {
    "CTRadioAccessTechnologyGPRS", "CTRadioAccessTechnologyEdge", "CTRadioAccessTechnologyCDMA1x"};

// Whether an interface other than loopback is up and running with an address.
std::optional<bool> readInterfacesUp() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    bool up = false;
    for (ifaddrs* i = list; i && !up; i = i->ifa_next) {
        // An entry may carry no address at all, so the null test has to come before sa_family is
        // read below.
        if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING)) continue;
        up = i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6;
    }
    // The result is already copied into a bool, so nothing points into the list once it is freed.
    freeifaddrs(list);
    return up;
}

// Asked at every request and crash record, the interfaces cost a netlink dump each time
// while they rarely change: an answer serves until the platform sees links,
// addresses or routes change.
std::mutex gInterfacesMutex;  // guards the three below
std::function<std::optional<bool>()> gInterfaceReader;
std::optional<uint64_t> gInterfacesReadAtChange;
bool gInterfacesUp = false;

std::optional<bool> interfacesUp() {
    // Held across the read as well, so concurrent callers share one read. An installed reader must
    // therefore not call back into this function or RVSSetInterfaceReader: the mutex is not
    // recursive.
    std::lock_guard guard(gInterfacesMutex);
    // Taken before reading, so a change during the read makes the next call read again.
    const std::optional<uint64_t> change = platform::networkChangeCount();
    // The first test matters: without a count, two empty optionals would compare equal and serve
    // an answer that was never read. With 7 stored and 7 now, the kept answer serves; at 8 the
    // interfaces are read again.
    if (change && gInterfacesReadAtChange == change) return gInterfacesUp;
    const std::optional<bool> up = gInterfaceReader ? gInterfaceReader() : readInterfacesUp();
    // A failed read forgets the stored count, so the next call tries again instead of serving the
    // older answer.
    gInterfacesReadAtChange = up ? change : std::nullopt;
    if (up) gInterfacesUp = *up;
    return up;
}

// Reachable when a non-loopback interface is up and running with an address; a target
// on the link-local network is also direct.
std::optional<uint32_t> interfaceFlags(const sockaddr_in& target) {
    const std::optional<bool> up = interfacesUp();
    if (!up) return std::nullopt;
    if (!*up) return 0u;
    const bool linkLocal = (ntohl(target.sin_addr.s_addr) & 0xFFFF0000u) == 0xA9FE0000u;
    return kRVSReachabilityReachable | (linkLocal ? kRVSReachabilityIsDirect : 0u);
}

std::mutex gProviderMutex;  // guards gProvider
RVSReachabilityProvider gProvider;

// _priv_RVSVexaShareLock: guards the shared object.
std::mutex gShareLock;
// Never destroyed: a background queue may still take or release it while the statics go at exit.
std::shared_ptr<_priv_RVSReachability>& gShared = *new std::shared_ptr<_priv_RVSReachability>;

sockaddr_in ipv4(uint32_t hostOrderAddress) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(hostOrderAddress);
    return address;
}

}  // namespace

// Worked values: 2 (reachable) gives Wi-Fi; 6 adds connection required and gives none; 14 adds
// on-traffic, which connects by itself, and gives Wi-Fi again; 30 adds intervention required and
// falls back to none.
int32_t RVSNetworkStatusForFlags(uint32_t flags, const std::function<std::optional<std::string>()>& radioTechnology) {
    if (!(flags & kRVSReachabilityReachable)) return RVSNetworkNone;
    if (!(flags & kRVSReachabilityIsWWAN)) {
        const bool automatic = flags & (kRVSReachabilityConnectionOnDemand | kRVSReachabilityConnectionOnTraffic);
        if (automatic && !(flags & kRVSReachabilityInterventionRequired)) return RVSNetworkWiFi;
        return (flags & kRVSReachabilityConnectionRequired) ? RVSNetworkNone : RVSNetworkWiFi;
    }
    // An empty function is treated like a radio that gives no name.
    auto technology = radioTechnology ? radioTechnology() : std::nullopt;
    if (!technology) {
        // Without a name the flags decide, and both bits must be set for 2G: 0x40007 gives 2G,
        // 0x40003 gives 3G.
        const uint32_t both = kRVSReachabilityTransientConnection | kRVSReachabilityConnectionRequired;
        return (flags & both) == both ? RVSNetwork2G : RVSNetwork3G;
    }
    for (auto name : k2GTechnologies) {
        if (*technology == name) return RVSNetwork2G;
    }
    return *technology == "CTRadioAccessTechnologyLTE" ? RVSNetworkLTE : RVSNetwork3G;
}

void RVSSetReachabilityProvider(RVSReachabilityProvider provider) {
    std::lock_guard guard(gProviderMutex);
    gProvider = std::move(provider);
}

void RVSSetInterfaceReader(std::function<std::optional<bool>()> reader) {
    std::lock_guard guard(gInterfacesMutex);
    gInterfaceReader = std::move(reader);
    // Forgetting the count makes the next call ask the new reader even though the network has not
    // changed.
    gInterfacesReadAtChange.reset();
}

// Returns a copy with its gaps filled, so callers may call both members without testing them, and
// a provider installed meanwhile does not disturb a query in progress.
RVSReachabilityProvider RVSCurrentReachabilityProvider() {
    std::lock_guard guard(gProviderMutex);
    RVSReachabilityProvider p = gProvider;
    if (!p.flags) p.flags = interfaceFlags;
    if (!p.radioAccessTechnology) p.radioAccessTechnology = [] { return std::optional<std::string>(); };
    return p;
}

_priv_RVSReachability::_priv_RVSReachability(const sockaddr_in& target, bool localWiFi)
    : target_(target), localWiFiRef_(localWiFi) {}

std::shared_ptr<_priv_RVSReachability> _priv_RVSReachability::ReachabilityForInternetConnection() {
    return std::make_shared<_priv_RVSReachability>(ipv4(INADDR_ANY), false);
}

std::shared_ptr<_priv_RVSReachability> _priv_RVSReachability::ReachabilityWithAddress(const sockaddr_in& address) {
    return std::make_shared<_priv_RVSReachability>(address, false);
}

std::shared_ptr<_priv_RVSReachability> _priv_RVSReachability::ReachabilityForLocalWiFi() {
    return std::make_shared<_priv_RVSReachability>(ipv4(0xA9FE0000u), true);  // 169.254.0.0
}

int32_t _priv_RVSReachability::currentNetworkType() const {
    // One snapshot serves both the flags and the radio, so the two answers come from the same
    // provider.
    auto provider = RVSCurrentReachabilityProvider();
    auto flags = provider.flags(target_);
    if (!flags) return RVSNetworkNone;
    if (localWiFiRef_) return localWiFiStatusForFlags(*flags);
    return RVSNetworkStatusForFlags(*flags, provider.radioAccessTechnology);
}

// Needs both bits: 0x20002 gives Wi-Fi, while 2 alone, reachable but not direct, gives none.
int32_t _priv_RVSReachability::localWiFiStatusForFlags(uint32_t flags) const {
    const uint32_t both = kRVSReachabilityReachable | kRVSReachabilityIsDirect;
    return (flags & both) == both ? RVSNetworkWiFi : RVSNetworkNone;
}

std::optional<std::string> _priv_RVSReachability::getNetworkType() const {
    return RVSCurrentReachabilityProvider().radioAccessTechnology();
}

bool _priv_RVSReachability::connectionRequired() const {
    auto flags = RVSCurrentReachabilityProvider().flags(target_);
    // Unreadable flags answer false, the same as no connection required.
    return flags && (*flags & kRVSReachabilityConnectionRequired);
}

std::shared_ptr<_priv_RVSReachability> RVSSharedReachability() {
    // Testing and creating under one lock keeps two first callers from making two objects.
    std::lock_guard guard(gShareLock);
    if (!gShared) gShared = _priv_RVSReachability::ReachabilityForInternetConnection();
    return gShared;
}

int32_t RVSCurrentNetworkType() {
    try {
        return RVSSharedReachability()->currentNetworkType();
    } catch (const std::exception&) {
        return RVSNetworkNone;
    }
}

void RVSReleaseSharedReachability() {
    // Declared before the guard so that it is destroyed after it: the reference is dropped with
    // gShareLock already released. A caller still holding the object keeps it alive.
    std::shared_ptr<_priv_RVSReachability> dropped;
    std::lock_guard guard(gShareLock);
    dropped.swap(gShared);
}

}  // namespace rvs
