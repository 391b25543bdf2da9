// The UI trail that crash and hang records carry: the last 100 interface events and the
// last 16 breadcrumbs, each with the whole seconds since the agent's start. Beside the
// lists it keeps a copy in fixed records that the signal handler reads (RVSCrashSignalHandler.h).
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

    // Ignored without a screen; a missing event, description or other is the empty text.
    void logEventOfVC(const std::optional<std::string>& controller, const std::optional<std::string>& eventName,
                      const std::optional<std::string>& description, const std::optional<std::string>& otherInfo);
    // Ignored without a text.
    void logBreadcrumb(const std::optional<std::string>& text);
    // The last n events (a negative n: all) and every breadcrumb, by time ascending.
    platform::PlistArray render(int64_t count) const;
    // Drops the events; the breadcrumbs stay.
    void clear();

private:
    struct Entry {
        platform::PlistArray row;
        int64_t seconds;
    };
    // Guards events_ and breadcrumbs_. Recursive: a thread that fails while it holds the
    // lock can still render its own crash record.
    mutable std::recursive_mutex mutex_;
    std::deque<Entry> events_, breadcrumbs_;
};

}  // namespace rvs
