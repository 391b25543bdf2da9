// The network-activity indicator: counts the requests under way and shows
// the indicator while any runs, when enabled.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/runtime/NSObject.h"

class QVNetworkActivityIndicatorManager : public NSObject {
    QV_OBJECT(QVNetworkActivityIndicatorManager)
public:
    QVNetworkActivityIndicatorManager() = default;
    static std::shared_ptr<QVNetworkActivityIndicatorManager> sharedManager();

    void setEnabled(bool enabled);
    bool isEnabled() const;
    void incrementActivityCount();
    // Never below zero.
    void decrementActivityCount();
    long activityCount() const;
    bool isNetworkActivityIndicatorVisible() const;
    // Told on the main queue whenever visibility changes.
    void setVisibilityChangedBlock(std::function<void(bool visible)> block);

private:
    void update();
    mutable std::mutex mutex_;  // guards the fields below
    bool enabled_ = false, visible_ = false;
    long count_ = 0;
    std::function<void(bool)> block_;
};
