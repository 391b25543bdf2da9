// The reachability manager: the network's status (not reachable, cellular,
// Wi-Fi) from the platform's reachability, with a change block and notification.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/net/Reachability.h"
#include "platform/runtime/NSObject.h"

enum QVNetworkReachabilityStatus : long {
    QVNetworkReachabilityStatusUnknown = -1,
    QVNetworkReachabilityStatusNotReachable = 0,
    QVNetworkReachabilityStatusReachableViaWWAN = 1,
    QVNetworkReachabilityStatusReachableViaWiFi = 2,
};

// Posted on the main thread with {"status": <status>} on every change.
inline constexpr const char* QVNetworkingReachabilityDidChangeNotification =
    "QVNetworkingReachabilityDidChangeNotification";
inline constexpr const char* QVNetworkingReachabilityNotificationStatusItem = "status";

class QVNetworkReachabilityManager : public NSObject {
    QV_OBJECT(QVNetworkReachabilityManager)
public:
    QVNetworkReachabilityManager() = default;
    static std::shared_ptr<QVNetworkReachabilityManager> sharedManager();
    static std::shared_ptr<QVNetworkReachabilityManager> manager();
    static QVNetworkReachabilityStatus statusForFlags(uint32_t flags);

    // Unknown until monitoring has read the flags once.
    QVNetworkReachabilityStatus networkReachabilityStatus() const;
    bool isReachable() const;
    bool isReachableViaWWAN() const { return networkReachabilityStatus() == QVNetworkReachabilityStatusReachableViaWWAN; }
    bool isReachableViaWiFi() const { return networkReachabilityStatus() == QVNetworkReachabilityStatusReachableViaWiFi; }
    // Runs on the main queue with each new status.
    void setReachabilityStatusChangeBlock(std::function<void(QVNetworkReachabilityStatus)> block);
    void startMonitoring();
    void stopMonitoring();

private:
    std::shared_ptr<SCNetworkReachability> reachability_ = SCNetworkReachability::createWithName();
    mutable std::mutex mutex_;  // guards the fields below
    QVNetworkReachabilityStatus status_ = QVNetworkReachabilityStatusUnknown;
    std::function<void(QVNetworkReachabilityStatus)> block_;
};
