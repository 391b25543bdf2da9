#include "platform/foundation/ClockWait.h"

namespace platform {

std::shared_ptr<ClockWaitable> ClockWaitable::create() {
    std::shared_ptr<ClockWaitable> w(new ClockWaitable);
    std::weak_ptr<ClockWaitable> weak = w;
    w->listener_ = Clock::addAdvanceListener([weak] {
        if (auto s = weak.lock()) {
            // Taking the mutex orders the notify after a waiter's time check.
            { std::lock_guard lock(s->mutex); }
            s->cv.notify_all();
        }
    });
    return w;
}

ClockWaitable::~ClockWaitable() { Clock::removeAdvanceListener(listener_); }

int64_t deadlineAfterSeconds(double seconds) {
    int64_t now = Clock::current().monotonicNs();
    if (!(seconds < 1e9)) return kNoDeadline;  // also catches NaN
    if (seconds <= 0) return now;
    return now + static_cast<int64_t>(seconds * 1e9);
}

}  // namespace platform
