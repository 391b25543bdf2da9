// The rate-this-app prompt: its settings and the launches the app reports. It
// records; whether a prompt is due follows from the settings and the clock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

struct RatePromptConfig {
    std::string appId;
    double daysUntilPrompt = 30;
    int usesUntilPrompt = 20;
    int significantEventsUntilPrompt = -1;  // -1: not counted
    double timeBeforeReminding = 1;         // days
    bool debug = false;
    std::string alertTitle, alertMessage, alertCancelTitle, alertRateTitle, alertRateLaterTitle;
};

class RatePrompt {
public:
    static RatePrompt& shared();
    void configure(const RatePromptConfig& config);
    RatePromptConfig config() const;
    // The app reports a launch; canPrompt lets the prompt show now when due.
    void appLaunched(bool canPrompt);
    int launches() const;
    // Due: enough uses, and enough days since the first reported launch.
    bool promptDue() const;
    void reset();

private:
    mutable std::mutex mutex_;  // guards every field below
    RatePromptConfig config_;
    int launches_ = 0;
    int64_t firstLaunchMs_ = 0;
    bool canPrompt_ = false;
};
