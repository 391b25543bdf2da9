#include "platform/kits/QVNetworkActivityIndicatorManager.h"

#include "platform/foundation/Dispatch.h"

std::shared_ptr<QVNetworkActivityIndicatorManager> QVNetworkActivityIndicatorManager::sharedManager() {
    static const auto shared = std::make_shared<QVNetworkActivityIndicatorManager>();
    return shared;
}

void QVNetworkActivityIndicatorManager::setEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
    }
    update();
}

bool QVNetworkActivityIndicatorManager::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void QVNetworkActivityIndicatorManager::incrementActivityCount() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    update();
}

void QVNetworkActivityIndicatorManager::decrementActivityCount() {
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) --count_;
    }
    update();
}

long QVNetworkActivityIndicatorManager::activityCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

bool QVNetworkActivityIndicatorManager::isNetworkActivityIndicatorVisible() const {
    std::lock_guard lock(mutex_);
    return visible_;
}

void QVNetworkActivityIndicatorManager::setVisibilityChangedBlock(std::function<void(bool)> block) {
    std::lock_guard lock(mutex_);
    block_ = std::move(block);
}

void QVNetworkActivityIndicatorManager::update() {
    std::function<void(bool)> block;
    bool visible;
    {
        std::lock_guard lock(mutex_);
        visible = enabled_ && count_ > 0;
        if (visible == visible_) return;
        visible_ = visible;
        block = block_;
    }
    if (block) dispatch_async(dispatch_get_main_queue(), [block, visible] { block(visible); });
}

QV_REGISTER_CLASS(QVNetworkActivityIndicatorManager, NSObject)
