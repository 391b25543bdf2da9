// The in-app monitoring agent's public face: one start call from the process entry,
// and the few calls a host app makes at run time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class NSObject;

class RVSAppAgent {
public:
    // Starts the agent for this launch; rate (0 to 1) samples installations, the same
    // answer at every launch of one installation. A second start does nothing.
    static void startWithAppID(const std::string& appKey, bool location = false, double rateOfLaunch = 1.0,
                               const std::string& channelId = "");

    // Replaces the feature mask (0 keeps the agent off when set before the start).
    static void setSetOption(uint32_t mask);
    // Requests for which the block answers true are not monitored.
    static void setIgnoreBlock(std::function<bool(const std::shared_ptr<NSObject>& request)> block);

    static void setUserIdentifier(const std::optional<std::string>& userId);  // cut to 64 characters
    static void clearUserIdentifier();
    static void setCustomerData(const std::optional<std::string>& value, const std::optional<std::string>& key);
    static void leaveBreadcrumb(const std::optional<std::string>& text);  // cut to 100 characters
    static void trackEvent(const std::optional<std::string>& name);       // cut to 32 characters
};
