// The list view models of both products against scripted replies: how a reply
// fills the two sections, which replies keep the rows, the row texts, replies
// of unexpected shape, and which of two overlapping requests decides.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "alarms/AlarmViwModel.h"
#include "alarms/QVNWAlarmListViewModel.h"
#include "alarms/QVNWAlarmReadAllViewModel.h"
#include "app/AlarmViewModels.h"
#include "app/AlarmNetManager.h"
#include "app/QVNWAlarmModels.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/net/NSURLError.h"
#include "tests/alarms/AlarmDataTest.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace {

constexpr const char* kAccountList = "/alarm/alarm/0/json/clientevent/listOrder";
// The network list, the single read mark and the read-all mark all post to this one path, so a
// reply scripted for it serves whichever of them asks next. The formAction query value tells the
// two read marks apart.
constexpr const char* kAlarmLog = "/netClient/alarmLog.do";

// The value travels as text, because the row getters work on the text the service sent. The
// beginTime is in milliseconds since 1970.
ordered_json event(int64_t id, int64_t status, const std::string& value = "1.5", int64_t beginTime = 0) {
    return {{"id", id}, {"status", status}, {"value", value}, {"beginTime", beginTime}, {"targetName", "商城"}};
}

// The key totalRecoreds must keep this spelling, since the view model reads its total from it.
ordered_json appList(int64_t status, ordered_json events, int64_t total) {
    return {{"status", status}, {"msg", "m"}, {"totalRecoreds", total}, {"events", std::move(events)}};
}

// The other fields follow from the id, so a row read from the wrong place shows up: id 2 gives
// itemseq 20 and hasRead 0, id 1 gives itemseq 10 and hasRead 1. The task name differs from the
// name by its prefix.
ordered_json alarm(int64_t id, const std::string& name, int64_t starttime = 0) {
    return {{"alarm_id", id}, {"itemseq", id * 10}, {"taskName", "任务" + name}, {"name", name},
            {"starttime", starttime}, {"hasRead", id % 2}};
}

// Here the service has already divided the rows into two lists, unlike the app events, which the
// view model sorts by their status.
ordered_json networkList(int64_t status, ordered_json sustain, ordered_json clear) {
    return {{"status", status}, {"data", {{"sustainAlarm", std::move(sustain)}, {"clearAlarm", std::move(clear)}}}};
}

std::vector<int64_t> ids(const AlarmViwModel::Events& events) {
    std::vector<int64_t> out;
    for (auto& e : events) out.push_back(e->ID);
    return out;
}

// A template, so that it takes either section of the network list; the rows just have to point to
// something with an alarmId.
template <class Rows>
std::vector<int64_t> alarmIds(const Rows& rows) {
    std::vector<int64_t> out;
    for (auto& r : rows) out.push_back(r->alarmId);
    return out;
}

class AlarmLists : public alarmdata::AlarmDataTest {
protected:
    // The reply is scripted before the request starts, so the request is certain to meet it. The
    // overload is picked by the view model's type, which also settles the host and path.
    alarmdata::Outcome load(const std::shared_ptr<AlarmViwModel>& vm, Reply reply) {
        service().setReply(Host::AlarmReport, "POST", kAccountList, std::move(reply));
        return fetch([&](auto done) { vm->refreshDataCompletionHandle(done); });
    }
    alarmdata::Outcome load(const std::shared_ptr<QVNWAlarmListViewModel>& vm, Reply reply) {
        service().setReply(Host::Netmon, "POST", kAlarmLog, std::move(reply));
        return fetch([&](auto done) { vm->getDataFromNetCompleteHandle(done); });
    }
};

// Events with status 1 go to the first section and those with 2 or 0 to the second, both in the
// order received. Statuses 1, 2, 0, 1 for ids 1 to 4 therefore give {1, 4} and {2, 3}.
TEST_F(AlarmLists, AppEventsSplitByStatusAndOnlyAStatusZeroReplyReplacesThem) {
    auto vm = AlarmViwModel::initWithTargetId(0, 10);
    auto out = load(vm, Reply::json(appList(0, {event(1, 1), event(2, 2), event(3, 0), event(4, 1)}, 9)));
    EXPECT_FALSE(out.error());
    EXPECT_EQ(ids(vm->conDataArr), (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(ids(vm->remDataArr), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(vm->conRowNumber(), 2);
    EXPECT_EQ(vm->remRowNumber(), 2);
    EXPECT_EQ(vm->totalRecoreds, 9);
    EXPECT_EQ(vm->eventIdForRow(1, 7), 3) << "every section but 0 is the relieved one";

    // These replies carry an event with id 8 and a total of 1, so applying one would be seen at
    // once against the kept {1, 4} and 9. The status itself is stored even though the rows are
    // not.
    for (int64_t status : {-1, -2, 500}) {
        SCOPED_TRACE(status);
        out = load(vm, Reply::json(appList(status, ordered_json::array({event(8, 1)}), 1)));
        EXPECT_FALSE(out.error()) << "a reply arrived; the screen reads the status";
        EXPECT_EQ(vm->status, status);
        EXPECT_EQ(ids(vm->conDataArr), (std::vector<int64_t>{1, 4}));
        EXPECT_EQ(vm->totalRecoreds, 9);
    }

    // An empty list with status 0 is a valid answer and clears both sections; only the status
    // decides whether rows are kept.
    out = load(vm, Reply::json(appList(0, ordered_json::array(), 0)));
    EXPECT_EQ(vm->status, 0);
    EXPECT_EQ(vm->conRowNumber() + vm->remRowNumber(), 0);
    EXPECT_EQ(vm->totalRecoreds, 0);

    // The last request came from a refresh and asks for page 0. The type is the 10 given to
    // initWithTargetId.
    auto sent = service().requestsTo(Host::AlarmReport, kAccountList);
    EXPECT_EQ(sent.back().query["pageNo"], "0");
    EXPECT_EQ(sent.back().query["type"], "10");
}

TEST_F(AlarmLists, AppRowTextsShortenValuesAndDropMilliseconds) {
    // The begin times are shown in local time, so the zone is fixed: 1700000000000 is 22:13:20 UTC
    // on 14 November 2023, which is 06:13 on the 15th in Shanghai.
    platform::ScopedManualClock clock(1'500'000'000'000, "Asia/Shanghai");
    struct Value {
        const char* sent;
        const char* shown;
    };
    // More than two digits after the last point lead to rounding to two places and dropping
    // trailing zeros: 12.346 gives 12.35 and 12.000 gives 12. Shorter texts stay as sent, so 3.10
    // keeps its zero. Text that is no proper number yields what can be read from its front, 1.2
    // for 1.2.345, or 0.
    const Value values[] = {{"12.346", "12.35"}, {"12.500", "12.5"}, {"12.000", "12"}, {"3.10", "3.10"},
                            {"12.5", "12.5"},    {"7", "7"},         {"", ""},         {"1.2.345", "1.2"},
                            {"abc.defg", "0"}};
    ordered_json events = ordered_json::array();
    // Status 2 puts these in section 1, where the row equals the index in the table. The two
    // events added below have status 1 and become rows 0 and 1 of section 0.
    for (size_t i = 0; i < std::size(values); ++i) events.push_back(event(int64_t(i), 2, values[i].sent));
    events.push_back(event(100, 1, "1", 1700000000000));
    events.push_back(event(101, 1, "1", 1700000000999));
    auto vm = AlarmViwModel::initWithTargetId(0, 10);
    load(vm, Reply::json(appList(0, events, 11)));

    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(values[i].sent);
        EXPECT_EQ(vm->valueForRow(int64_t(i), 1), values[i].shown);
    }
    EXPECT_EQ(vm->beginTimeForRow(0, 0), "2023-11-15  06:13");
    EXPECT_EQ(vm->beginTimeForRow(1, 0), vm->beginTimeForRow(0, 0)) << "milliseconds are dropped, not rounded";
    EXPECT_EQ(vm->targetNameForRow(1, 0), "商城");

    // Rows the sections do not hold.
    const std::pair<int64_t, int64_t> missing[] = {{2, 0}, {-1, 0}, {int64_t(std::size(values)), 1}, {-3, 2}};
    // In turn: one past the end of section 0, a negative row, one past the end of section 1, and a
    // negative row in a section above 1. The getters must check the range themselves and fall back
    // to null, 0 or an empty text.
    for (auto [row, section] : missing) {
        SCOPED_TRACE(std::to_string(row) + "/" + std::to_string(section));
        EXPECT_EQ(vm->alarmEventsModelForRowInAlarm(row, section), nullptr);
        EXPECT_EQ(vm->eventIdForRow(row, section), 0);
        EXPECT_EQ(vm->statusForRow(row, section), 0);
        EXPECT_EQ(vm->targetNameForRow(row, section), "");
        EXPECT_EQ(vm->valueForRow(row, section), "");
        EXPECT_EQ(vm->beginTimeForRow(row, section), "");
    }
    // A view model that has never loaded must give the same defaults as a row out of range.
    auto empty = AlarmViwModel::initWithTargetId(0, 10);
    EXPECT_EQ(empty->readStatusForRow(0, 0), 0);
    EXPECT_EQ(empty->endTimeForRow(0, 1), "");
}

TEST_F(AlarmLists, NetworkSectionsComeFromA200ReplyAndOtherStatusesKeepThem) {
    auto vm = QVNWAlarmListViewModel::initWithTaskId("");
    auto out = load(vm, Reply::json(networkList(200, {alarm(1, "a", 1700000000999), alarm(2, "b")},
                                                ordered_json::array({alarm(3, "c")}))));
    EXPECT_FALSE(out.error());
    EXPECT_EQ(alarmIds(vm->susDataArr), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(alarmIds(vm->cleDataArr), (std::vector<int64_t>{3}));
    EXPECT_EQ(vm->nameForRow(0, 0), "a");
    EXPECT_EQ(vm->taskNameForRow(0, 1), "任务c");
    EXPECT_EQ(vm->itemseqForRow(1, 0), 20);
    EXPECT_EQ(vm->hasReadForRow(0, 0), 1);
    EXPECT_EQ(vm->alarmIdForRow(0, 5), 3) << "every section but 0 is the cleared one";
    // The reply holds 1700000000999 and the expected text is made from 1700000000000. The format
    // shows seconds, so rounding up would give another text. No zone is fixed here, hence the
    // device's own on the expected side.
    EXPECT_EQ(vm->startTimeForRow(0, 0),
              platform::formatDate(1700000000000, "yyyy-MM-dd HH:mm:ss", platform::TimeZone::device()));
    EXPECT_EQ(vm->alarmIdForRow(1, 1), 0);
    EXPECT_EQ(vm->nameForRow(-1, 0), "");
    EXPECT_EQ(vm->startTimeForRow(9, 0), "");

    // Both lists are empty in these replies, so applying one would clear the sections instead of
    // leaving 2 and 1 rows.
    for (int64_t status : {-2, 500}) {
        SCOPED_TRACE(status);
        out = load(vm, Reply::json(networkList(status, ordered_json::array(), ordered_json::array())));
        EXPECT_FALSE(out.error());
        EXPECT_EQ(vm->status, status);
        EXPECT_EQ(vm->susRowNumber(), 2);
        EXPECT_EQ(vm->cleRowNumber(), 1);
    }
    load(vm, Reply::json(networkList(200, ordered_json::array(), ordered_json::array())));
    EXPECT_EQ(vm->susRowNumber() + vm->cleRowNumber(), 0);
    EXPECT_EQ(service().requestsTo(Host::Netmon, kAlarmLog).back().query["taskId"], "");
}

TEST_F(AlarmLists, RepliesOfUnexpectedShapeGiveDefaultsAndNonObjectsChangeNothing) {
    // A good row comes first, so that the odd replies below have something to replace.
    auto vm = AlarmViwModel::initWithTargetId(0, 10);
    load(vm, Reply::json(appList(0, ordered_json::array({event(1, 1)}), 1)));

    // Text where numbers belong, nulls and wrong shapes: defaults, never a throw.
    auto out = load(vm, Reply::jsonText(R"({"status":"0","totalRecoreds":null,"events":[
        {"id":"12345","status":"1","value":null,"beginTime":"x","targetName":7},
        {"id":99999999999999999999,"status":{},"threshold":[1]}, null, 5, "text"]})"));
    EXPECT_FALSE(out.error());
    // The reply's status "0" reads as 0, so it is applied. Of its five entries the null, the 5 and
    // the text are skipped. The first object's status "1" reads as 1; the second's {} becomes 0
    // and lands in the other section.
    ASSERT_EQ(vm->conRowNumber(), 1);
    ASSERT_EQ(vm->remRowNumber(), 1);
    EXPECT_EQ(vm->eventIdForRow(0, 0), 12345);
    EXPECT_EQ(vm->valueForRow(0, 0), "");
    EXPECT_EQ(vm->targetNameForRow(0, 0), "7");
    EXPECT_EQ(vm->thresholdForRow(0, 1), "");
    EXPECT_EQ(vm->eventIdForRow(0, 1), INT64_MAX) << "a huge number clamps";
    EXPECT_EQ(vm->totalRecoreds, 0);

    // The reply still counts as applied: the old rows go and the total becomes 4.
    out = load(vm, Reply::jsonText(R"({"status":0,"events":{"id":3},"totalRecoreds":4})"));
    EXPECT_EQ(vm->conRowNumber() + vm->remRowNumber(), 0) << "events that are no array read as none";
    EXPECT_EQ(vm->totalRecoreds, 4);

    load(vm, Reply::json(appList(0, ordered_json::array({event(1, 1)}), 1)));
    auto network = QVNWAlarmListViewModel::initWithTaskId("7");
    load(network, Reply::json(networkList(200, ordered_json::array({alarm(1, "a")}), ordered_json::array())));
    // Each body is valid JSON but no object. That is reported as a decoding error, and rows and
    // status stay as the last good reply left them, 0 for the app list and 200 for the network
    // one.
    for (const char* body : {"[1,2]", "\"text\"", "17", "null"}) {
        SCOPED_TRACE(body);
        out = load(vm, Reply::jsonText(body));
        ASSERT_TRUE(out.error());
        EXPECT_EQ(out.error()->code(), NSURLErrorCannotDecodeContentData);
        EXPECT_EQ(vm->conRowNumber(), 1);
        EXPECT_EQ(vm->status, 0);
        out = load(network, Reply::jsonText(body));
        ASSERT_TRUE(out.error());
        EXPECT_EQ(network->susRowNumber(), 1);
        EXPECT_EQ(network->status, 200);
    }
    // A null list and a missing one both read as empty, and since the status is 200 they replace
    // the kept row.
    out = load(network, Reply::jsonText(R"({"status":200,"data":{"sustainAlarm":null}})"));
    EXPECT_FALSE(out.error());
    EXPECT_EQ(network->susRowNumber() + network->cleRowNumber(), 0);
    out = load(network, Reply::jsonText(R"({"status":200,"data":[]})"));
    EXPECT_EQ(network->susRowNumber() + network->cleRowNumber(), 0);
}

TEST_F(AlarmLists, ReadMarksKeepTheStatusTheServiceAnswered) {
    auto app = AlarmUpdateViewModel::initWithType(10);
    auto one = std::make_shared<QVNWAlarmReadViewModel>();
    auto all = std::make_shared<QVNWAlarmReadAllViewModel>();
    // Any status that arrives is stored as it is and is no error for the completion; judging it is
    // left to the caller.
    for (int64_t status : {0, 200, -1, -2}) {
        SCOPED_TRACE(status);
        service().setReply(Host::AlarmReport, "POST", "/alarm/alarm/0/json/clientevent/update",
                           Reply::json({{"status", status}, {"msg", "m"}}));
        service().setReply(Host::Netmon, "POST", kAlarmLog, Reply::json({{"status", status}, {"msg", "m"}}));
        EXPECT_FALSE(fetch([&](auto done) { app->getDataFromNetTargetId(0, "", 0, 1, done); }).error());
        EXPECT_FALSE(fetch([&](auto done) { one->getDataFromNetAlarmId(5, 7, done); }).error());
        EXPECT_FALSE(fetch([&](auto done) { all->getDataFromNetCompleteHandle(done); }).error());
        EXPECT_EQ(app->status, status);
        EXPECT_EQ(one->status, status);
        EXPECT_EQ(all->status, status);
    }
    // The last pass of the loop left -2 in the view model, which is the value that must survive
    // here.
    service().setReply(Host::Netmon, "POST", kAlarmLog, Reply::dropped());
    EXPECT_TRUE(fetch([&](auto done) { all->getDataFromNetCompleteHandle(done); }).error());
    EXPECT_EQ(all->status, -2) << "a transport error changes nothing";
    // In each pass the single mark is sent before the read-all one, and the dropped request was a
    // read-all too, so the first and last requests show one formAction each.
    auto sent = service().requestsTo(Host::Netmon, kAlarmLog);
    EXPECT_EQ(sent.front().query["formAction"], "read");
    EXPECT_EQ(sent.back().query["formAction"], "readAll");
}

TEST_F(AlarmLists, OnlyTheNewestRequestsReplyIsAppliedAndEveryCompletionRuns) {
    // The first reply is slow: it arrives after the second request's.
    Reply slow = Reply::json(appList(0, ordered_json::array({event(1, 1)}), 1));
    slow.delay = std::chrono::milliseconds(500);
    // Replies are handed out in the order the requests arrive: the first request takes the slow
    // one, the second the quick one.
    service().setReplies(Host::AlarmReport, "POST", kAccountList,
                         {slow, Reply::json(appList(0, ordered_json::array({event(2, 2)}), 1))});
    auto vm = AlarmViwModel::initWithTargetId(0, 10);
    alarmdata::Outcome first, second;
    vm->getDataFromNetCompleteHandle(first.handler());
    // Without this wait the second request could reach the service first and take the slow reply,
    // which would turn the test round.
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5)));
    vm->refreshDataCompletionHandle(second.handler());
    // Both completions must have run exactly once, which also means that the slow reply is in
    // before the rows are looked at.
    ASSERT_TRUE(pumpUntil([&] { return first.calls() == 1 && second.calls() == 1; }));

    EXPECT_FALSE(second.error());
    ASSERT_TRUE(first.error());
    EXPECT_EQ(first.error()->code(), NSURLErrorCancelled) << "replaced: shown as nothing, like a cancellation";
    // The two replies fill different sections: id 2 has status 2, while id 1 with status 1 would
    // have appeared in conDataArr.
    EXPECT_EQ(ids(vm->remDataArr), (std::vector<int64_t>{2}));
    EXPECT_EQ(vm->conRowNumber(), 0) << "the older reply arrived last and was not applied";
}

}  // namespace
