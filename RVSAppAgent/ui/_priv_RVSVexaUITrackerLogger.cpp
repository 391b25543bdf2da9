#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"

#include <algorithm>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSUIServices.h"
#include "platform/foundation/Clock.h"

namespace rvs {

namespace {

int64_t secondsSinceStart() {
    const double start = RVSAgentState::appStartTime();
    return static_cast<int64_t>(platform::Clock::current().nowSeconds() - start);
}

}  // namespace

_priv_RVSVexaUITrackerLogger& _priv_RVSVexaUITrackerLogger::sharedObject() {
    static _priv_RVSVexaUITrackerLogger* logger = [] {
        auto* made = new _priv_RVSVexaUITrackerLogger;  // lives for the process
        RVSSetUITrailRenderer([made](int64_t count) { return made->render(count); });
        return made;
    }();
    return *logger;
}

void _priv_RVSVexaUITrackerLogger::logEventOfVC(const std::string& controller, const std::string& eventName,
                                                const std::optional<std::string>& description,
                                                const std::optional<std::string>& otherInfo) {
    const int64_t seconds = secondsSinceStart();
    {
        std::lock_guard guard(mutex_);
        events_.push_back({platform::PlistArray{controller, seconds, eventName, description.value_or(""),
                                                otherInfo.value_or("")},
                           seconds});
        if (events_.size() > kRVSMaxTrailEvents) events_.pop_front();
    }
    RVSNoteUITrailChanged();
}

void _priv_RVSVexaUITrackerLogger::logBreadcrumb(const std::string& text) {
    const int64_t seconds = secondsSinceStart();
    {
        std::lock_guard guard(mutex_);
        breadcrumbs_.push_back({platform::PlistArray{text, seconds}, seconds});
        if (breadcrumbs_.size() > kRVSMaxTrailBreadcrumbs) breadcrumbs_.pop_front();
    }
    RVSNoteUITrailChanged();
}

platform::PlistArray _priv_RVSVexaUITrackerLogger::render(int64_t count) const {
    std::vector<Entry> picked;
    {
        std::lock_guard guard(mutex_);
        const auto n = std::min<uint64_t>(static_cast<uint64_t>(count), events_.size());
        picked.assign(events_.end() - static_cast<std::ptrdiff_t>(n), events_.end());
        picked.insert(picked.end(), breadcrumbs_.begin(), breadcrumbs_.end());
    }
    std::stable_sort(picked.begin(), picked.end(), [](const Entry& a, const Entry& b) { return a.seconds < b.seconds; });
    platform::PlistArray rows;
    for (auto& entry : picked) rows.emplace_back(std::move(entry.row));
    return rows;
}

}  // namespace rvs
