#include "platform/kits/QVNetworkReachabilityManager.h"

#include "platform/foundation/NSNotificationCenter.h"

std::shared_ptr<QVNetworkReachabilityManager> QVNetworkReachabilityManager::sharedManager() {
    static const auto shared = manager();
    return shared;
}

std::shared_ptr<QVNetworkReachabilityManager> QVNetworkReachabilityManager::manager() {
    return std::make_shared<QVNetworkReachabilityManager>();
}

QVNetworkReachabilityStatus QVNetworkReachabilityManager::statusForFlags(uint32_t flags) {
    bool reachable = flags & kSCNetworkReachabilityFlagsReachable;
    bool needsConnection = flags & kSCNetworkReachabilityFlagsConnectionRequired;
    bool automatic = flags & (kSCNetworkReachabilityFlagsConnectionOnDemand | kSCNetworkReachabilityFlagsConnectionOnTraffic);
    bool withoutUser = automatic && !(flags & kSCNetworkReachabilityFlagsInterventionRequired);
    if (!reachable || (needsConnection && !withoutUser)) return QVNetworkReachabilityStatusNotReachable;
    if (flags & kSCNetworkReachabilityFlagsIsWWAN) return QVNetworkReachabilityStatusReachableViaWWAN;
    return QVNetworkReachabilityStatusReachableViaWiFi;
}

QVNetworkReachabilityStatus QVNetworkReachabilityManager::networkReachabilityStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool QVNetworkReachabilityManager::isReachable() const {
    auto s = networkReachabilityStatus();
    return s == QVNetworkReachabilityStatusReachableViaWWAN || s == QVNetworkReachabilityStatusReachableViaWiFi;
}

void QVNetworkReachabilityManager::setReachabilityStatusChangeBlock(std::function<void(QVNetworkReachabilityStatus)> block) {
    std::lock_guard lock(mutex_);
    block_ = std::move(block);
}

void QVNetworkReachabilityManager::startMonitoring() {
    std::weak_ptr<QVNetworkReachabilityManager> weak = std::static_pointer_cast<QVNetworkReachabilityManager>(self());
    reachability_->setCallback([weak](uint32_t flags) {
        auto self = weak.lock();
        if (!self) return;
        auto status = statusForFlags(flags);
        std::function<void(QVNetworkReachabilityStatus)> block;
        {
            std::lock_guard lock(self->mutex_);
            self->status_ = status;
            block = self->block_;
        }
        if (block) block(status);
        NSNotificationCenter::defaultCenter()->postNotificationName(
            QVNetworkingReachabilityDidChangeNotification, self,
            {{QVNetworkingReachabilityNotificationStatusItem, static_cast<int64_t>(status)}});
    });
    reachability_->startMonitoring();
}

void QVNetworkReachabilityManager::stopMonitoring() {
    reachability_->stopMonitoring();
    std::lock_guard lock(mutex_);
    status_ = QVNetworkReachabilityStatusUnknown;
}

QV_REGISTER_CLASS(QVNetworkReachabilityManager, NSObject)
