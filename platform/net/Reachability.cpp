#include "platform/net/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Never destroyed, like the rest of this state: the poll runs on a queue thread that
// may still be at work while the statics go at exit.
std::mutex providerMutex;  // guards provider
platform::ReachabilityProvider& provider = *new platform::ReachabilityProvider;

std::mutex monitorsMutex;  // guards monitors and pollScheduled
std::vector<std::weak_ptr<SCNetworkReachability>>& monitors = *new std::vector<std::weak_ptr<SCNetworkReachability>>;
bool pollScheduled = false;
constexpr int64_t kPollSeconds = 2;

// The interface that carries the IPv4 or IPv6 default route; "" when none.
std::string defaultRouteInterface() {
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line);
    while (std::getline(v4, line)) {
        std::istringstream in(line);
        std::string iface, dest;
        in >> iface >> dest;
        if (dest == "00000000") return iface;
    }
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream in(line);
        std::string dest, prefix, src, srcPrefix, next, metric, ref, use, flags, iface;
        in >> dest >> prefix >> src >> srcPrefix >> next >> metric >> ref >> use >> flags >> iface;
        if (dest == std::string(32, '0') && prefix == "00" && iface != "lo") return iface;
    }
    return {};
}

bool isCellularName(const std::string& name) {
    for (const char* prefix : {"wwan", "rmnet", "ccmni", "pdp", "ppp", "wwp"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

void schedulePoll();

void pollMonitors() {
    uint32_t flags = platform::currentReachabilityFlags();
    std::vector<std::shared_ptr<SCNetworkReachability>> live;
    {
        std::lock_guard lock(monitorsMutex);
        std::erase_if(monitors, [](const auto& w) { return w.expired(); });
        for (auto& w : monitors)
            if (auto m = w.lock()) live.push_back(m);
    }
    for (auto& m : live) m->deliver(flags);
}

void schedulePoll() {
    {
        std::lock_guard lock(monitorsMutex);
        if (pollScheduled || monitors.empty()) return;
        pollScheduled = true;
    }
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, kPollSeconds * NSEC_PER_SEC),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [] {
                       {
                           std::lock_guard lock(monitorsMutex);
                           pollScheduled = false;
                       }
                       pollMonitors();
                       schedulePoll();
                   });
}

}  // namespace

namespace platform {

void setReachabilityProvider(ReachabilityProvider p) {
    {
        std::lock_guard lock(providerMutex);
        provider = std::move(p);
    }
    reachabilityMayHaveChanged();
}

uint32_t currentReachabilityFlags() {
    ReachabilityProvider p;
    {
        std::lock_guard lock(providerMutex);
        p = provider;
    }
    return p ? p() : systemReachabilityFlags();
}

uint32_t systemReachabilityFlags() {
    std::string routeIface = defaultRouteInterface();
    if (routeIface.empty()) return 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    bool up = false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || routeIface != a->ifa_name) continue;
        int family = a->ifa_addr->sa_family;
        if ((family == AF_INET || family == AF_INET6) && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) &&
            !(a->ifa_flags & IFF_LOOPBACK)) {
            up = true;
        }
    }
    freeifaddrs(list);
    if (!up) return 0;
    uint32_t flags = kSCNetworkReachabilityFlagsReachable;
    if (isCellularName(routeIface)) flags |= kSCNetworkReachabilityFlagsIsWWAN;
    return flags;
}

void reachabilityMayHaveChanged() { pollMonitors(); }

}  // namespace platform

std::shared_ptr<SCNetworkReachability> SCNetworkReachability::createWithName(std::string host) {
    auto r = std::make_shared<SCNetworkReachability>();
    r->host_ = std::move(host);
    return r;
}

SCNetworkReachability::~SCNetworkReachability() = default;

void SCNetworkReachability::setCallback(Callback callback, dispatch_queue_t queue) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    queue_ = queue ? std::move(queue) : dispatch_get_main_queue();
}

void SCNetworkReachability::startMonitoring() {
    {
        std::lock_guard lock(mutex_);
        if (monitoring_) return;
        monitoring_ = true;
        hasLast_ = false;
    }
    {
        std::lock_guard lock(monitorsMutex);
        monitors.push_back(weak_from_this());
    }
    deliver(flags());
    schedulePoll();
}

void SCNetworkReachability::stopMonitoring() {
    {
        std::lock_guard lock(mutex_);
        monitoring_ = false;
    }
    std::lock_guard lock(monitorsMutex);
    std::erase_if(monitors, [this](const auto& w) {
        auto m = w.lock();
        return !m || m.get() == this;
    });
}

bool SCNetworkReachability::isMonitoring() const {
    std::lock_guard lock(mutex_);
    return monitoring_;
}

void SCNetworkReachability::deliver(uint32_t flags) {
    Callback cb;
    dispatch_queue_t queue;
    {
        std::lock_guard lock(mutex_);
        if (!monitoring_ || (hasLast_ && last_ == flags)) return;
        hasLast_ = true;
        last_ = flags;
        cb = callback_;
        queue = queue_ ? queue_ : dispatch_get_main_queue();
    }
    if (!cb) return;
    std::weak_ptr<SCNetworkReachability> weak = weak_from_this();
    dispatch_async(queue, [weak, cb, flags] {
        auto self = weak.lock();
        if (self && self->isMonitoring()) cb(flags);
    });
}
