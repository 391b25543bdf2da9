// The five alarm lists driven on the signed-in console against the fake service:
// sections and empty rows, unread marks and colours, the tap's read mark and
// detail page, the counts, "全部已读" and its failure, expired sessions, the
// menu dots, the account without the network product, a long list, and what
// one task's list alone does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>

#include "alarms/AlarmListCells.h"
#include "alarms/AlarmListScreens.h"
#include "alarms/AlarmViwModel.h"
#include "app/Common.h"
#include "app/PromptView.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/TransitionGuards.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "tests/support/ShownTexts.h"
#include "tests/support/StoredScreen.h"
#include "tests/support/console/SignedInConsole.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace alarmlistscreenstest {

// This one path takes the network product's list, read mark, mark-all and count requests. The
// `formAction` query tells them apart ("read", "readAll", "count"), and a list request carries
// none.
constexpr const char* kAlarmLog = "/netClient/alarmLog.do";

// Builds the path of an app request: appPath(2001, "update") gives
// "/alarm/alarm/2001/json/clientevent/update". The list over all applications uses target 0.
// "listOrder" serves both the list and its count, which differ in the `operate` query.
std::string appPath(int64_t target, const char* what) {
    return "/alarm/alarm/" + std::to_string(target) + "/json/clientevent/" + what;
}

// One app event; status 1 continues, any other is relieved.
ordered_json appEvent(int64_t id, int64_t status, int64_t readStatus, int64_t targetType = 1,
                      int64_t targetId = 2001) {
    // The fields without a parameter are fixed because the tests compare against texts made from
    // them: value "1.23", unit "s" and threshold "1" come back as "1.23s，阈值1s". A targetType of 1
    // titles the row "应用：", 4 titles it "关键元素：".
    return {{"id", id},           {"status", status},         {"readStatus", readStatus}, {"targetType", targetType},
            {"targetId", targetId}, {"targetParentId", 8},     {"targetName", "商城"},      {"metricId", 1},
            {"eventType", 1},     {"eventLevel", 2},          {"value", "1.23"},          {"unit", "s"},
            {"threshold", "1"},   {"beginTime", 1765499400123}, {"timePeriod", 60},       {"endTimePeriod", "10:40"}};
}

// The item sequence is ten times the id, so a request that mixed up the two fields would show:
// alarm 1 has to be marked read with alarmid 1 and itemseq 10.
ordered_json networkAlarm(int64_t id, int64_t hasRead) {
    return {{"alarm_id", id}, {"itemseq", id * 10},        {"taskName", "首页"},
            {"name", "核心组"}, {"starttime", 1765503600456}, {"hasRead", hasRead}};
}

// One of the four lists, and how its requests look.
struct ListCase {
    const char* name;
    AlarmListKind kind;
    int64_t target;    // of the list (app side)
    const char* type;  // the list type the app requests carry
    const char* noContinuing;
    const char* noRelieved;
    const char* detailClass;
    // Splits the cases by the service they talk to. Network lists use Host::Netmon and report
    // success as status 200; the others use Host::AlarmReport and report it as 0.
    bool network() const { return kind == AlarmListKind::Network || kind == AlarmListKind::Task; }
};

// The tests pick cases by position as well as looping over them: 0 is the account's list, 1 the
// application's, 3 the network's and 4 the task's. A new case belongs at the end, or the indexes
// must change with it.
const ListCase kLists[] = {
    {"all applications", AlarmListKind::Account, 0, "10", ShownText::appNoContinuingAlarm, ShownText::appNoRelievedAlarm,
     "AlarmProcessViewController"},
    {"one application", AlarmListKind::Application, 2001, "1", ShownText::appNoContinuingAlarm,
     ShownText::appNoRelievedAlarm, "AlarmProcessViewController"},
    {"one key URL", AlarmListKind::KeyUrl, 3101, "2", ShownText::appNoContinuingAlarm, ShownText::appNoRelievedAlarm,
     "AlarmProcessViewController"},
    {"network", AlarmListKind::Network, 0, "", ShownText::taskNoContinuingAlarm, ShownText::taskNoRelievedAlarm,
     "QVNWAlarmDetailViewController"},
    {"one task", AlarmListKind::Task, 7001, "", ShownText::taskNoContinuingAlarm, ShownText::taskNoRelievedAlarm,
     "QVNWAlarmDetailViewController"},
};
// Bound by position, so it has to move along if the table above is reordered.
const ListCase& kTaskList = kLists[4];

// The account and network lists have screens of their own. The other three are made from a class
// name, a target id and a title; the id has to equal `c.target`, since the expected request paths
// and queries use it.
std::shared_ptr<UIViewController> makeList(const ListCase& c) {
    switch (c.kind) {
        case AlarmListKind::Account: return std::make_shared<AlarmViewController>();
        case AlarmListKind::Application: return makeTargetScreen("AppListAlarmViewController", c.target, "商城");
        case AlarmListKind::KeyUrl: return makeTargetScreen("KeyUrlListAlarmViewController", c.target, "/pay");
        case AlarmListKind::Network: return std::make_shared<QVNWAlarmViewController>();
        case AlarmListKind::Task: return makeTargetScreen("QVNWTaskListAlarmViewController", c.target, "首页任务");
    }
    // Reached only by a kind without a case above; `open` then finds no list and reports the
    // failure.
    return nullptr;
}

// The screens are tried one class after another, because the helpers hold them as plain view
// controllers. A screen class added to `makeList` needs its line here too, or `open` gets null.
std::shared_ptr<AlarmListController> listOf(const std::shared_ptr<UIViewController>& vc) {
    if (auto s = std::dynamic_pointer_cast<AlarmViewController>(vc)) return s->list();
    if (auto s = std::dynamic_pointer_cast<QVNWAlarmViewController>(vc)) return s->list();
    if (auto s = std::dynamic_pointer_cast<AppListAlarmViewController>(vc)) return s->list();
    if (auto s = std::dynamic_pointer_cast<KeyUrlListAlarmViewController>(vc)) return s->list();
    if (auto s = std::dynamic_pointer_cast<QVNWTaskListAlarmViewController>(vc)) return s->list();
    return nullptr;
}

// Row first, then section. Section 0 holds the continuing alarms and section 1 the relieved ones.
std::shared_ptr<NSIndexPath> at(int64_t row, int64_t section) { return NSIndexPath::indexPathForRow(row, section); }

class AlarmListScreens : public qvtest::SignedInConsoleTest {
protected:
    // The list's replies: continuing and relieved alarms of the case's product.
    // (Vectors: a braced single alarm would otherwise make an object, not a list.)
    void scriptList(const ListCase& c, const std::vector<ordered_json>& continuingAlarms,
                    const std::vector<ordered_json>& relievedAlarms, int64_t status = -100) {
        // Both start as arrays, so a list without alarms is sent as [] and not as null.
        ordered_json continuing = ordered_json::array(), relieved = ordered_json::array();
        for (auto& e : continuingAlarms) continuing.push_back(e);
        for (auto& e : relievedAlarms) relieved.push_back(e);
        // A status of -100 stands for "the product's success status", 200 or 0. It lets callers
        // pass real failure codes such as -1 and -2 through the same parameter.
        if (c.network()) {
            // The network reply keeps the two groups in separate arrays. It is set without a query
            // condition, whereas the tests that script a mark name its `formAction`.
            service().setReply(Host::Netmon, "POST", kAlarmLog,
                               Reply::json({{"status", status == -100 ? 200 : status},
                                            {"data", {{"sustainAlarm", continuing}, {"clearAlarm", relieved}}}}));
            return;
        }
        // The app reply has a single array: continuing events first, relieved ones after them. The
        // sections come from each event's own status.
        ordered_json events = ordered_json::array();
        for (auto& e : continuing) events.push_back(e);
        for (auto& e : relieved) events.push_back(e);
        // Tied to operate=0, because the count goes to the same path with operate=1 and gets a
        // reply of its own.
        service().setReply(Host::AlarmReport, "POST", appPath(c.target, "listOrder"),
                           Reply::json({{"status", status == -100 ? 0 : status},
                                        {"totalRecoreds", events.size()},
                                        {"events", events}}),
                           {{"operate", "0"}});
    }
    // Read statuses 0, 1 and 2 in the continuing section cover unread, read and an unexpected
    // value. The relieved alarm is unread on purpose: it must show no mark all the same. The third
    // app event also has another target type, for the other title.
    void scriptMixed(const ListCase& c) {
        if (c.network()) {
            scriptList(c, {networkAlarm(1, 0), networkAlarm(2, 1), networkAlarm(3, 2)}, {networkAlarm(4, 0)});
        } else {
            scriptList(c, {appEvent(1, 1, 0), appEvent(2, 1, 1), appEvent(3, 1, 2, 4)}, {appEvent(4, 2, 0)});
        }
    }
    // Both counts come from one read of the service's record: the count request follows the
    // list's at once, and two reads could take the list's from the first and the count's from
    // the second.
    size_t listRequests(const ListCase& c) {
        // Adding a bool adds 0 or 1, so the loops below count the matching requests.
        size_t n = 0;
        if (!c.network()) {
            for (auto& r : service().requestsTo(Host::AlarmReport, appPath(c.target, "listOrder"))) n += !isCount(r);
            return n;
        }
        // A network list request is recognised by having no `formAction` at all; marks and counts
        // on the same path have one.
        for (auto& r : service().requestsTo(Host::Netmon, kAlarmLog)) n += !r.query.contains("formAction");
        return n;
    }
    // Meaningful for the app lists only, as it looks at the app service. Network counts are found
    // with netmonQueries("count").
    size_t countRequests(const ListCase& c) {
        size_t n = 0;
        for (auto& r : service().requestsTo(Host::AlarmReport, appPath(c.target, "listOrder"))) n += isCount(r);
        return n;
    }
    // A request without `operate` is taken for a list request, not for a count.
    static bool isCount(const qvfake::RecordedRequest& r) {
        auto it = r.query.find("operate");
        return it != r.query.end() && it->second == "1";
    }
    // Gives the queries of the requests with this `formAction`, in the order the service returns
    // them, so [0] is the first and back() the last. An empty argument selects the list requests.
    std::vector<std::map<std::string, std::string>> netmonQueries(const std::string& formAction) {
        std::vector<std::map<std::string, std::string>> out;
        for (auto& r : service().requestsTo(Host::Netmon, kAlarmLog)) {
            auto it = r.query.find("formAction");
            // A missing parameter is compared as an empty text, which is what makes
            // netmonQueries("") find the list requests.
            if ((it == r.query.end() ? "" : it->second) == formAction) out.push_back(r.query);
        }
        return out;
    }

    // Shows the list and waits until its first reply is on the screen, not only sent: the
    // overlay that the reply hides is gone and, for a reply with the success status, the
    // footer it puts under the table (the prompt or an empty view) is there. A reply that
    // asks for a new session (`listed` false) puts no footer.
    std::shared_ptr<AlarmListController> open(const ListCase& c, bool listed = true) {
        // Kept in the fixture, because the wait below, `tapMarkAll` and the tests' own navigation
        // steps use the screen that was opened last.
        screen = makeList(c);
        show(screen);
        auto list = listOf(screen);
        // EXPECT and an explicit return are needed here: the ASSERT macros return without a value
        // and do not compile in a function that returns one. The callers assert on the result.
        EXPECT_TRUE(list);
        if (!list) return nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            return listRequests(c) >= 1 && toastOn(screen->view()).empty() &&
                   (!listed || list->tableView()->tableFooterView() != nullptr);
        }));
        driver().settle();
        return list;
    }
    void pull(const std::shared_ptr<AlarmListController>& list, const ListCase& c) {
        // Taken before the pull starts, so that the request it sends counts as new however many
        // went before.
        size_t before = listRequests(c);
        platform::RefreshHeader::of(list->tableView())->beginRefreshing();
        // Waits for the request and for the header to stop, so the reply has been dealt with when
        // the caller looks at the table. A failed ASSERT leaves this helper only; the test goes on
        // after it.
        ASSERT_TRUE(pumpUntil([&] {
            return listRequests(c) > before && !platform::RefreshHeader::of(list->tableView())->isRefreshing();
        }));
        driver().settle();
    }
    static std::shared_ptr<QVAppAlarmTableViewCell> row(const std::shared_ptr<AlarmListController>& list, int64_t r,
                                                        int64_t s) {
        // Null when the table has no cell for the row or the cell is of another class, as the
        // empty row's is. Tests assert on it before they use the cell.
        return std::dynamic_pointer_cast<QVAppAlarmTableViewCell>(list->tableView()->cellForRowAtIndexPath(at(r, s)));
    }
    static std::string emptyRowText(const std::shared_ptr<AlarmListController>& list, int64_t s) {
        auto cell = std::dynamic_pointer_cast<QVAppAlarmNoDataCell>(list->tableView()->cellForRowAtIndexPath(at(0, s)));
        return cell ? cell->titleLabel()->text() : "(no empty row)";
    }
    // Unread marks of the continuing rows 0..2, as "shown"/"hidden".
    static std::vector<bool> marks(const std::shared_ptr<AlarmListController>& list) {
        // Laid out now, without running the loop: no reply can arrive meanwhile.
        list->tableView()->setNeedsLayout();
        // The cells take up a changed mark state during layout, so without this the marks read
        // below could be those from before a tap.
        list->tableView()->layoutIfNeeded();
        std::vector<bool> shown;
        // The result has three entries whatever the row count, and a row that is not there counts
        // as hidden. A task list with two alarms, the first unread, therefore gives {true, false,
        // false}.
        for (int64_t r = 0; r < 3; ++r) {
            auto cell = row(list, r, 0);
            shown.push_back(cell && !cell->identifyingLabel()->isHidden());
        }
        return shown;
    }
    void tapMarkAll() {
        auto items = screen->navigationItem()->rightBarButtonItems();
        // The mark-all button is the custom view of the middle one of three right items. Screens
        // without these items, such as the task's list, cannot use this helper.
        ASSERT_EQ(items.size(), 3u);
        auto container = std::dynamic_pointer_cast<UIButton>(items[1]->customView);
        ASSERT_TRUE(container);
        // Each tap is a new touch: the repeat guard of plain buttons is not what is tested here.
        ButtonRepeatGuard::resetState(container.get());
        container->sendActionsForControlEvents(UIControlEventTouchUpInside);
    }

    // Replaced by each `open`, so in a loop it belongs to the case under way.
    std::shared_ptr<UIViewController> screen;
};

}  // namespace alarmlistscreenstest

using namespace alarmlistscreenstest;

TEST_F(AlarmListScreens, EmptyListsShowNoSectionButThePromptAndOnlyRelievedAlarmsShowTheEmptyRow) {
    for (const auto& c : kLists) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        scriptList(c, {}, {});
        auto list = open(c);
        ASSERT_TRUE(list);
        // With no alarms of either kind the table has no section at all, not two sections with
        // empty rows. The prompt in the footer takes their place.
        EXPECT_EQ(list->tableView()->numberOfSections(), 0);
        auto prompt = std::dynamic_pointer_cast<PromptView>(list->tableView()->tableFooterView());
        ASSERT_TRUE(prompt);
        EXPECT_FALSE(prompt->isHidden());
        EXPECT_EQ(prompt->promptLabel()->text(), ShownText::noAlarms);

        // Only relieved alarms: the continuing section holds the empty row, whose tap does nothing.
        scriptList(c, {}, {c.network() ? networkAlarm(4, 0) : appEvent(4, 2, 0)});
        pull(list, c);
        // One alarm in either group is enough for both sections; the group without alarms then has
        // a single row with its own text.
        ASSERT_EQ(list->tableView()->numberOfSections(), 2);
        EXPECT_TRUE(list->tableView()->tableFooterView()->isHidden());
        EXPECT_EQ(emptyRowText(list, 0), c.noContinuing);
        // Now the other way round, a continuing alarm and no relieved one, so the empty row moves
        // to section 1.
        scriptList(c, {c.network() ? networkAlarm(1, 0) : appEvent(1, 1, 0)}, {});
        pull(list, c);
        EXPECT_EQ(emptyRowText(list, 1), c.noRelieved);
        // Back to relieved alarms only, because the tap below needs the empty row at row 0 of
        // section 0.
        scriptList(c, {}, {c.network() ? networkAlarm(4, 0) : appEvent(4, 2, 0)});
        pull(list, c);
        // Forgets the requests of opening and pulling, so that whatever is found below was sent by
        // the tap.
        service().clearRequests();
        list->tableView()->userSelectRowAtIndexPath(at(0, 0));
        driver().settle();
        EXPECT_EQ(topScreen(), screen);
        // One sum covers both products: the app's read mark for target 2001 and the network's
        // "read" request. Either would make it greater than 0.
        EXPECT_EQ(sent(Host::AlarmReport, appPath(2001, "update")) + netmonQueries("read").size(), 0u);
    }
}

TEST_F(AlarmListScreens, MarksFollowTheReadStatusInTheContinuingSectionOnlyAndRelievedRowsAreGrey) {
    for (const auto& c : kLists) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        scriptMixed(c);
        auto list = open(c);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
        // Unread 0 shows, read 1 hides, any other value: a new app row keeps its shown mark, a network row shows it.
        EXPECT_EQ(marks(list), (std::vector<bool>{true, false, true}));
        // This alarm has read status 0, which shows a mark in section 0. That it is hidden here
        // proves that the section decides before the status does.
        auto relieved = row(list, 0, 1);
        ASSERT_TRUE(relieved);
        EXPECT_TRUE(relieved->identifyingLabel()->isHidden());
        EXPECT_EQ(platform::ui::colorText(relieved->titleLabel()->textColor()), "#919ba6ff");
        EXPECT_EQ(platform::ui::colorText(relieved->detailLabel()->textColor()), "#919ba6ff");
        EXPECT_EQ(platform::ui::colorText(row(list, 0, 0)->titleLabel()->textColor()), "#eef2f6ff");
        // The last row of a section has no separator.
        EXPECT_FALSE(row(list, 0, 0)->lineView()->isHidden());
        // Row 2 is the last of three. The relieved alarm checked next is the first and the last
        // row of its section, so it has no separator either.
        EXPECT_TRUE(row(list, 2, 0)->lineView()->isHidden());
        EXPECT_TRUE(relieved->lineView()->isHidden());
        EXPECT_EQ(row(list, 0, 0)->titleLabel()->attributedText()->lineSpacing(), 7);

        // Metric 1, type 1 and level 2 are the values `appEvent` sets. The expected line is built
        // from the same lookups the names come from, so a changed name does not break this test.
        const std::string metricLine = QuvarelConst::thresholdForMetricId(1).value_or("") +
                                       QuvarelConst::eventTypeStr(1).value_or("") +
                                       QuvarelConst::eventLevelStr(2).value_or("");
        if (c.network()) {
            EXPECT_EQ(row(list, 0, 0)->titleLabel()->text(), "任务：首页");
            EXPECT_EQ(row(list, 0, 0)->detailLabel()->text(), "核心组");
        } else {
            EXPECT_EQ(row(list, 0, 0)->titleLabel()->text(), "应用：商城");
            EXPECT_EQ(row(list, 2, 0)->titleLabel()->text(), "关键元素：商城");
            EXPECT_EQ(row(list, 0, 0)->detailLabel()->text(), metricLine);
            // The cell is compared with the row data, not with a fixed time. The check after it is
            // needed because two empty texts would be equal too.
            EXPECT_EQ(row(list, 0, 0)->timeLabel()->text(), list->rows().look(0, 0).time);
            EXPECT_NE(row(list, 0, 0)->timeLabel()->text(), "");
        }
    }
}

TEST_F(AlarmListScreens, MissingNamesAreEmptyTextsAndTheDetailJoinsTheValuesWithoutSeparators) {
    const ListCase& c = kLists[0];
    // The ids set below have no name in the lookups and the target name is taken out altogether,
    // so each text has to cope with a missing part.
    auto unnamed = appEvent(1, 1, 0);
    unnamed["metricId"] = 99999;
    unnamed["eventType"] = 77;
    unnamed["eventLevel"] = 9;
    unnamed.erase("targetName");
    scriptList(c, {appEvent(5, 1, 0), unnamed}, {});
    auto list = open(c);
    ASSERT_TRUE(list);
    // A cast to a reference throws if the list holds other rows, so the test fails here and not on
    // a null pointer later.
    auto& rows = dynamic_cast<AppAlarmRows&>(list->rows());
    const std::string m = QuvarelConst::thresholdForMetricId(1).value_or(""), t = QuvarelConst::eventTypeStr(1).value_or(""),
                      l = QuvarelConst::eventLevelStr(2).value_or("");
    // With an empty metric name the comparison below could not tell whether the name was put in
    // both places.
    ASSERT_FALSE(m.empty());
    // The first line joins metric, type and level. The second joins the metric again with value
    // 1.23, unit s, and the threshold 1 with the same unit.
    EXPECT_EQ(rows.pageArguments(0, 0).detailText, m + t + l + "\n" + m + "1.23s，阈值1s");
    EXPECT_EQ(row(list, 1, 0)->titleLabel()->text(), "应用：");
    EXPECT_EQ(row(list, 1, 0)->detailLabel()->text(), "");
    // Without names the first line is empty but its line break stays, and the second line starts
    // directly with the value.
    EXPECT_EQ(rows.pageArguments(1, 0).detailText, "\n1.23s，阈值1s");
    EXPECT_EQ(rows.pageArguments(7, 0).titleText, "应用：");  // a row the list does not hold
}

TEST_F(AlarmListScreens, ATapHidesTheMarkSendsTheReadMarkPushesTheDetailAndRefreshesTheNamedCount) {
    for (const auto& c : kLists) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        // Each case must store its count anew; a value left in the defaults would satisfy the wait
        // at the end of the case by itself.
        defaults()->removeObjectForKey(QVKey::unReadAppListCount);
        defaults()->removeObjectForKey(QVKey::unReadKeyListCount);
        scriptMixed(c);
        // The read mark goes to the target of the event, not of the list. The key URL list has
        // target 3101, yet its mark is sent to 2001, while its count goes to the path of 3101.
        service().setReply(Host::AlarmReport, "POST", appPath(2001, "update"), Reply::json({{"status", 0}}));
        service().setReply(Host::AlarmReport, "POST", appPath(c.target, "listOrder"),
                           Reply::json({{"status", 0}, {"totalRecoreds", 6}}), {{"operate", "1"}});
        auto list = open(c);
        ASSERT_TRUE(list);
        // From here on the record holds only what follows the tap. The last check of the loop
        // relies on it: no list request may be in the record by then.
        service().clearRequests();
        list->tableView()->userSelectRowAtIndexPath(at(0, 0));
        driver().settle();
        EXPECT_EQ(stackClasses().back(), c.detailClass);

        if (c.network()) {
            auto page = dynamic_cast<NetworkAlarmRows&>(list->rows()).pageArguments(0, 0);
            EXPECT_EQ(page.titleText, "任务：首页");
            EXPECT_EQ(page.detailText, "警报组名称：核心组");
            EXPECT_EQ(page.headTitle, std::optional<std::string>("警报持续中"));
            EXPECT_EQ(page.timeText, list->rows().look(0, 0).time);
            EXPECT_EQ(page.alarmId, 1);
            EXPECT_EQ(page.itemseq, 10);
            // Row 0 of section 1 is the relieved alarm, so the heading follows the section the row
            // was taken from.
            EXPECT_EQ(dynamic_cast<NetworkAlarmRows&>(list->rows()).pageArguments(0, 1).headTitle,
                      std::optional<std::string>("警报解除"));
            // The replies are not awaited one by one: the test needs both the read mark and the
            // count that follows it before it looks at their queries.
            ASSERT_TRUE(pumpUntil([&] { return !netmonQueries("read").empty() && !netmonQueries("count").empty(); }));
            EXPECT_EQ(netmonQueries("read")[0]["alarmid"], "1");
            EXPECT_EQ(netmonQueries("read")[0]["itemseq"], "10");
            // The total of 9 is not scripted in this test, unlike the 6 that the app lists store
            // below.
            ASSERT_TRUE(pumpUntil([&] { return defaults()->integerForKey(QVKey::nwUnReadCont) == 9; }));
        } else {
            auto page = dynamic_cast<AppAlarmRows&>(list->rows()).pageArguments(0, 0);
            EXPECT_EQ(page.titleText, "应用：商城");
            EXPECT_EQ(page.headTitle, "警报持续中");
            EXPECT_EQ(page.timeText, list->rows().look(0, 0).time);
            EXPECT_EQ(page.targetId, 2001);
            EXPECT_EQ(page.eventId, 1);
            // The page carries the type of the list it was opened from, 10, 1 or 2, which is not
            // the event's own target type.
            EXPECT_EQ(std::to_string(page.type), c.type);
            EXPECT_EQ(page.metricId, 1);
            EXPECT_EQ(page.targetType, 1);
            EXPECT_EQ(page.targetParentId, 8);
            EXPECT_EQ(page.timePeriod, 60);
            EXPECT_EQ(page.endTime, "10:40");
            EXPECT_EQ(page.threshold, "1");
            EXPECT_EQ(dynamic_cast<AppAlarmRows&>(list->rows()).pageArguments(0, 1).headTitle, "警报解除");
            auto mark = waitForQuery(Host::AlarmReport, appPath(2001, "update"));
            // A single mark names its event and has userFlag 0. Marking all sends no event id,
            // target type 0 and userFlag 1.
            EXPECT_EQ(mark["eventIds"], "1");
            EXPECT_EQ(mark["targetType"], "1");
            EXPECT_EQ(mark["userFlag"], "0");
            EXPECT_EQ(mark["type"], c.type);
            // After the mark: the count the list names.
            const char* key = c.kind == AlarmListKind::Account       ? QVKey::unReadCont
                              : c.kind == AlarmListKind::Application ? QVKey::unReadAppListCount
                                                                     : QVKey::unReadKeyListCount;
            ASSERT_TRUE(pumpUntil([&] { return defaults()->integerForKey(key) == 6; }));
        }
        // The row's mark is hidden on its cell though the list was not fetched again.
        screen->navigationController()->popViewControllerAnimated(false);
        driver().settle();
        auto cell = row(list, 0, 0);
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->identifyingLabel()->isHidden());
        EXPECT_EQ(listRequests(c), 0u);
    }
}

TEST_F(AlarmListScreens, CountsAreStoredAndPostedOnlyAfterASuccessfulReply) {
    const ListCase& application = kLists[1];
    int posts = 0;
    // The callback holds a reference to the local counter, so the observer has to be removed
    // before the test ends.
    NSNotificationCenter::defaultCenter()->addObserver(this, QVNotification::unReadAppListCount, nullptr,
                                                       [&](const NSNotification&) { ++posts; });
    // Two replies in order: the count sent on opening the list gets 3, the count after the read
    // mark gets status 5, which is a failure.
    service().setReplies(Host::AlarmReport, "POST", appPath(2001, "listOrder"),
                         {Reply::json({{"status", 0}, {"totalRecoreds", 3}}), Reply::json({{"status", 5}})},
                         {{"operate", "1"}});
    // The mark itself has to succeed, so that the tap leads on to the second count.
    service().setReply(Host::AlarmReport, "POST", appPath(2001, "update"), Reply::json({{"status", 0}}));
    scriptMixed(application);
    auto list = open(application);
    ASSERT_TRUE(list);
    ASSERT_TRUE(pumpUntil([&] { return defaults()->integerForKey(QVKey::unReadAppListCount) == 3; }));
    EXPECT_EQ(posts, 1);
    // The next count fails: the stored count stays and nothing is posted.
    list->tableView()->userSelectRowAtIndexPath(at(0, 0));
    // This shows only that the count was sent. The wait after it is needed, or the checks would
    // run before the failing reply could have changed anything.
    ASSERT_TRUE(pumpUntil([&] { return countRequests(application) == 2; }));
    ASSERT_TRUE(waitForNoRequestUnderWay()) << "the failing count's reply came";
    EXPECT_EQ(defaults()->integerForKey(QVKey::unReadAppListCount), 3);
    EXPECT_EQ(posts, 1);
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

TEST_F(AlarmListScreens, MarkAllReadHidesTheMarksUntilTheNextPullAndAFailureBringsThemBack) {
    // `tapMarkAll` needs a screen with three items on the right, which is why not all lists are
    // looped over here.
    for (const ListCase& c : {kLists[0], kLists[3]}) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        scriptMixed(c);
        // Replaces the reply to mark-all alone and leaves the scripted list as it is, so that a
        // later pull still reports the alarms as unread.
        auto markAll = [&](Reply reply) {
            if (c.network()) {
                service().setReply(Host::Netmon, "POST", kAlarmLog, std::move(reply), {{"formAction", "readAll"}});
            } else {
                service().setReply(Host::AlarmReport, "POST", appPath(0, "update"), std::move(reply));
            }
        };
        markAll(Reply::json({{"status", c.network() ? 200 : 0}}));
        auto list = open(c);
        ASSERT_TRUE(list);
        ASSERT_EQ(marks(list), (std::vector<bool>{true, false, true}));

        tapMarkAll();
        // `marks` lays the table out without running the loop, so the marks are gone before the
        // request can have been answered.
        EXPECT_EQ(marks(list), (std::vector<bool>{false, false, false}));  // at once
        if (c.network()) {
            ASSERT_TRUE(pumpUntil([&] { return !netmonQueries("readAll").empty(); }));
        } else {
            auto query = waitForQuery(Host::AlarmReport, appPath(0, "update"));
            // No event ids and userFlag 1 mean all events of the account; the type is that of the
            // account's list.
            EXPECT_EQ(query["eventIds"], "");
            EXPECT_EQ(query["targetType"], "0");
            EXPECT_EQ(query["userFlag"], "1");
            EXPECT_EQ(query["type"], "10");
        }
        drain();
        driver().settle();
        // A successful reply keeps the marks hidden, although the rows still carry the read
        // statuses from before.
        EXPECT_EQ(marks(list), (std::vector<bool>{false, false, false}));
        // The next successful pull shows what the service still reports.
        pull(list, c);
        // The scripted list has not changed, so fresh rows bring back the marks of statuses 0 and
        // 2. Hiding them lasted only until this reply.
        EXPECT_EQ(marks(list), (std::vector<bool>{true, false, true}));

        // A refused mark-all: the marks come back and the failure shows.
        markAll(Reply::json({{"status", c.network() ? 500 : 3}}));
        tapMarkAll();
        // Hidden at once again, since the list does not know yet that the service will refuse.
        EXPECT_EQ(marks(list), (std::vector<bool>{false, false, false}));
        // The flag is what hides the marks after the tap. It goes back to false when the failure
        // has been handled, which makes it the sign to wait for.
        ASSERT_TRUE(pumpUntil([&] { return list->isBtnClick() == false; }));
        driver().settle();
        EXPECT_EQ(marks(list), (std::vector<bool>{true, false, true}));
        // The two products report a refusal in different words.
        EXPECT_EQ(toastOn(Common::currentView(nullptr)), c.network() ? "网络连接失败" : "网络连接超时");
        // A transport failure does the same.
        markAll(Reply::dropped());
        tapMarkAll();
        ASSERT_TRUE(pumpUntil([&] { return list->isBtnClick() == false; }));
        driver().settle();
        EXPECT_EQ(marks(list), (std::vector<bool>{true, false, true}));
    }
}

TEST_F(AlarmListScreens, AnExpiredSessionRenewsTheTokenOrKeyWithoutFetchingAgain) {
    for (const auto& c : kLists) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        // The codes for an expired session differ: -2 from the network service and -1 from the app
        // service.
        scriptList(c, {}, {}, c.network() ? -2 : -1);
        // Such a reply puts no footer under the table, so `open` must not wait for one.
        auto list = open(c, false);
        ASSERT_TRUE(list);
        const char* renewal = c.network() ? "/netClient/login.do" : "/api/auth/token.json";
        ASSERT_TRUE(pumpUntil([&] { return sent(c.network() ? Host::Netmon : Host::Auth, renewal) == 1; }));
        // The renewal's reply is handled once its token or key is stored; a fetch it started would go now.
        ASSERT_TRUE(pumpUntil([&] {
            return defaults()->stringForKey(c.network() ? QVKey::authKey : QVKey::token).value_or("") ==
                   (c.network() ? "key-1" : "tok-1");
        }));
        // Gives a fetch that the renewal might have started the time to reach the service. Only
        // then does a count of one request mean that none followed.
        drain();
        EXPECT_EQ(listRequests(c), 1u);
        EXPECT_EQ(toastOn(Common::currentView(nullptr)), "");
        // The table stays empty, without prompt, until a pull succeeds.
        EXPECT_EQ(list->tableView()->numberOfSections(), 0);
        // The prompt says that there are no alarms, which a reply without a valid session cannot
        // tell.
        EXPECT_FALSE(std::dynamic_pointer_cast<PromptView>(list->tableView()->tableFooterView()));
    }
}

TEST_F(AlarmListScreens, TheMenuDotsFollowTheStoredCounts) {
    for (const ListCase& c : {kLists[0], kLists[3]}) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        scriptMixed(c);
        auto list = open(c);
        ASSERT_TRUE(list);
        auto base = std::dynamic_pointer_cast<QVBaseViewController>(screen);
        ASSERT_TRUE(base && base->label && base->label2);
        struct Step {
            int64_t app, network;
            bool appDot, networkDot;
        };
        // The order matters: the first step turns the network dot on, so the second proves that it
        // goes off again, and the third has both on.
        for (const Step& s : {Step{0, 3, false, true}, Step{2, 0, true, false}, Step{1, 1, true, true}}) {
            defaults()->setInteger(s.app, QVKey::unReadCont);
            defaults()->setInteger(s.network, QVKey::nwUnReadCont);
            // One notification is posted, but both dots are checked. In the step {2, 0} the app's
            // notification alone has to hide the network dot as well, so either one must make the
            // screen read both counts.
            const char* name = s.app > 0 ? QVNotification::unReadCont : QVNotification::nwUnReadCont;
            NSNotificationCenter::defaultCenter()->postNotificationName(name, nullptr);
            // No wait is needed: posting a notification runs its observers before it returns.
            EXPECT_EQ(!base->label->isHidden(), s.appDot);
            EXPECT_EQ(!base->label2->isHidden(), s.networkDot);
        }
    }
}

TEST_F(AlarmListScreens, AnAccountWithoutTheNetworkProductSeesTheNoticeAndSendsNothing) {
    // In spite of its name, a true value here means that the account lacks the network product.
    defaults()->setBool(true, QVKey::netWorkPermissions);
    service().clearRequests();
    auto home = topScreen();
    screen = std::make_shared<QVNWAlarmViewController>();
    show(screen);
    auto list = listOf(screen);
    ASSERT_TRUE(list);
    EXPECT_TRUE(driver().findText(ShownText::noNetworkProduct));
    // Mark-all and the pull are both tried, as each would send a request on an account with the
    // product.
    tapMarkAll();
    platform::RefreshHeader::of(list->tableView())->beginRefreshing();
    // Checked directly after the start, without running the loop: the refresh has to end by
    // itself, since no reply will come to end it.
    EXPECT_FALSE(platform::RefreshHeader::of(list->tableView())->isRefreshing());
    // Back on the applications screen, which counts the app alarms (only) as it appears.
    bool homeCounted = false;
    // Listens only to what the home screen posts, as the sign that its own count has finished.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
        QVNotification::unReadCont, home, nullptr, [&](const NSNotification&) { homeCounted = true; });
    // Start of the stretch in which requests to the app's alarm service are allowed. It ends at
    // `beforeAgain`, taken once the home screen has counted.
    const size_t beforeHome = service().requests().size();
    screen->navigationController()->popViewControllerAnimated(false);
    ASSERT_EQ(topScreen(), home);
    ASSERT_TRUE(pumpUntil([&] { return homeCounted; }));
    NSNotificationCenter::defaultCenter()->removeObserver(token);
    const size_t beforeAgain = service().requests().size();
    show(screen);
    // A request sent now arrives after any the screen had sent.
    QuvarelTool::getTokenFromNetCompleteHandle([](const auto&) {});
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Auth, "/api/auth/token.json") == 1; }));
    const auto requests = service().requests();
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].host, Host::Netmon) << requests[i].target;
        // Requests from `beforeHome` up to, but not including, `beforeAgain` may be the home
        // screen's count. Outside that stretch the app's alarm service must not be asked, and the
        // network service nowhere at all.
        if (i < beforeHome || i >= beforeAgain) {
            EXPECT_NE(requests[i].host, Host::AlarmReport) << requests[i].target;
        }
    }
}

TEST_F(AlarmListScreens, ScrollingFourteenHundredAlarmsKeepsOnlyTheShownCellsAndABoundedPoolAlive) {
    const ListCase& c = kLists[0];
    std::vector<ordered_json> continuing;
    for (int64_t i = 0; i < 1400; ++i) continuing.push_back(appEvent(i + 1, 1, i % 2));
    scriptList(c, continuing, {});
    auto list = open(c);
    ASSERT_TRUE(list);
    auto table = list->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 1400);
    // Weak pointers, so that the test itself keeps no cell alive. Ordering them by owner still
    // works after a cell is gone, and a cell that is used again counts once.
    std::set<std::weak_ptr<UITableViewCell>, std::owner_less<std::weak_ptr<UITableViewCell>>> seen;
    size_t mostShown = 0;
    const double page = table->bounds().size.height;
    const double end = table->contentSize().height - page;
    // Half-page steps overlap, so no row is jumped over. Going half a page past `end` makes the
    // last step land on it: with a page of 600 and an end of 1000, y runs 0, 300, 600, 900, 1200,
    // and the last becomes 1000.
    for (double y = 0; y < end + page / 2; y += page / 2) {
        table->setContentOffset({0, std::min(y, end)});
        table->layoutIfNeeded();
        auto shown = table->visibleCells();
        mostShown = std::max(mostShown, shown.size());
        for (auto& cell : shown) seen.insert(cell);
    }
    // The cell exists only if the scrolling really got to the end of the list.
    EXPECT_TRUE(row(list, 1399, 0)) << "the last row was reached";
    size_t alive = 0;
    for (auto& weak : seen) alive += !weak.expired();
    // Many different cells must have been on the screen. Otherwise a small number alive would show
    // only that few were ever made, not that the others were let go.
    EXPECT_GT(seen.size(), 200u);
    // The shown ones and at most one pool's worth.
    EXPECT_LE(alive, 2 * std::max(mostShown, platform::ui::CellReuse<UITableViewCell>::kMinSpares));
}

TEST_F(AlarmListScreens, OfTwoOverlappingLoadsTheNewerReplyStaysWhicheverArrivesLast) {
    const ListCase& c = kLists[1];
    scriptList(c, {appEvent(1, 1, 0)}, {});
    auto list = open(c);
    ASSERT_TRUE(list);
    // Makes a successful reply with that many unread continuing alarms, so the row count tells
    // which reply the table shows.
    auto reply = [](size_t alarms) {
        ordered_json events = ordered_json::array();
        for (size_t i = 0; i < alarms; ++i) events.push_back(appEvent(static_cast<int64_t>(i) + 1, 1, 0));
        return Reply::json({{"status", 0}, {"totalRecoreds", alarms}, {"events", events}});
    };
    // The older load's reply (three alarms) comes after the newer one's (two).
    service().setReplies(Host::AlarmReport, "POST", appPath(c.target, "listOrder"),
                         {reply(3).withDelay(std::chrono::milliseconds(600)), reply(2)}, {{"operate", "0"}});
    list->pullToRefresh();
    // The second load may start only when the first request has arrived, because the replies are
    // given out in order. The 2 is the request of `open` plus this one.
    ASSERT_TRUE(pumpUntil([&] { return listRequests(c) == 2; }));
    list->pullToRefresh();
    ASSERT_TRUE(pumpUntil([&] { return list->rows().rowCount(0) == 2; }));
    // The older reply, delayed, has come too.
    ASSERT_TRUE(waitForNoRequestUnderWay());
    // Both the rows and the table are checked again after the late reply: three here would mean
    // that it had replaced the newer one.
    EXPECT_EQ(list->rows().rowCount(0), 2);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(toastOn(Common::currentView(nullptr)), "");
}

TEST_F(AlarmListScreens, ATaskListAsksForItsTaskAndHandsOffTheContainersLoadingAsAPushedScreen) {
    std::vector<std::string> posted;
    // The third name is listened to although it must not come: the comparison below accepts just
    // the first two, in this order.
    for (const char* name : {"ChangeTaskDetailShowLoading", "ChangeAffairShowLoading", "ChangeShowLoading"}) {
        // The name is copied into the callback because the loop variable changes; the list of
        // posts is shared by reference.
        NSNotificationCenter::defaultCenter()->addObserver(this, name, nullptr,
                                                           [&posted, name](const NSNotification&) { posted.push_back(name); });
    }
    // Drops the pages recorded so far, so that the open pages checked below are those of this
    // screen.
    AnalyticsClient::shared().reset();
    scriptList(kTaskList, {networkAlarm(1, 0), networkAlarm(2, 1)}, {});
    auto list = open(kTaskList);
    ASSERT_TRUE(list);
    // Removed straight after opening, so the comparison covers the opening and nothing that later
    // steps post.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    EXPECT_EQ(posted, (std::vector<std::string>{"ChangeTaskDetailShowLoading", "ChangeAffairShowLoading"}));
    ASSERT_EQ(netmonQueries("").size(), 1u);
    EXPECT_EQ(netmonQueries("")[0]["taskId"], "7001");
    EXPECT_EQ(screen->title(), "首页任务");
    EXPECT_TRUE(screen->navigationItem()->leftBarButtonItem());
    // The task's list has no items on the right and so no mark-all button.
    EXPECT_TRUE(screen->navigationItem()->rightBarButtonItems().empty());
    EXPECT_EQ(list->tableView()->contentInset().bottom, 64);
    EXPECT_EQ(list->tableView()->contentInset().top, 0);
    auto drawer = SideDrawer::drawerController(screen.get());
    ASSERT_TRUE(drawer);
    // No bit is set in the mask, so no gesture opens the drawer while this screen is shown.
    EXPECT_EQ(drawer->openDrawerGestureModeMask, 0u);
    EXPECT_EQ(AnalyticsClient::shared().openPages(), (std::vector<std::string>{"Network任务警报"}));
    // Two continuing alarms, the first unread: one mark, and no separator under the second.
    EXPECT_EQ(marks(list), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(row(list, 1, 0)->lineView()->isHidden());
    EXPECT_EQ(row(list, 0, 0)->titleLabel()->text(), "任务：首页");
    EXPECT_EQ(row(list, 0, 0)->titleLabel()->attributedText()->lineSpacing(), 7);

    // No continuing alarm and three relieved ones.
    scriptList(kTaskList, {}, {networkAlarm(4, 0), networkAlarm(5, 0), networkAlarm(6, 1)});
    pull(list, kTaskList);
    // The last list request is the pull's. It has to name the task too, not just the first load.
    EXPECT_EQ(netmonQueries("").back()["taskId"], "7001");
    ASSERT_EQ(list->tableView()->numberOfSections(), 2);
    // The single row is the empty row, not an alarm.
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(emptyRowText(list, 0), "您的任务表现完美,暂无持续中警报");
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(1), 3);
    // Two of the three relieved alarms are unread, and still no row may show a mark.
    for (int64_t r = 0; r < 3; ++r) {
        auto cell = row(list, r, 1);
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->identifyingLabel()->isHidden());
        EXPECT_EQ(platform::ui::colorText(cell->titleLabel()->textColor()), "#919ba6ff");
    }
}

TEST_F(AlarmListScreens, ATaskListRefreshesTheNetworkTotalOnlyAfterAReadMarkTheServiceTook) {
    struct MarkCase {
        const char* name;
        Reply reply;
        // Whether the network total has to be fetched and stored after this reply.
        bool counted;
    };
    const MarkCase cases[] = {
        {"answered 200", Reply::json({{"status", 200}}), true},
        {"answered 500", Reply::json({{"status", 500}}), false},
        {"dropped", Reply::dropped(), false},
    };
    for (const auto& m : cases) {
        SCOPED_TRACE(m.name);
        freshDrawer();
        // An absent key reads as 0, which is what the cases without a count expect at the end.
        defaults()->removeObjectForKey(QVKey::nwUnReadCont);
        int posts = 0;
        NSNotificationCenter::defaultCenter()->addObserver(this, "nwUnReadCont", nullptr,
                                                           [&](const NSNotification&) { ++posts; });
        // Set for the read mark alone, so the list still loads when the mark is refused or
        // dropped.
        service().setReply(Host::Netmon, "POST", kAlarmLog, m.reply, {{"formAction", "read"}});
        scriptList(kTaskList, {networkAlarm(1, 0), networkAlarm(2, 1)}, {networkAlarm(3, 1)});
        auto list = open(kTaskList);
        ASSERT_TRUE(list);
        service().clearRequests();
        // The tapped alarm is relieved and already read; its mark is sent all the same.
        list->tableView()->userSelectRowAtIndexPath(at(0, 1));
        driver().settle();
        // The detail opens whatever the mark's fate.
        EXPECT_EQ(stackClasses().back(), "QVNWAlarmDetailViewController");
        ASSERT_TRUE(pumpUntil([&] { return !netmonQueries("read").empty(); }));
        EXPECT_EQ(netmonQueries("read")[0]["alarmid"], "3");
        if (m.counted) {
            // By the time the notification arrives the new total has to be stored, since it is
            // read right after without another wait.
            ASSERT_TRUE(pumpUntil([&] { return posts == 1; }));
            EXPECT_EQ(defaults()->integerForKey(QVKey::nwUnReadCont), 9);
        } else {
            // First the mark's reply has to be in, then the loop gets time to send a count.
            // Without both, finding no count would prove nothing.
            ASSERT_TRUE(waitForNoRequestUnderWay());
            drain();
            EXPECT_TRUE(netmonQueries("count").empty());
            EXPECT_EQ(posts, 0);
            EXPECT_EQ(defaults()->integerForKey(QVKey::nwUnReadCont), 0);
        }
        // The callback refers to the counter of this round, so it must not outlive the round.
        NSNotificationCenter::defaultCenter()->removeObserver(this);
    }
}

TEST_F(AlarmListScreens, ATaskListMatchesTheStoredScreenAt375x667) {
    scriptList(kTaskList, {networkAlarm(1, 0), networkAlarm(2, 1)}, {networkAlarm(3, 1)});
    auto list = open(kTaskList);
    ASSERT_TRUE(list);
    // Setting the variable to a file path also writes a picture to look at; the result of the test
    // does not depend on it.
    if (const char* png = std::getenv("QVMO_SNAPSHOT")) driver().snapshot(png);
    // The comparison is made on a text dump of the screen, so a wanted change of the layout needs
    // a new stored file as well.
    EXPECT_TRUE(qvtest::matchesStoredScreen(driver().dumpScreen(), "network-task-alarms-667.txt"));
}
