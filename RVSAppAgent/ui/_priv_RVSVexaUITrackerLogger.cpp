/*
 * Keeps two bounded lists, interface events and breadcrumbs, and merges them into one time-ordered
 * list of rows for crash records. Each logging call takes the time first, then under one lock
 * drops the oldest entry of a full list, appends the new one and passes the same values to
 * crash_signal. Rendering copies its entries under that lock and sorts the copy after releasing
 * it.
 */
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"

#include <algorithm>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSCrashSignalHandler.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSUIServices.h"
#include "platform/foundation/Clock.h"

namespace rvs {

namespace {

// Drops the fraction: 12.9 seconds after the start gives 12.
int64_t secondsSince(double start, double now) { return static_cast<int32_t>(now - start); }

}  // namespace

_priv_RVSVexaUITrackerLogger& _priv_RVSVexaUITrackerLogger::sharedObject() {
    static _priv_RVSVexaUITrackerLogger* logger = [] {
        auto* made = new _priv_RVSVexaUITrackerLogger;  // lives for the process: crash handlers render it
        // Registered inside the static initialiser, so it happens once, even when several threads
        // make the first call together.
        RVSSetUITrailRenderer([made](int64_t count) { return made->render(count); });
        return made;
    }();
    return *logger;
}

void _priv_RVSVexaUITrackerLogger::logEventOfVC(const std::optional<std::string>& controller,
                                                const std::optional<std::string>& eventName,
                                                const std::optional<std::string>& description,
                                                const std::optional<std::string>& otherInfo) {
    const double now = platform::Clock::current().nowSeconds();
    if (!controller) return;
    // Read in place: the row below is the only copy made.
    static const std::string& none = *new std::string;
    const std::string& event = eventName ? *eventName : none;
    const std::string& detail = description ? *description : none;
    const std::string& other = otherInfo ? *otherInfo : none;
    RVSDebugLog(3, "\r\r\r----给测试看：[%s  %s],参数1:%s,其他:%s\r\r\r", *controller, event, detail, other);
    {
        std::lock_guard guard(mutex_);
        const int64_t seconds = secondsSince(RVSAgentState::appStartTime(), now);
        if (events_.size() == kRVSMaxTrailEvents) events_.pop_front();
        events_.push_back({platform::PlistArray{*controller, seconds, event, detail, other}, seconds});
        crash_signal::recordTrailEvent(seconds, *controller, event, detail, other);
    }
}

void _priv_RVSVexaUITrackerLogger::logBreadcrumb(const std::optional<std::string>& text) {
    if (!text) return;
    const double now = platform::Clock::current().nowSeconds();
    RVSDebugLog(3, "\n\r-------->面包屑:%s\n\r", *text);
    {
        std::lock_guard guard(mutex_);
        const int64_t seconds = secondsSince(RVSAgentState::appStartTime(), now);
        if (breadcrumbs_.size() == kRVSMaxTrailBreadcrumbs) breadcrumbs_.pop_front();
        breadcrumbs_.push_back({platform::PlistArray{*text, seconds}, seconds});
        crash_signal::recordTrailBreadcrumb(seconds, *text);
    }
}

platform::PlistArray _priv_RVSVexaUITrackerLogger::render(int64_t count) const {
    std::vector<Entry> picked;
    {
        std::lock_guard guard(mutex_);
        // A negative count turns into a huge unsigned value, so the minimum is the list size: -1
        // with 40 events picks all 40, while 5 picks the last 5.
        const auto n = std::min<uint64_t>(static_cast<uint64_t>(count), events_.size());
        picked.assign(events_.end() - static_cast<std::ptrdiff_t>(n), events_.end());
        picked.insert(picked.end(), breadcrumbs_.begin(), breadcrumbs_.end());
    }
    // Threads may take the lock in another order than they read the clock, so the entries need
    // sorting. The stable sort leaves an event ahead of a breadcrumb of the same second.
    std::stable_sort(picked.begin(), picked.end(), [](const Entry& a, const Entry& b) { return a.seconds < b.seconds; });
    platform::PlistArray rows;
    for (auto& entry : picked) rows.emplace_back(std::move(entry.row));
    return rows;
}

void _priv_RVSVexaUITrackerLogger::clear() {
    std::lock_guard guard(mutex_);
    events_.clear();
    // Inside the lock, so no event can be logged between the two clearings.
    crash_signal::clearTrailEvents();
}

}  // namespace rvs
