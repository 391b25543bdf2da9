// The unread badge of both containers against the fake alarm host: what each
// count shows, where it is stored, the fetch again after the alarm list, and a
// refused count that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/appmon/ContainerHarness.h"


using containertest::kAppName;

namespace {

class ContainerBadge : public containertest::BothKinds {
protected:
    // The unread counts asked for the kind's target (a list asks the same path for any read state).
    size_t countRequests() {
        auto all = service().requestsTo(qvfake::Host::AlarmReport, kind().countPath);
        return std::count_if(all.begin(), all.end(), [](const qvfake::RecordedRequest& r) {
            auto read = r.query.find("readStatus");
            return read != r.query.end() && read->second == "0";
        });
    }
};

struct BadgeCase {
    std::optional<int64_t> count;  // nullopt: the reply carries none
    std::string shown;
    int64_t storedCount;
};

TEST_P(ContainerBadge, ShowsTheTargetsUnreadCountAndStoresIt) {
    const BadgeCase cases[] = {
        {std::nullopt, "hidden", 0}, {0, "hidden", 0},  {1, "1", 1},        {98, "98", 98},
        {99, "99+", 99},             {120, "99+", 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count ? std::to_string(*c.count) : "absent");
        freshDrawer();
        replyCount(c.count);
        int announced = 0;
        NSNotificationCenter::defaultCenter()->addObserver(this, kind().countKey, nullptr,
                                                           [&announced](const NSNotification&) { ++announced; });
        auto screen = open();
        ASSERT_TRUE(screen);
        EXPECT_EQ(badge(screen), c.shown);
        EXPECT_EQ(defaults()->integerForKey(kind().countKey), c.storedCount);
        EXPECT_EQ(announced, 1);
        NSNotificationCenter::defaultCenter()->removeObserver(this, kind().countKey, nullptr);
        auto query = service().requestsTo(qvfake::Host::AlarmReport, kind().countPath);
        ASSERT_EQ(query.size(), 1u);
        EXPECT_EQ(query.front().query["type"], kind().countType);
    }
}

TEST_P(ContainerBadge, TheAlarmButtonPushesTheAlarmListAndTheBadgeIsFetchedAgainOnReturn) {
    replyCount(3);
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(badge(screen), "3");

    replyCount(120);
    ASSERT_TRUE(driver().tap("leftbar_alarm").ok);
    ASSERT_EQ(stackClasses().back(), kind().alarmClass);
    EXPECT_NE(topScreen()->title().find(kAppName), std::string::npos) << topScreen()->title();
    EXPECT_TRUE(screen->coverView()->isHidden());
    // The alarm list asks the same path for its events and, once they are in,
    // for the target's count itself: the container's own asks are the rest.
    ASSERT_TRUE(pumpUntil([&] { return countRequests() == 2; })) << countRequests();
    service().clearRequests();

    backTo(screen);
    EXPECT_EQ(badge(screen), "99+");
    EXPECT_EQ(countRequests(), 1u);
}

// A refused count is no count: a badge shown stays as it was, the stored count
// too, and a badge not yet shown stays hidden rather than show another
// target's stored count.
TEST_P(ContainerBadge, ARefusedCountChangesNeitherTheBadgeNorTheStoredCount) {
    defaults()->setInteger(7, kind().countKey);  // another target's count
    replyCount(40, -1);
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(badge(screen), "hidden");
    EXPECT_EQ(defaults()->integerForKey(kind().countKey), 7);

    replyCount(5);
    ASSERT_TRUE(driver().tap("leftbar_alarm").ok);
    backTo(screen);
    EXPECT_EQ(badge(screen), "5");

    replyCount(40, -1);
    pauseBeforeTappingAgain();
    ASSERT_TRUE(driver().tap("leftbar_alarm").ok);
    backTo(screen);
    EXPECT_EQ(badge(screen), "5");
    EXPECT_EQ(defaults()->integerForKey(kind().countKey), 5);
}

// The count of a target opened before comes back late, after the user went back
// and opened another target: it is announced, but this target's badge keeps its own.
TEST_P(ContainerBadge, ALateCountOfTheTargetOpenedBeforeNeverShowsOnTheNextTargetsBadge) {
    auto late = qvfake::Reply::json({{"status", 0}, {"totalRecoreds", 42}});
    service().setReply(qvfake::Host::AlarmReport, "POST", kind().countPath,
                       late.withDelay(std::chrono::milliseconds(2000)), {{"type", kind().countType}});
    const int64_t nextId = kind().targetId + 1;
    const std::string nextCountPath = "/alarm/alarm/" + std::to_string(nextId) + "/json/clientevent/listOrder";
    service().setReply(qvfake::Host::AlarmReport, "POST", nextCountPath,
                       qvfake::Reply::json({{"status", 0}, {"totalRecoreds", 1}}), {{"type", kind().countType}});
    int announced = 0;
    NSNotificationCenter::defaultCenter()->addObserver(this, kind().countKey, nullptr,
                                                       [&announced](const NSNotification&) { ++announced; });

    auto first = make();
    ASSERT_TRUE(first);
    show(first);
    ASSERT_TRUE(pumpUntil([&] { return countRequests() == 1; }));
    ASSERT_TRUE(driver().back().ok);
    first.reset();

    auto next =
        std::dynamic_pointer_cast<AppTargetContainer>(makeTargetScreen(kind().screenClass, nextId, "演示钱包"));
    ASSERT_TRUE(next);
    if (kind().keyUrl) msgSend(next, QV_SEL("setMobileAppId:"), containertest::kAppId);
    show(next);
    ASSERT_TRUE(pumpUntil([&] { return next->countFetchesAnswered() == 1; }));
    EXPECT_EQ(badge(next), "1");

    ASSERT_TRUE(pumpUntil([&] { return announced == 2; })) << "the late count arrives";
    EXPECT_EQ(badge(next), "1");
    NSNotificationCenter::defaultCenter()->removeObserver(this, kind().countKey, nullptr);
}

QV_CONTAINER_KINDS(ContainerBadge);

}  // namespace
