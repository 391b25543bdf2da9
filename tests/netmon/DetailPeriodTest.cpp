// The period a network detail page loads with: each order of stored keys, the
// default when none holds a label, and its start time on a manual clock.
#include <gtest/gtest.h>

#include <optional>

#include "app/SessionKeys.h"
#include "netmon/QVNWDetailPeriod.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/SandboxHome.h"

namespace detailperiodtest {

using Keys = QVNWDetailPeriod::Keys;

// Pins down which stored label a network detail page starts from and which start time that label
// gives. The first test runs a table: for each row it writes or removes the three stored labels,
// then asks for the label under that row's order of keys. The second fixes the clock and reads
// start times under two orders. Both work on the standard user defaults inside a SandboxHome, so
// each test first sets or clears the labels its orders could find.
struct PeriodCase {
    const char* name;
    std::optional<std::string> task, affair, list;  // "TaskDetailTimePeriod", "AffairDetailTimePeriod", "networkTimePeriod"
    Keys keys;
    std::string label;
};

TEST(DetailPeriod, APageTakesTheFirstStoredLabelOfItsOrderElseTheLastThirtyMinutes) {
    qvtest::SandboxHome home;
    const PeriodCase cases[] = {
        {"task first", "最近1天", "最近7天", "最近1小时", Keys::TaskThenAffair, "最近1天"},
        {"then the transaction's", std::nullopt, "最近7天", "最近1小时", Keys::TaskThenAffair, "最近7天"},
        {"then the list's", std::nullopt, std::nullopt, "最近1小时", Keys::TaskThenAffair, "最近1小时"},
        {"none", std::nullopt, std::nullopt, std::nullopt, Keys::TaskThenAffair, "最近30分钟"},
        {"an empty label counts as none", "", std::nullopt, "最近3天", Keys::TaskThenAffair, "最近3天"},
        {"ping pages skip the transaction's", std::nullopt, "最近7天", "最近1小时", Keys::Task, "最近1小时"},
        {"ping pages: the task's", "最近6小时", "最近7天", "最近1小时", Keys::Task, "最近6小时"},
        {"transaction pages skip the task's", "最近1天", std::nullopt, "最近1小时", Keys::Affair, "最近1小时"},
        {"transaction pages: their own", "最近1天", "最近7天", "最近1小时", Keys::Affair, "最近7天"},
        {"transaction pages: none", "最近1天", std::nullopt, std::nullopt, Keys::Affair, "最近30分钟"},
    };
    auto store = NSUserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store outlives a row, so a label missing from this row has to be removed. Otherwise
        // the second row would still find the first row's "最近1天" under the task key.
        for (auto [key, value] : {std::pair{QVKey::TaskDetailTimePeriod, c.task},
                                  std::pair{QVKey::AffairDetailTimePeriod, c.affair},
                                  std::pair{QVKey::networkTimePeriod, c.list}}) {
            // An empty string is a present value and is stored, unlike nullopt; this is how the
            // empty-label row differs from the "none" row.
            if (value) store->setObject(platform::PlistValue(*value), key);
            else store->removeObjectForKey(key);
        }
        EXPECT_EQ(QVNWDetailPeriod::label(c.keys), c.label);
    }
}

TEST(DetailPeriod, TheStartTimeIsThePeriodBeforeNowToTheMinute) {
    qvtest::SandboxHome home;
    // 2017-07-14 10:40:10 in Shanghai.
    platform::ScopedManualClock clock(1'500'000'010'000, "Asia/Shanghai");
    auto store = NSUserDefaults::standardUserDefaults();
    store->removeObjectForKey(QVKey::TaskDetailTimePeriod);
    store->removeObjectForKey(QVKey::networkTimePeriod);
    store->setObject(platform::PlistValue(std::string("最近6小时")), QVKey::AffairDetailTimePeriod);
    // Six hours before 10:40:10 is 04:40:10, and the seconds are dropped.
    EXPECT_EQ(QVNWDetailPeriod::startTime(Keys::Affair), "2017-07-14 04:40");
    // The Task order passes over the transaction's stored six hours and finds nothing else, so the
    // default thirty minutes apply: 10:40 becomes 10:10.
    EXPECT_EQ(QVNWDetailPeriod::startTime(Keys::Task), "2017-07-14 10:10");
}

}  // namespace detailperiodtest
