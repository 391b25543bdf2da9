// The page flow of an app session: which screens came to the front and how many seconds
// each stayed there, background time excluded. Rows are [screen name, seconds].
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "RVSAppAgent/core/_priv_RVSStack.h"
#include "RVSAppAgent/core/_priv_RVS_Lock.h"
#include "platform/foundation/PropertyList.h"

namespace rvs {

inline constexpr size_t kRVSMaxPageFlowRows = 200;

class _priv_RVSVexaPageInfo : public NSObject {
    QV_OBJECT(_priv_RVSVexaPageInfo)
public:
    std::string vcName;
    uint64_t timeStart = 0;
};

// Every operation holds the record's write lock for its whole run.
class _priv_RVSVexaPageInfoRecord : public _priv_RVS_Lock {
    QV_OBJECT(_priv_RVSVexaPageInfoRecord)
public:
    _priv_RVSVexaPageInfoRecord();
    static _priv_RVSVexaPageInfoRecord& sharedInstance();

    // A screen appeared at `seconds` (since 1970).
    void pushToVCStack(const std::shared_ptr<NSObject>& controller, uint64_t seconds);
    void dealWithDidEnterBackground(uint64_t seconds);
    // needInit: a new app session begins; else the session continues after an absence.
    void dealWithDidEnterForeground(uint64_t seconds, bool needInit);
    // A copy of the rows recorded so far.
    platform::PlistArray renderData();

    // Nothing for no controller, containers, input controllers and non-controllers.
    static std::optional<std::string> nameOfVC(const std::shared_ptr<NSObject>& controller);
    static std::optional<platform::PlistArray> pageInfo(const std::optional<std::string>& name, int64_t seconds);

    // Read without the lock; for tests.
    int64_t timeBackgroundForTesting() const { return timeBackground_; }
    std::optional<std::string> currentPageForTesting();

private:
    bool addRow(const std::optional<std::string>& name, int64_t seconds);  // lock held; whether added
    std::shared_ptr<_priv_RVSVexaPageInfo> currentPage();

    uint64_t timeToBackground_ = 0;
    int64_t timeBackground_ = -1;
    platform::PlistArray dataArray_;
    // Whether the last row is the background step's row for the page still current.
    bool provisionalRow_ = false;
    std::shared_ptr<_priv_RVSStack<std::shared_ptr<_priv_RVSVexaPageInfo>>> vcStack_;
};

}  // namespace rvs
