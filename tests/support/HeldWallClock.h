// A clock whose wall time stands still while its monotonic time runs with the
// system's, installed for a scope: screens that decide by the minute of the wall
// clock see one minute however slowly the test runs, while timers, replies and
// run-loop waits keep real time.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Clock.h"

namespace qvtest {

class HeldWallClock final : public platform::Clock {
public:
    // `wallMs` is the wall time the clock shows for good.
    explicit HeldWallClock(int64_t wallMs) : wallMs_(wallMs) {}
    int64_t nowMs() const override { return wallMs_; }
    int64_t monotonicNs() const override { return system_.monotonicNs(); }
    std::string timeZoneName() const override { return system_.timeZoneName(); }

private:
    int64_t wallMs_;
    platform::SystemClock system_;
};

class ScopedHeldWallClock {
public:
    // Holds the wall time as it is now.
    ScopedHeldWallClock()
        : previous_(platform::Clock::install(std::make_shared<HeldWallClock>(platform::Clock::current().nowMs()))) {}
    ~ScopedHeldWallClock() { platform::Clock::install(previous_); }
    ScopedHeldWallClock(const ScopedHeldWallClock&) = delete;
    ScopedHeldWallClock& operator=(const ScopedHeldWallClock&) = delete;

private:
    std::shared_ptr<platform::Clock> previous_;
};

}  // namespace qvtest
