#include "platform/net/Reachability.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>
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

std::mutex watchMutex;  // guards watchingProcess
// The process whose thread reads route and address changes; 0 when none does, minus
// the process when its socket failed and polling took over. A forked child inherits
// the value but not the thread, so it starts its own.
pid_t watchingProcess = 0;

std::atomic<uint64_t> networkChanges{0};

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
    std::vector<std::shared_ptr<SCNetworkReachability>> live;
    {
        std::lock_guard lock(monitorsMutex);
        std::erase_if(monitors, [](const auto& w) { return w.expired(); });
        for (auto& w : monitors)
            if (auto m = w.lock()) live.push_back(m);
    }
    if (live.empty()) return;
    uint32_t flags = platform::currentReachabilityFlags();
    for (auto& m : live) m->deliver(flags);
}

void watchRoutes(int fd) {
    pthread_setname_np(pthread_self(), "reachability");
    char buffer[8192];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: the kernel dropped messages; the re-read below covers them.
        if (n == 0 || (n < 0 && errno != ENOBUFS)) break;
        // A change arrives as a burst of messages: one re-read for the burst.
        while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        networkChanges.fetch_add(1, std::memory_order_acq_rel);
        pollMonitors();
    }
    close(fd);
    {
        std::lock_guard lock(watchMutex);
        watchingProcess = -getpid();
    }
    schedulePoll();
}

// Monitors learn of a change when the kernel announces it, so nothing wakes while the
// network stays as it is. False when the kernel cannot be asked, and polling stays.
bool watchRoutes() {
    std::lock_guard lock(watchMutex);
    if (watchingProcess == getpid()) return true;
    if (watchingProcess == -getpid()) return false;
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    // Lives as long as the process, blocked in recv while nothing changes.
    std::thread([fd] { watchRoutes(fd); }).detach();
    watchingProcess = getpid();
    return true;
}

void schedulePoll() {
    if (watchRoutes()) return;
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

void reachabilityMayHaveChanged() {
    networkChanges.fetch_add(1, std::memory_order_acq_rel);
    pollMonitors();
}

std::optional<uint64_t> networkChangeCount() {
    if (!watchRoutes()) return std::nullopt;
    return networkChanges.load(std::memory_order_acquire);
}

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
