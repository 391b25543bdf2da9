// The alarm history view model against scripted replies: which replies replace
// the rows, the row values and times, the record form of the three step models,
// and which of two overlapping requests decides.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "alarms/AlarmProcessViewModel.h"
#include "app/AlarmHistoryModels.h"
#include "platform/foundation/Clock.h"
#include "platform/kits/JsonModel.h"
#include "platform/net/NSURLError.h"
#include "tests/alarms/AlarmDataTest.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace {

constexpr const char* kHistoryPath = "/alarm/alarm/31/json/clientevent/history/777";

ordered_json step(const std::string& notify, int64_t beginTime, int64_t level = 2) {
    return {{"notify", notify}, {"beginTime", beginTime}, {"eventLevel", level}, {"threshold", "3000"},
            {"unit", "ms"},     {"metricId", 1},          {"eventType", 1},      {"targetName", "商城"}};
}

ordered_json history(int64_t status, ordered_json rows) {
    ordered_json bean = {{"eventId", 777}, {"event", step("rv.message.event.incident.open", 1)}};
    if (!rows.is_null()) bean["wrapperHistory"] = std::move(rows);
    return {{"productRoot", "/"}, {"status", status}, {"msg", ""}, {"detailBean", std::move(bean)}};
}

std::vector<std::string> notifies(AlarmProcessViewModel& vm) {
    std::vector<std::string> out;
    for (int64_t r = 0; r < vm.rowNumber(); ++r) out.push_back(vm.notifyForRow(r));
    return out;
}

class AlarmHistory : public alarmdata::AlarmDataTest {
protected:
    std::shared_ptr<AlarmProcessViewModel> vm = AlarmProcessViewModel::initWithTargetId(31, 777, 1);
    alarmdata::Outcome load(Reply reply) {
        service().setReply(Host::AlarmReport, "POST", kHistoryPath, std::move(reply));
        return fetch([&](auto done) { vm->refreshDataCompletionHandle(done); });
    }
};

TEST_F(AlarmHistory, OnlyAStatusZeroReplyReplacesTheRows) {
    const auto open = step("rv.message.event.incident.open", 1), close = step("rv.message.event.incident.close", 2);
    EXPECT_FALSE(load(Reply::json(history(0, {open, close}))).error());
    EXPECT_EQ(vm->status, 0);
    EXPECT_EQ(notifies(*vm),
              (std::vector<std::string>{"rv.message.event.incident.open", "rv.message.event.incident.close"}));

    struct Keeps {
        const char* what;
        Reply reply;
        int64_t status;  // what status reads afterwards
        bool error;
    };
    const Keeps keeps[] = {
        {"expired token", Reply::json(history(-1, {close})), -1, false},
        {"transport error", Reply::dropped(), -1, true},
        {"reply that is no object", Reply::jsonText("[1]"), -1, true},
        {"malformed reply", Reply::jsonText("{\"status\":0,"), -1, true},
    };
    for (const auto& k : keeps) {
        SCOPED_TRACE(k.what);
        auto done = load(k.reply);
        EXPECT_EQ(bool(done.error()), k.error);
        EXPECT_EQ(vm->status, k.status);
        EXPECT_EQ(vm->rowNumber(), 2) << "the rows of the last good reply stay";
    }

    for (const ordered_json& rows : {ordered_json::array(), ordered_json()}) {
        SCOPED_TRACE(rows.dump());
        load(Reply::json(history(0, {open})));
        EXPECT_FALSE(load(Reply::json(history(0, rows))).error());
        EXPECT_EQ(vm->rowNumber(), 0);
    }
    load(Reply::json({{"status", 0}}));
    EXPECT_EQ(vm->rowNumber(), 0) << "a status-0 reply without detailBean leaves no rows";
}

TEST_F(AlarmHistory, RowValuesAndTimesAndMissingRows) {
    platform::ScopedManualClock clock(1'500'000'000'000, "Asia/Shanghai");
    load(Reply::json(history(0, {step("a", 1'500'000'000'000, 3), step("b", 1'500'000'000'999), step("c", 1'500'000'059'999)})));
    ASSERT_EQ(vm->rowNumber(), 3);
    EXPECT_EQ(vm->beginTimeForRow(0), "07-14  10:40");
    EXPECT_EQ(vm->beginTimeForRow(1), vm->beginTimeForRow(0)) << "milliseconds are dropped";
    EXPECT_EQ(vm->beginTimeForRow(2), "07-14  10:40") << "and never round into the next minute";
    EXPECT_EQ(vm->eventLevelForRow(0), 3);
    EXPECT_EQ(vm->thresholdForRow(1), "3000");
    EXPECT_EQ(vm->unitForRow(1), "ms");
    EXPECT_EQ(vm->metricIdForRow(1), 1);
    EXPECT_EQ(vm->eventTypeForRow(1), 1);
    EXPECT_EQ(vm->targetNameForRow(2), "商城");

    for (int64_t row : {int64_t{3}, int64_t{-1}, int64_t{1} << 40}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(vm->alarmHistoryDetailbeanWrapperhistoryModelForRowInAlarmHistory(row), nullptr);
        EXPECT_EQ(vm->notifyForRow(row), "");
        EXPECT_EQ(vm->eventLevelForRow(row), 0);
        EXPECT_EQ(vm->beginTimeForRow(row), "");
    }
    auto empty = AlarmProcessViewModel::initWithTargetId(1, 2, 10);
    EXPECT_EQ(empty->alarmHistoryDetailbeanWrapperhistoryModelForRowInAlarmHistory(0), nullptr);
    EXPECT_EQ(empty->thresholdForRow(0), "");
}

TEST_F(AlarmHistory, TheThreeStepModelsMapOneRecord) {
    const char* record = R"({"id":5,"ID":9,"value":"12.5","uriId":"u-7","hostId":"h-3","unit":"ms","beginTime":"1500"})";
    const std::string reply = std::string(R"({"status":0,"detailBean":{"event":)") + record +
                              R"(,"history":[)" + record + R"(],"wrapperHistory":[)" + record +
                              R"(],"thresholds":{"x":1}}})";
    auto model = platform::modelFromJSON<AlarmHistoryModel>(reply);
    ASSERT_TRUE(model && model->detailBean);
    const auto& bean = *model->detailBean;
    ASSERT_TRUE(bean.event && bean.history.size() == 1 && bean.wrapperHistory.size() == 1);
    EXPECT_TRUE(bean.thresholds);
    for (const AlarmHistoryRecordModel* r :
         {static_cast<const AlarmHistoryRecordModel*>(bean.event.get()),
          static_cast<const AlarmHistoryRecordModel*>(bean.history[0].get()),
          static_cast<const AlarmHistoryRecordModel*>(bean.wrapperHistory[0].get())}) {
        EXPECT_EQ(r->ID, 5) << "\"id\" fills ID and \"ID\" fills nothing";
        EXPECT_DOUBLE_EQ(r->value, 12.5);
        EXPECT_EQ(r->uriId, "u-7");
        EXPECT_EQ(r->hostId, "h-3");
        EXPECT_EQ(r->unit, "ms");
        EXPECT_EQ(r->beginTime, 1500);
    }
}

TEST_F(AlarmHistory, AnOlderReplyArrivingAfterANewerOneChangesNothing) {
    Reply slow = Reply::json(history(0, ordered_json::array({step("old", 1)})));
    slow.delay = std::chrono::milliseconds(500);
    service().setReplies(Host::AlarmReport, "POST", kHistoryPath,
                         {slow, Reply::json(history(0, {step("new", 2), step("new", 3)}))});
    alarmdata::Outcome first, second;
    vm->getDataFromNetCompleteHandle(first.handler());
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5)));
    vm->refreshDataCompletionHandle(second.handler());
    ASSERT_TRUE(pumpUntil([&] { return first.calls() == 1 && second.calls() == 1; }));
    EXPECT_FALSE(second.error());
    ASSERT_TRUE(first.error());
    EXPECT_EQ(first.error()->code(), NSURLErrorCancelled);
    EXPECT_EQ(notifies(*vm), (std::vector<std::string>{"new", "new"}));
}

}  // namespace
