// The network alarm detail view model against the fake service: pages of the
// timeline, the reason of the first page, the step back after a failed page,
// the refused further page, replies overtaken by a refresh, the row texts, and
// the reason's show-more flag measured at the width the screen gives its text.
#include <gtest/gtest.h>

#include "alarms/QVNWAlarmDetailViewModel.h"
#include "app/QVNWAlarmModels.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/net/NSURLError.h"
#include "platform/ui/UIScreen.h"
#include "tests/alarms/AlarmDataTest.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace {

constexpr const char* kDetailLog = "/netClient/alarmLog.do";

ordered_json detailEntries(int count, int firstId) {
    auto entries = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        entries.push_back({{"id", firstId + i}, {"ctime", 1700000000000 + i}, {"name", "告警"}, {"canNext", "1"}});
    }
    return entries;
}

ordered_json detailPage(int count, int firstId, const std::string& reason1 = "r1") {
    return {{"status", 200},
            {"data", {{"isPerf", "true"}, {"reason", {{"reason1", reason1}}}, {"timeList", detailEntries(count, firstId)}}}};
}

class NetworkAlarmDetailModel : public alarmdata::AlarmDataTest {
protected:
    std::shared_ptr<QVNWAlarmDetailViewModel> vm = QVNWAlarmDetailViewModel::initWithAlarmId(5, 7);

    void script(int page, std::vector<Reply> replies) {
        service().setReplies(Host::Netmon, "POST", kDetailLog, std::move(replies),
                             {{"formAction", "viewCyc"}, {"curPage", std::to_string(page)}});
    }
    alarmdata::Outcome refresh() {
        return fetch([&](auto done) { vm->refreshDataCompletionHandle(done); });
    }
    alarmdata::Outcome more() {
        return fetch([&](auto done) { vm->getMoreDataCompletionHandle(done); });
    }
    size_t sentPages() { return service().requestsTo(Host::Netmon, kDetailLog).size(); }
};

TEST_F(NetworkAlarmDetailModel, BeforeAnyReplyItIsAnEmptyPerformanceAlarmThatRefusesAFurtherPage) {
    EXPECT_EQ(vm->rowNumber(), 0);
    EXPECT_TRUE(vm->isPerf());
    EXPECT_FALSE(vm->isHasMore());
    EXPECT_EQ(vm->reason1(), std::nullopt);
    EXPECT_EQ(vm->gName(), std::nullopt);
    EXPECT_EQ(vm->errorTypes(), std::nullopt);
    EXPECT_EQ(vm->timelistModelForRowInData(0), nullptr);

    alarmdata::Outcome out;
    vm->getMoreDataCompletionHandle(out.handler());
    ASSERT_EQ(out.calls(), 1) << "answered at once";
    ASSERT_TRUE(out.error());
    EXPECT_EQ(out.error()->code(), 999);
    EXPECT_EQ(out.error()->domain(), "");
    EXPECT_EQ(out.error()->localizedDescription(), "没有更多数据了");
    EXPECT_EQ(vm->curPage, 0);
    EXPECT_EQ(sentPages(), 0u);
}

TEST_F(NetworkAlarmDetailModel, PagesOfTwentyMayHaveMoreAndAShortOrEmptyPageEndsTheTimeline) {
    struct Case {
        std::vector<int> pages;  // entries per page, page 1 first
        int rows;
        int curPage;
    } cases[] = {{{7}, 7, 1}, {{20, 0}, 20, 2}, {{20, 20, 3}, 43, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pages));
        vm = QVNWAlarmDetailViewModel::initWithAlarmId(5, 7);
        for (size_t p = 0; p < c.pages.size(); ++p) {
            script(static_cast<int>(p + 1), {Reply::json(detailPage(c.pages[p], 100 * static_cast<int>(p)))});
        }
        ASSERT_FALSE(refresh().error());
        while (vm->isHasMore()) ASSERT_FALSE(more().error());
        EXPECT_EQ(vm->rowNumber(), c.rows);
        EXPECT_EQ(vm->curPage, c.curPage);
        EXPECT_EQ(vm->status, 200);
        auto out = more();
        ASSERT_TRUE(out.error());
        EXPECT_EQ(out.error()->code(), 999);
        EXPECT_EQ(vm->curPage, c.curPage) << "a refused page moves nothing";
        auto sent = service().requestsTo(Host::Netmon, kDetailLog);
        ASSERT_EQ(sent.size(), c.pages.size());
        for (size_t p = 0; p < sent.size(); ++p) {
            EXPECT_EQ(sent[p].query.at("curPage"), std::to_string(p + 1));
            EXPECT_EQ(sent[p].query.at("alarmid"), "5");
            EXPECT_EQ(sent[p].query.at("itemseq"), "7");
        }
        service().clearRequests();
    }
}

TEST_F(NetworkAlarmDetailModel, ARefreshReplacesTheRowsAndTheReasonWhileAnExpiredKeyKeepsThem) {
    script(1, {Reply::json(detailPage(20, 0, "first")), Reply::json({{"status", -2}}),
               Reply::json(detailPage(3, 900, "again"))});
    script(2, {Reply::json(detailPage(20, 100))});
    script(3, {Reply::json(detailPage(5, 200))});
    refresh();
    more();
    more();
    ASSERT_EQ(vm->rowNumber(), 45);

    EXPECT_FALSE(refresh().error());
    EXPECT_EQ(vm->status, -2);
    EXPECT_EQ(vm->rowNumber(), 45);
    EXPECT_EQ(vm->reason1(), "first");
    EXPECT_EQ(vm->curPage, 1);

    EXPECT_FALSE(refresh().error());
    EXPECT_EQ(vm->status, 200);
    EXPECT_EQ(vm->rowNumber(), 3);
    EXPECT_EQ(vm->IdForRow(0), 900);
    EXPECT_EQ(vm->reason1(), "again");
    EXPECT_FALSE(vm->isHasMore());
}

TEST_F(NetworkAlarmDetailModel, AFailedLaterPageStepsBackSoThatTheSamePageIsAskedForAgain) {
    struct Case {
        const char* name;
        Reply third;
        bool transportError;
    } cases[] = {{"status 500", Reply::json({{"status", 500}}), false}, {"dropped", Reply::dropped(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm = QVNWAlarmDetailViewModel::initWithAlarmId(5, 7);
        script(1, {Reply::json(detailPage(20, 0))});
        script(2, {Reply::json(detailPage(20, 100))});
        script(3, {c.third, Reply::json(detailPage(2, 200))});
        refresh();
        more();
        auto failed = more();
        EXPECT_EQ(failed.error().has_value(), c.transportError);
        EXPECT_EQ(vm->curPage, 2);
        EXPECT_EQ(vm->rowNumber(), 40);
        EXPECT_TRUE(vm->isHasMore());

        EXPECT_FALSE(more().error());
        EXPECT_EQ(vm->curPage, 3);
        EXPECT_EQ(vm->rowNumber(), 42);
        EXPECT_EQ(service().requestsTo(Host::Netmon, kDetailLog).back().query.at("curPage"), "3");
        service().clearRequests();
    }
}

TEST_F(NetworkAlarmDetailModel, AskingForMoreWhileTheFirstPageIsOnItsWaySendsNothing) {
    script(1, {Reply::json(detailPage(20, 0)).withDelay(std::chrono::milliseconds(200))});
    alarmdata::Outcome first, further;
    vm->refreshDataCompletionHandle(first.handler());
    vm->getMoreDataCompletionHandle(further.handler());
    ASSERT_EQ(further.calls(), 1);
    EXPECT_EQ(further.error()->code(), 999);
    ASSERT_TRUE(pumpUntil([&] { return first.calls() == 1; }));
    EXPECT_EQ(sentPages(), 1u);
    EXPECT_EQ(vm->curPage, 1);
    EXPECT_EQ(vm->rowNumber(), 20);
}

TEST_F(NetworkAlarmDetailModel, ALatePageAfterARefreshIsVoidAndMovesNothing) {
    script(1, {Reply::json(detailPage(20, 0)), Reply::json(detailPage(4, 500, "new"))});
    script(2, {Reply::json(detailPage(20, 100)).withDelay(std::chrono::milliseconds(300))});
    refresh();
    alarmdata::Outcome late;
    vm->getMoreDataCompletionHandle(late.handler());
    EXPECT_EQ(vm->curPage, 2);
    EXPECT_FALSE(refresh().error());
    ASSERT_EQ(late.calls(), 0) << "the page-2 reply is still on its way";
    ASSERT_TRUE(pumpUntil([&] { return late.calls() == 1; }));

    ASSERT_TRUE(late.error());
    EXPECT_EQ(late.error()->code(), NSURLErrorCancelled) << "shown as nothing";
    EXPECT_EQ(vm->rowNumber(), 4);
    EXPECT_EQ(vm->IdForRow(0), 500);
    EXPECT_EQ(vm->curPage, 1);
    EXPECT_EQ(vm->reason1(), "new");
}

TEST_F(NetworkAlarmDetailModel, RowTextsOfTheTimeline) {
    auto entry = [](ordered_json extra) {
        ordered_json e = {{"id", 1}, {"ctime", 1700000000999}, {"name", "正常"}};
        for (auto& [k, v] : extra.items()) e[k] = v;
        return e;
    };
    ordered_json list = ordered_json::array({
        entry({{"aval_percent", "97.5"}, {"canNext", "0"}, {"datapoint_error", "3"}, {"datapoint_total", "40"},
               {"errorPercent", "7.5"}}),
        entry({{"aval_percent", "--"}, {"canNext", "1"}}),
        entry({{"aval_percent", ""}}),
        entry({}),
    });
    script(1, {Reply::json({{"status", 200}, {"data", {{"isPerf", "false"}, {"timeList", list}}}})});
    refresh();
    ASSERT_EQ(vm->rowNumber(), 4);
    EXPECT_FALSE(vm->isPerf());

    const auto zone = platform::TimeZone::device();
    EXPECT_EQ(vm->ctimeForRow(0), platform::formatDate(1700000000000, "yyyy-MM-dd  HH:mm:ss", zone));
    EXPECT_NE(vm->ctimeForRow(0), platform::formatDate(1700000001000, "yyyy-MM-dd  HH:mm:ss", zone))
        << "milliseconds are cut, never carried";
    EXPECT_EQ(vm->nameForRow(0), "正常");
    EXPECT_EQ(vm->datapointErrorForRow(0), "错误数量 3");
    EXPECT_EQ(vm->datapointTotalForRow(0), "监测点数 40");
    EXPECT_EQ(vm->errorPercentForRow(0), "错误占比 7.5%");
    const std::pair<int64_t, std::string> availability[] = {{0, "可用性 97.5%"}, {1, ""}, {2, ""}, {3, ""}, {9, ""}};
    for (const auto& [row, text] : availability) EXPECT_EQ(vm->avalPercentForRow(row), text) << row;
    const std::pair<int64_t, bool> opens[] = {{0, false}, {1, true}, {3, true}, {4, false}, {-1, false}};
    for (const auto& [row, can] : opens) EXPECT_EQ(vm->canNextForRow(row), can) << row;
    EXPECT_EQ(vm->IdForRow(-1), 0);
    EXPECT_EQ(vm->ctimeForRow(4), "");
}

TEST(NetworkAlarmDetailReason, TheShowMoreFlagIsMeasuredAtTheScreensTextWidthOnlyWhenTheWidthChanges) {
    using platform::ui::DeviceProfile;
    using platform::ui::ScopedDeviceProfile;
    QVNWAlarmDetailDataReasonModel::setCollapsedTextLimit(0);
    ScopedDeviceProfile large(DeviceProfile::forScreenHeight(667));
    auto vm = QVNWAlarmDetailViewModel::initWithAlarmId(5, 7);
    vm->reasonModel = std::make_shared<QVNWAlarmDetailDataReasonModel>();
    auto& reason = *vm->reasonModel;
    EXPECT_FALSE(reason.shouldShowMoreButton);
    reason.setIsShowMoreText(true);
    EXPECT_FALSE(reason.isShowMoreText()) << "nothing to unfold: YES is refused";

    // With no limit set yet, any text needs more.
    reason.setGName("one short line");
    vm->gName();
    EXPECT_TRUE(reason.shouldShowMoreButton);
    reason.setIsShowMoreText(true);
    EXPECT_TRUE(reason.isShowMoreText());

    // A limit of three lines: the same width keeps the flag until the width changes.
    QVNWAlarmDetailDataReasonModel::setCollapsedTextLimit(3 * 13 * 1.2 + 14);
    vm->gName();
    EXPECT_TRUE(reason.shouldShowMoreButton) << "same width: not measured again";
    {
        ScopedDeviceProfile small(DeviceProfile::forScreenHeight(568));
        vm->gName();
        EXPECT_FALSE(reason.shouldShowMoreButton) << "one line fits under the limit";
        reason.setIsShowMoreText(true);
        EXPECT_FALSE(reason.isShowMoreText());

        std::string many;
        for (int i = 0; i < 40; ++i) many += "监测点,";
        reason.setGName(many);
        vm->gName();
        EXPECT_FALSE(reason.shouldShowMoreButton) << "same width again: the new text is not measured";
    }
    vm->gName();
    EXPECT_TRUE(reason.shouldShowMoreButton) << "a long text on a new width needs more";
    QVNWAlarmDetailDataReasonModel::setCollapsedTextLimit(0);
}

}  // namespace
