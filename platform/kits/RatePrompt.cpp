#include "platform/kits/RatePrompt.h"

#include "platform/foundation/Clock.h"

RatePrompt& RatePrompt::shared() {
    static RatePrompt prompt;
    return prompt;
}

void RatePrompt::configure(const RatePromptConfig& config) {
    std::lock_guard lock(mutex_);
    config_ = config;
}

RatePromptConfig RatePrompt::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void RatePrompt::appLaunched(bool canPrompt) {
    std::lock_guard lock(mutex_);
    if (launches_++ == 0) firstLaunchMs_ = platform::Clock::current().nowMs();
    canPrompt_ = canPrompt;
}

int RatePrompt::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

bool RatePrompt::promptDue() const {
    std::lock_guard lock(mutex_);
    if (!canPrompt_ || launches_ == 0) return false;
    double days = static_cast<double>(platform::Clock::current().nowMs() - firstLaunchMs_) / 86'400'000.0;
    return config_.debug || (launches_ >= config_.usesUntilPrompt && days >= config_.daysUntilPrompt);
}

void RatePrompt::reset() {
    std::lock_guard lock(mutex_);
    config_ = {};
    launches_ = 0;
    firstLaunchMs_ = 0;
    canPrompt_ = false;
}
