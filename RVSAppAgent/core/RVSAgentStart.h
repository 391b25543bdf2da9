// The agent's start sequence with its gates, the launch sampling, the application
// life-cycle handlers and the breadcrumb trail kept for crash records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rvs {

inline constexpr const char* kRVSSamplingFile = "rvs_startRate.dat";
inline constexpr const char* kRVSDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kRVSWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr size_t kRVSMaxUserIdCharacters = 64;
inline constexpr size_t kRVSMaxCustomTextCharacters = 100;
inline constexpr int32_t kRVSMaxCustomDataKeys = 10;
inline constexpr size_t kRVSMaxBreadcrumbs = 16;
inline constexpr double kRVSDelayedHandshakeSeconds = 3.0;

enum class RVSStartOutcome {
    Ignored,          // mask 0, rate 0 or already started
    SwitchedOff,      // the disable switch file exists
    NotSampled,       // this installation is outside the launch rate
    SafeLaunch,       // the load guard was found: nothing installed, handshake later
    DisabledLaunch,   // the saved configuration is disabled: handshake later
    Sleeping,         // disabled and its sleep period runs
    Started,
};

RVSStartOutcome RVSStartAgent(const std::string& appKey, bool location, double rate, const std::string& channelId);

// FNV-1a, 32 bits: the same value for the same text in every launch.
uint32_t RVSStableHash(const std::string& text);
// Whether the installation's sampling identifier falls within the rate (0 to 1).
bool RVSCheckRate(double rate);

void RVSApplicationDidEnterBackground();
void RVSApplicationWillEnterForeground();

// Breadcrumbs given by the host app, oldest first, at most 16.
std::vector<std::string> RVSBreadcrumbs();

}  // namespace rvs
