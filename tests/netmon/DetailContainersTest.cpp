// The task and transaction detail containers on the signed-in console against
// the fake service: the pages and buttons of each task kind, the period pick
// announced before it is stored, the picker's rows and first row, the unread
// badge, a transaction's page opened over the transaction, the alarm button and
// the exclusive touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/SessionKeys.h"
#include "app/TimeViewCell.h"
#include "app/TimePickerTableView.h"
#include "netmon/QVNWDetailContainers.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/ViewDump.h"
#include "tests/netmon/QuietDetailTabs.h"
#include "tests/support/StoredScreen.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;

namespace detailcontainerstest {

constexpr const char* kAlarmLog = "/netClient/alarmLog.do";
constexpr int64_t kTaskId = 501;
constexpr const char* kTaskName = "首页监测";

class DetailContainers : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        storeTimeList(11);
        replyCount(kTaskId, Reply::json({{"status", 200}, {"data", 3}}));
        qvtest::answerDetailTabsQuietly(service());
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        SignedInConsoleTest::TearDown();
    }

    static void storeTimeList(int entries) {
        platform::PlistArray labels;
        for (int i = 0; i < entries; ++i) labels.emplace_back(static_cast<int64_t>(i));
        defaults()->setObject(platform::PlistValue(labels), QVKey::nwTimeList);
    }
    void replyCount(int64_t taskId, Reply reply) {
        service().setReply(Host::Netmon, "POST", kAlarmLog, std::move(reply),
                           {{"formAction", "count"}, {"taskId", std::to_string(taskId)}});
    }
    // The count requests sent so far for `taskId`.
    size_t countsAsked(int64_t taskId) {
        auto all = service().requestsTo(Host::Netmon, kAlarmLog);
        return std::count_if(all.begin(), all.end(), [taskId](const qvfake::RecordedRequest& r) {
            auto form = r.query.find("formAction");
            auto task = r.query.find("taskId");
            return form != r.query.end() && form->second == "count" && task != r.query.end() &&
                   task->second == std::to_string(taskId);
        });
    }

    // Shown on the drawer's stack; with an alarm button, its first count answered.
    void open(const std::shared_ptr<TargetContainer>& screen) {
        show(screen);
        if (screen->alarmButton()) {
            EXPECT_TRUE(pumpUntil([&] { return screen->countFetchesAnswered() >= 1; }));
        }
        driver().settle();
    }
    std::shared_ptr<QVNWTaskDetailViewController> openTask(int64_t kind, int64_t id = kTaskId) {
        // As a task row writes it: the first tab asks for the summary of this kind.
        defaults()->setInteger(kind, QVKey::TaskSummaryType);
        auto screen = QVNWTaskDetailViewController::initWithTargetId(id, kTaskName, kind);
        open(screen);
        return screen;
    }
    std::shared_ptr<QVNWAffairDetailViewController> openAffair(int64_t id = kTaskId) {
        auto screen = QVNWAffairDetailViewController::initWithTargetId(id, kTaskName);
        open(screen);
        return screen;
    }
    // Back on the container from a screen pushed over it, its next count answered.
    void backTo(const std::shared_ptr<TargetContainer>& screen) {
        const size_t answered = screen->countFetchesAnswered();
        ASSERT_TRUE(driver().back().ok);
        ASSERT_EQ(topScreen(), screen) << driver().dumpScreen();
        if (screen->alarmButton()) {
            ASSERT_TRUE(pumpUntil([&] { return screen->countFetchesAnswered() > answered; }));
        }
        driver().settle();
    }

    // Both containers with the picker open against the stored dumps; the
    // picker's width and the gap between the buttons follow the screen's height.
    void checkScreensWithPickerOpen(const std::string& height, double pickerWidth, double spacing) {
        for (bool transaction : {false, true}) {
            const std::string name =
                std::string(transaction ? "network-affair-detail-" : "network-task-detail-") + height + ".txt";
            SCOPED_TRACE(name);
            freshDrawer();
            std::shared_ptr<TargetContainer> screen;
            if (transaction) screen = openAffair();
            else screen = openTask(0);
            // The first tab's load and the count come back before the picture is taken.
            if (screen->alarmButton()) {
                ASSERT_TRUE(pumpUntil([&] { return screen->countFetchesAnswered() > 0; }));
            }
            ASSERT_TRUE(waitForNoRequestUnderWay());
            ASSERT_TRUE(pumpUntil([&] { return qvtest::overlayTextOn(screen->currentViewController()->view()).empty(); }));
            driver().settle();
            ASSERT_TRUE(driver().tap("nav_time").ok);
            driver().settle();
            EXPECT_EQ(screen->timeTableView()->frame().size.width, pickerWidth);
            EXPECT_EQ(screen->navigationItem()->rightBarButtonItems().at(2)->width, spacing);
            EXPECT_TRUE(qvtest::matchesStoredScreen(driver().dumpScreen(), name));
        }
    }

    static std::string badge(const std::shared_ptr<TargetContainer>& screen) {
        return screen->badge()->isHidden() ? "hidden" : screen->badge()->text();
    }
    static std::vector<std::string> rows(const std::shared_ptr<TimePickerTableView>& picker) {
        std::vector<std::string> labels;
        const int64_t n = picker->numberOfRowsInSection(0);
        for (int64_t r = 0; r < n; ++r) {
            auto cell = msgSend<std::shared_ptr<UITableViewCell>>(picker, QV_SEL("tableView:cellForRowAtIndexPath:"),
                                                                  std::shared_ptr<UITableView>(picker),
                                                                  NSIndexPath::indexPathForRow(r, 0));
            auto row = std::dynamic_pointer_cast<TimeViewCell>(cell);
            labels.push_back(row ? row->titleLabel()->text() : "?");
        }
        return labels;
    }
    static std::string textIn(const platform::PlistDictionary& info, const char* key) {
        auto it = info.find(key);
        return it != info.end() && it->second.stringValue() ? *it->second.stringValue() : "(none)";
    }
    static int64_t numberIn(const platform::PlistDictionary& info, const char* key) {
        auto it = info.find(key);
        return it != info.end() && it->second.integerValue() ? *it->second.integerValue() : -100;
    }
    static std::optional<int64_t> storedNumber(const char* key) {
        auto value = defaults()->objectForKey(key);
        if (!value.integerValue()) return std::nullopt;
        return *value.integerValue();
    }
    static std::optional<int64_t> selectedRow(const std::shared_ptr<TimePickerTableView>& picker) {
        auto path = picker->indexPathForSelectedRow();
        if (!path) return std::nullopt;
        return path->row();
    }
    // The runtime class names of the container's pages, each page shown in turn.
    static std::vector<std::string> pageClasses(const std::shared_ptr<TargetContainer>& screen) {
        std::vector<std::string> names;
        for (size_t i = 0; i < screen->pageCount(); ++i) {
            screen->setSelectedIndex(i);
            auto page = screen->page(i);
            names.push_back(page ? class_getName(object_getClass(page.get())) : "none");
        }
        screen->setSelectedIndex(0);
        return names;
    }
};

struct KindCase {
    int64_t kind;
    std::vector<std::string> pages;
    bool alarmButton;
    const char* loadedNotification;
};

const std::vector<std::string> kOrdinary = {"QVNWIntelligenceViewController", "QVNWRegionViewController",
                                            "QVNWTrendViewController", "QVNWOperatorsViewController"};
const std::vector<std::string> kPing = {"QVNWPingIntelligenceViewController", "QVNWPingRegionViewController",
                                        "QVNWPingTrendViewController", "QVNWPingOperatorsViewController"};
const std::vector<std::string> kRealDevice = {"QVNWIntelligenceViewController", "QVNWRegionViewController",
                                              "QVNWTrendViewController", "QVNWRMPageOperatorsViewController"};

TEST_F(DetailContainers, EachTaskKindHasItsPagesButtonsAndLoadingPost) {
    const KindCase cases[] = {
        {0, kOrdinary, true, "ChangeShowLoading"},        {1, kOrdinary, true, "ChangeShowLoading"},
        {2, kPing, true, "ChangeShowLoading"},            {3, kOrdinary, true, "ChangeShowLoading"},
        {4, kOrdinary, false, "ChangeAffairShowLoading"}, {5, kRealDevice, true, "ChangeShowLoading"},
        {6, kRealDevice, true, "ChangeShowLoading"},      {7, kPing, true, "ChangeShowLoading"},
        {8, kOrdinary, false, "ChangeAffairShowLoading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        freshDrawer();
        std::vector<std::string> posted;
        for (const char* name : {"ChangeShowLoading", "ChangeAffairShowLoading", "ChangeTaskDetailShowLoading"}) {
            NSNotificationCenter::defaultCenter()->addObserver(
                this, name, nullptr, [&posted, name](const NSNotification&) { posted.push_back(name); });
        }
        auto screen = openTask(c.kind);
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        EXPECT_EQ(posted, std::vector<std::string>{c.loadedNotification});
        EXPECT_EQ(screen->title(), kTaskName);
        EXPECT_EQ(screen->titles, (std::vector<std::string>{"情报汇总", "地域", "趋势", "运营商"}));
        EXPECT_EQ(pageClasses(screen), c.pages);
        EXPECT_EQ(screen->menuItemWidth, 75);
        EXPECT_EQ(screen->menuHeight, 35);
        auto items = screen->navigationItem()->rightBarButtonItems();
        ASSERT_EQ(items.size(), c.alarmButton ? 4u : 2u);
        EXPECT_EQ(items[0]->width, 0);
        EXPECT_EQ(items[1]->customView.get(), static_cast<UIView*>(screen->timeButton().get()));
        if (c.alarmButton) {
            EXPECT_EQ(items[2]->width, 10);
            EXPECT_EQ(items[3]->customView.get(), static_cast<UIView*>(screen->alarmButton().get()));
            EXPECT_EQ(badge(screen), "3");
            EXPECT_EQ(countsAsked(kTaskId), 1u);
        } else {
            EXPECT_FALSE(screen->badge());
            EXPECT_EQ(countsAsked(kTaskId), 0u);
        }
        EXPECT_EQ(screen->navigationItem()->titleView(), nullptr);
    }
}

TEST_F(DetailContainers, TheTransactionContainerHasItsOwnPagesAndBothButtonsForEitherTransactionKind) {
    for (int64_t pageType : {0, 1}) {
        SCOPED_TRACE("affairPageType " + std::to_string(pageType));
        freshDrawer();
        defaults()->setInteger(pageType, QVKey::affairPageType);
        int loaded = 0;
        NSNotificationCenter::defaultCenter()->addObserver(this, "ChangeShowLoading", nullptr,
                                                           [&loaded](const NSNotification&) { ++loaded; });
        auto screen = openAffair();
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        EXPECT_EQ(loaded, 1);
        EXPECT_EQ(screen->titles, (std::vector<std::string>{"事务页面", "地域", "趋势", "运营商"}));
        EXPECT_EQ(pageClasses(screen),
                  (std::vector<std::string>{"QVNWAffairIntelligenceViewController", "QVNWAffairRegionViewController",
                                            "QVNWAffairTrendViewController", "QVNWAffairOperatorsViewController"}));
        EXPECT_EQ(screen->navigationItem()->rightBarButtonItems().size(), 4u);
        EXPECT_EQ(badge(screen), "3");
    }
}

struct PickCase {
    bool transaction;
    const char* notification;
    const char* labelInfoKey;
    const char* indexInfoKey;
    const char* storedKey;
};

// Observers take the label from the notification: the key still holds the old
// one while it is posted, and the transaction's picker has already kept its row.
TEST_F(DetailContainers, APeriodPickIsAnnouncedWithThePageInViewBeforeItIsStored) {
    const PickCase cases[] = {
        {false, "ChangeTaskDetailTimePeriod", "taskDetailTimePeriod", "taskDetailIndex", "TaskDetailTimePeriod"},
        {true, "ChangeAffairDetailTimePeriod", "affairDetailTimePeriod", "affairDetailIndex", "AffairDetailTimePeriod"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notification);
        freshDrawer();
        defaults()->setObject(platform::PlistValue(std::string("最近1小时")), c.storedKey);
        std::shared_ptr<TargetContainer> screen;
        if (c.transaction) screen = openAffair();
        else screen = openTask(0);
        screen->setSelectedIndex(2);
        driver().settle();
        struct Heard {
            std::string label;
            int64_t index;
            std::optional<std::string> storedDuringPost;
            std::optional<int64_t> rowDuringPost;
        };
        std::vector<Heard> heard;
        NSNotificationCenter::defaultCenter()->addObserver(
            this, c.notification, nullptr, [&heard, &c](const NSNotification& n) {
                heard.push_back({textIn(n.userInfo(), c.labelInfoKey), numberIn(n.userInfo(), c.indexInfoKey),
                                 defaults()->stringForKey(c.storedKey), storedNumber(QVKey::ChangeAffairDetailListIndexPath)});
            });
        ASSERT_TRUE(driver().tap("nav_time").ok);
        driver().settle();
        EXPECT_FALSE(screen->timeTableView()->isHidden());
        EXPECT_FALSE(screen->coverView()->isHidden());
        ASSERT_TRUE(driver().tap("最近7天").ok) << driver().dumpScreen();
        driver().settle();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].label, "最近7天");
        EXPECT_EQ(heard[0].index, 2);
        EXPECT_EQ(heard[0].storedDuringPost, "最近1小时");
        EXPECT_EQ(heard[0].rowDuringPost, c.transaction ? std::optional<int64_t>(6) : std::nullopt);
        EXPECT_EQ(defaults()->stringForKey(c.storedKey), "最近7天");
        EXPECT_EQ(screen->timePeriod, "最近7天");
        EXPECT_TRUE(screen->timeTableView()->isHidden());
        EXPECT_TRUE(screen->coverView()->isHidden());
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        defaults()->removeObjectForKey(QVKey::ChangeAffairDetailListIndexPath);
    }
}

struct RowCase {
    const char* name;
    bool transaction;
    std::optional<int64_t> affairRow;
    std::optional<int64_t> taskListRow;
    int timeList;
    std::optional<int64_t> selected;
};

TEST_F(DetailContainers, ThePickerOffersTheAccountsRangesAndOpensOnTheStoredRow) {
    const RowCase cases[] = {
        {"task: the transaction's row first", false, 6, 2, 11, 6},
        {"task: else the task list's", false, std::nullopt, 2, 11, 2},
        {"task: neither", false, std::nullopt, std::nullopt, 11, 0},
        {"task: a row it does not offer", false, 5, 2, 3, std::nullopt},
        {"transaction: the task list's only", true, 6, 2, 11, 2},
        {"transaction: neither", true, std::nullopt, std::nullopt, 11, 0},
        {"transaction: a row it does not offer", true, std::nullopt, 3, 3, std::nullopt},
        {"transaction: a negative row", true, std::nullopt, -1, 11, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        storeTimeList(c.timeList);
        for (auto [key, row] : {std::pair{QVKey::ChangeAffairDetailListIndexPath, c.affairRow},
                                std::pair{QVKey::ChangeTaskListIndexPath, c.taskListRow}}) {
            if (row) defaults()->setInteger(*row, key);
            else defaults()->removeObjectForKey(key);
        }
        std::shared_ptr<TargetContainer> screen;
        if (c.transaction) screen = openAffair();
        else screen = openTask(1);
        EXPECT_EQ(selectedRow(screen->timeTableView()), c.selected);
        if (c.timeList == 3) {
            EXPECT_EQ(rows(screen->timeTableView()), (std::vector<std::string>{"最近30分钟", "最近1小时", "最近6小时"}));
        } else {
            EXPECT_EQ(rows(screen->timeTableView()).size(), 11u);
        }
    }
    freshDrawer();
    defaults()->removeObjectForKey(QVKey::nwTimeList);
    EXPECT_TRUE(rows(openTask(0)->timeTableView()).empty());
}

struct BadgeCase {
    const char* name;
    Reply reply;
    std::string shown;
    std::optional<int64_t> stored;  // nullopt: nothing stored
};

TEST_F(DetailContainers, TheBadgeShowsTheTasksCountAndAFailedCountStoresAndPostsNothing) {
    const BadgeCase cases[] = {
        {"absent", Reply::json({{"status", 200}}), "hidden", 0},
        {"-1", Reply::json({{"status", 200}, {"data", -1}}), "hidden", -1},
        {"0", Reply::json({{"status", 200}, {"data", 0}}), "hidden", 0},
        {"1", Reply::json({{"status", 200}, {"data", 1}}), "1", 1},
        {"98", Reply::json({{"status", 200}, {"data", 98}}), "98", 98},
        {"99", Reply::json({{"status", 200}, {"data", 99}}), "99+", 99},
        {"1000", Reply::json({{"status", 200}, {"data", 1000}}), "99+", 1000},
        {"refused", Reply::json({{"status", 500}, {"data", 7}}), "hidden", std::nullopt},
        {"dead service", Reply::dropped(), "hidden", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        defaults()->removeObjectForKey(QVKey::unReadTaskCount);
        replyCount(kTaskId, c.reply);
        int posted = 0;
        NSNotificationCenter::defaultCenter()->addObserver(this, "unReadTaskCount", nullptr,
                                                           [&posted](const NSNotification&) { ++posted; });
        auto screen = openTask(0);
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        EXPECT_EQ(badge(screen), c.shown);
        EXPECT_EQ(posted, c.stored ? 1 : 0);
        EXPECT_EQ(storedNumber(QVKey::unReadTaskCount), c.stored);
    }
}

// A page of a transaction opens the task container for its sequence id, here
// the same number as the transaction's id: that container counts nothing, so
// the transaction's badge never shows another target's count.
TEST_F(DetailContainers, ATransactionsPageOverTheTransactionSendsNoCountAndReturningDropsItsPeriod) {
    auto affair = openAffair();
    EXPECT_EQ(badge(affair), "3");
    EXPECT_EQ(countsAsked(kTaskId), 1u);
    replyCount(kTaskId, Reply::json({{"status", 200}, {"data", 40}}));
    service().clearRequests();

    auto page = openTask(4);
    ASSERT_TRUE(driver().tap("nav_time").ok);
    driver().settle();
    ASSERT_TRUE(driver().tap("最近1天").ok);
    driver().settle();
    EXPECT_EQ(defaults()->stringForKey(QVKey::TaskDetailTimePeriod), "最近1天");
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(countsAsked(kTaskId), 0u);
    EXPECT_EQ(badge(affair), "3");

    backTo(affair);
    EXPECT_TRUE(defaults()->objectForKey(QVKey::TaskDetailTimePeriod).isNull());
    EXPECT_EQ(badge(affair), "40");
}

// Another task's container posting its count leaves this container's badge alone.
TEST_F(DetailContainers, EachContainerShowsOnlyTheCountItFetchedItself) {
    auto first = openTask(0);
    EXPECT_EQ(badge(first), "3");
    replyCount(kTaskId + 1, Reply::json({{"status", 200}, {"data", 12}}));
    auto second = openTask(1, kTaskId + 1);
    EXPECT_EQ(badge(second), "12");
    EXPECT_EQ(badge(first), "3");
}

// The count shown before may be stale: each return hides it until the new one arrives.
TEST_F(DetailContainers, TheBadgeIsHiddenAtEachReturnUntilTheNewCountArrives) {
    auto screen = openTask(0);
    EXPECT_EQ(badge(screen), "3");
    auto late = Reply::json({{"status", 200}, {"data", 5}});
    replyCount(kTaskId, late.withDelay(std::chrono::milliseconds(1500)));
    const size_t answered = screen->countFetchesAnswered();
    centre()->pushViewController(std::make_shared<UIViewController>(), false);
    driver().settle();
    ASSERT_TRUE(driver().back().ok);
    EXPECT_EQ(badge(screen), "hidden");
    ASSERT_TRUE(pumpUntil([&] { return screen->countFetchesAnswered() > answered; }));
    EXPECT_EQ(badge(screen), "5");
}

TEST_F(DetailContainers, TheAlarmButtonPushesTheTasksAlarmListAndLeavesThePickerClosed) {
    for (bool transaction : {false, true}) {
        SCOPED_TRACE(transaction ? "transaction" : "task");
        freshDrawer();
        std::shared_ptr<TargetContainer> screen;
        if (transaction) screen = openAffair();
        else screen = openTask(2);
        ASSERT_TRUE(driver().tap("nav_time").ok);
        driver().settle();
        ASSERT_FALSE(screen->timeTableView()->isHidden());
        ASSERT_TRUE(driver().tap("leftbar_alarm").ok);
        driver().settle();
        ASSERT_EQ(stackClasses().back(), "QVNWTaskListAlarmViewController");
        EXPECT_EQ(topScreen()->title(), kTaskName);
        backTo(screen);
        EXPECT_TRUE(screen->timeTableView()->isHidden());
        EXPECT_TRUE(screen->coverView()->isHidden());
        EXPECT_EQ(badge(screen), "3");
    }
}

// The platform's touch driver tracks one touch at a time; what the containers
// can be asked is that their views say so, as the dump shows it.
TEST_F(DetailContainers, BothContainersTakeTouchesExclusivelyAndTurnTheDrawerGesturesOff) {
    auto task = openTask(0);
    EXPECT_TRUE(task->view()->isExclusiveTouch());
    auto drawer = SideDrawer::drawerController(task.get());
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->openDrawerGestureModeMask, SideDrawerOpenGestureModeNone);
    auto affair = openAffair();
    EXPECT_TRUE(affair->view()->isExclusiveTouch());
    EXPECT_NE(platform::ui::dumpViewTree(affair->view()).find("exclusiveTouch"), std::string::npos);
}

class DetailContainersSmall : public DetailContainers {
protected:
    double screenHeight() const override { return 568; }
};

TEST_F(DetailContainers, BothContainersWithThePickerOpenMatchTheStoredScreensAt375x667) {
    checkScreensWithPickerOpen("667", 230, 10);
}

TEST_F(DetailContainersSmall, BothContainersWithThePickerOpenMatchTheStoredScreensAt320x568) {
    checkScreensWithPickerOpen("568", 200, 5);
}

}  // namespace detailcontainerstest

