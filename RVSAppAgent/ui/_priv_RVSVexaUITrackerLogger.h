// The UI trail that crash and hang records carry: the last 100 interface events and the
// last 16 breadcrumbs, each with the whole seconds since the agent's start.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace rvs {

inline constexpr size_t kRVSMaxTrailEvents = 100;
inline constexpr size_t kRVSMaxTrailBreadcrumbs = 16;

class _priv_RVSVexaUITrackerLogger {
public:
    // The one logger; made on first use, when it also becomes the crash records' trail source.
    static _priv_RVSVexaUITrackerLogger& sharedObject();

    void logEventOfVC(const std::string& controller, const std::string& eventName,
                      const std::optional<std::string>& description, const std::optional<std::string>& otherInfo);
    void logBreadcrumb(const std::string& text);
    // The last n events (a negative n: all) and every breadcrumb, by time ascending.
    platform::PlistArray render(int64_t count) const;

private:
    struct Entry {
        platform::PlistArray row;
        int64_t seconds;
    };
    mutable std::mutex mutex_;  // guards events_ and breadcrumbs_
    std::deque<Entry> events_, breadcrumbs_;
};

}  // namespace rvs
