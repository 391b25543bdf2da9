// Clock: where every part of the system reads time. The system clock in the app;
// a ManualClock in tests, so that upload intervals, session gaps and hang
// time-outs of minutes are tested without sleeping.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;

    // Wall time, milliseconds since 1970-01-01 UTC.
    virtual int64_t nowMs() const = 0;
    // Never goes back; only differences mean anything.
    virtual int64_t monotonicNs() const = 0;
    // IANA name of the device's time zone ("Asia/Shanghai").
    virtual std::string timeZoneName() const = 0;
    virtual bool isManual() const { return false; }

    double nowSeconds() const { return static_cast<double>(nowMs()) / 1000.0; }
    int64_t monotonicMs() const { return monotonicNs() / 1'000'000; }

    // The installed clock (the system clock until something else is installed).
    static Clock& current();
    // Installs a clock for the whole process and returns the previous one.
    // Clocks once installed stay alive until exit, so readers never dangle.
    static std::shared_ptr<Clock> install(std::shared_ptr<Clock> clock);

    // Listeners run on the advancing thread after a manual clock moves, so that
    // anything waiting for a deadline (run loops, timers) looks again.
    using Listener = std::function<void()>;
    static uint64_t addAdvanceListener(Listener listener);
    static void removeAdvanceListener(uint64_t token);

protected:
    static void notifyAdvanced();
};

// A build that runs the code several times slower (a sanitizer's) gives what waits in
// real time for replies and timers that much more: QVMO_WAIT_SCALE, 1 to 20; 1 when
// unset or out of range. Waits on a manual clock are not stretched.
double realWaitScale();

class SystemClock final : public Clock {
public:
    int64_t nowMs() const override;
    int64_t monotonicNs() const override;
    std::string timeZoneName() const override;
    // The zone of this machine: $TZ, /etc/timezone, /etc/localtime, else "UTC".
    static std::string systemTimeZoneName();
};

// A clock that moves only when told. Wall and monotonic time advance together.
class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t startMs = 1'500'000'000'000, std::string timeZone = "Asia/Shanghai");

    int64_t nowMs() const override;
    int64_t monotonicNs() const override;
    std::string timeZoneName() const override;
    bool isManual() const override { return true; }

    void advanceMs(int64_t ms);
    void advanceSeconds(double seconds) { advanceMs(static_cast<int64_t>(seconds * 1000.0)); }
    // Sets the wall time only (a user changing the device's date); monotonic time stays.
    void setNowMs(int64_t ms);
    void setTimeZoneName(std::string name);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Installs a ManualClock for a scope and puts the previous clock back after.
class ScopedManualClock {
public:
    explicit ScopedManualClock(int64_t startMs = 1'500'000'000'000, std::string timeZone = "Asia/Shanghai");
    ~ScopedManualClock();
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;
    ManualClock& operator*() { return *clock_; }
    ManualClock* operator->() { return clock_.get(); }

private:
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

}  // namespace platform
