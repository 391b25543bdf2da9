// The agent's start sequence with its gates, the launch sampling, the start blocks of
// each feature and the application life-cycle handlers.
#pragma once

#include <cstdint>
#include <string>

namespace rvs {

inline constexpr const char* kRVSSamplingFile = "rvs_startRate.dat";
inline constexpr const char* kRVSDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kRVSWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr size_t kRVSMaxUserIdCharacters = 64;
inline constexpr size_t kRVSMaxCustomTextCharacters = 100;
inline constexpr int32_t kRVSMaxCustomDataKeys = 10;
inline constexpr double kRVSDelayedHandshakeSeconds = 3.0;
inline constexpr double kRVSMinimumSystemVersion = 6.0;
inline constexpr const char* kRVSOldSystemText = "RVSAppAgent,支持iOS6.0或更高版本。";

enum class RVSStartOutcome {
    Ignored,          // mask 0, rate 0 or already started
    SwitchedOff,      // the disable switch file exists
    OldSystem,        // the system version is below the minimum
    NotSampled,       // this installation is outside the launch rate
    SafeLaunch,       // the load guard was found: nothing installed, handshake later
    DisabledLaunch,   // the saved configuration is disabled: handshake later
    Sleeping,         // disabled and its sleep period runs
    Started,
};

RVSStartOutcome RVSStartAgent(const std::string& appKey, bool location, double rate, const std::string& channelId);

// Whether the device's system version, read as a number, is at least the minimum.
bool RVSCheckOSVersion();

// FNV-1a, 32 bits: the same value for the same text in every launch.
uint32_t RVSStableHash(const std::string& text);
// Whether the installation's sampling identifier falls within the rate (0 to 1).
bool RVSCheckRate(double rate);

void RVSApplicationDidEnterBackground();
void RVSApplicationWillEnterForeground();

// Installs crash capture (again: handlers found replaced go back in front) and keeps
// the crash reporter when it holds reports.
void RVSInstallCrashAndKeepReporter();

}  // namespace rvs
