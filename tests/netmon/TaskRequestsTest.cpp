// The task requests as the service receives them: each kind's endpoint, the
// exact parameters with and without a start and a stored network key, the
// reply class each kind maps into, and the kinds that send nothing. The alarm
// data layer's fixture serves: a fresh sandbox, every host on the service.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/SessionKeys.h"
#include "netmon/QVNWTaskNetManager.h"
#include "platform/foundation/Clock.h"
#include "tests/alarms/AlarmDataTest.h"

using qvfake::Host;
using qvfake::Reply;
using Query = std::map<std::string, std::string>;

namespace {

class TaskRequests : public alarmdata::AlarmDataTest {
protected:
    void SetUp() override {
        AlarmDataTest::SetUp();
        for (const char* path : {"taskPageList.do", "taskFileList.do", "taskPingList.do", "taskStreamList.do",
                                 "taskTranList.do", "summaryPage.do", "summaryFile.do", "summaryPing.do",
                                 "summaryStream.do", "taskPageSeqList.do", "summaryPageSeq.do"}) {
            service().setReply(Host::Netmon, "POST", std::string("/netClient/") + path,
                               Reply::json({{"status", 200}, {"data", nlohmann::json::object()}}));
        }
    }
};

// 2024-05-20 10:05:59 in Asia/Shanghai.
constexpr int64_t kBuiltAtMs = 1716170759000;

// What a completion received.
struct Received {
    int calls = 0;
    std::shared_ptr<NSObject> model;
    bool error = false;
};

template <class M>
bool is(const std::shared_ptr<NSObject>& model) {
    return std::dynamic_pointer_cast<M>(model) != nullptr;
}

TEST_F(TaskRequests, EachKindAsksItsEndpointWithExactlyItsParametersAndMapsItsReplyClass) {
    platform::ScopedManualClock clock(kBuiltAtMs, "Asia/Shanghai");
    using Start = std::optional<std::string>;
    using Send = std::function<BaseNetManager::DataTask(const Start&, Received&)>;
    auto list = [](int64_t kind) -> Send {
        return [kind](const Start& start, Received& r) {
            return QVNWTaskNetManager::getTaskListWithStartDate(start, kind, [&r](auto& model, auto& error) {
                ++r.calls, r.model = model, r.error = error.has_value();
            });
        };
    };
    auto summary = [](int64_t kind, std::optional<std::string> id) -> Send {
        return [kind, id](const Start& start, Received& r) {
            return QVNWTaskNetManager::getIntelligenceSummaryWithStartDate(
                start, id, kind, [&r](auto& model, auto& error) {
                    ++r.calls, r.model = model, r.error = error.has_value();
                });
        };
    };
    auto pageList = [](int64_t taskId, int64_t pageType) -> Send {
        return [taskId, pageType](const Start& start, Received& r) {
            return QVNWTaskNetManager::getAffairDetailListWithStartDate(
                start, taskId, pageType, [&r](auto& model, auto& error) {
                    ++r.calls, r.model = model, r.error = error.has_value();
                });
        };
    };
    auto pageSummary = [](std::optional<std::string> taskId, std::optional<std::string> seqId,
                          int64_t pageType) -> Send {
        return [=](const Start& start, Received& r) {
            return QVNWTaskNetManager::getAffairSummaryWithStartDate(
                start, taskId, seqId, pageType, [&r](auto& model, auto& error) {
                    ++r.calls, r.model = model, r.error = error.has_value();
                });
        };
    };

    struct Case {
        std::string what;
        Send send;
        std::string path;  // "" for no request
        Query query;       // besides "authkey", "startDate" and "endDate"
        std::function<bool(const std::shared_ptr<NSObject>&)> replyClass;
    };
    const Case cases[] = {
        {"list 0 page", list(0), "taskPageList.do", {{"isMobile", "false"}}, is<QVNWPageModel>},
        {"list 1 file", list(1), "taskFileList.do", {{"isMobile", "false"}}, is<QVNWFileModel>},
        {"list 2 Ping", list(2), "taskPingList.do", {{"isMobile", "false"}}, is<QVNWPingModel>},
        {"list 3 stream", list(3), "taskStreamList.do", {}, is<QVNWSMModel>},
        {"list 4 transaction", list(4), "taskTranList.do", {{"isMobile", "false"}}, is<QVNWAffairModel>},
        {"list 5 real-device page", list(5), "taskPageList.do", {{"isMobile", "true"}}, is<QVNWRMPageModel>},
        {"list 6 real-device file", list(6), "taskFileList.do", {{"isMobile", "true"}}, is<QVNWRMFileModel>},
        {"list 7 real-device Ping", list(7), "taskPingList.do", {{"isMobile", "true"}}, is<QVNWRMPingModel>},
        {"list 8 real-device transaction", list(8), "taskTranList.do", {{"isMobile", "true"}},
         is<QVNWRMAffairModel>},
        {"list 9", list(9), "", {}, nullptr},
        {"list -1", list(-1), "", {}, nullptr},
        {"summary 0 page", summary(0, "11"), "summaryPage.do", {{"id", "11"}, {"isMobile", "false"}},
         is<QVNWSummaryPageModel>},
        {"summary 1 file", summary(1, "12"), "summaryFile.do", {{"id", "12"}, {"isMobile", "false"}},
         is<QVNWSummaryPageModel>},
        {"summary 2 Ping", summary(2, "13"), "summaryPing.do", {{"id", "13"}, {"isMobile", "false"}},
         is<QVNWSummaryPingModel>},
        {"summary 3 stream", summary(3, "14"), "summaryStream.do", {{"id", "14"}}, is<QVNWSummaryStreamModel>},
        {"summary 4 transaction", summary(4, "15"), "", {}, nullptr},
        {"summary 5 real-device page, no task id", summary(5, std::nullopt), "summaryPage.do",
         {{"id", ""}, {"isMobile", "true"}}, is<QVNWSummaryPageModel>},
        {"summary 6 real-device file", summary(6, "16"), "summaryFile.do", {{"id", "16"}, {"isMobile", "true"}},
         is<QVNWSummaryPageModel>},
        {"summary 7 real-device Ping", summary(7, "17"), "summaryPing.do", {{"id", "17"}, {"isMobile", "true"}},
         is<QVNWSummaryPingModel>},
        {"summary 8 real-device transaction", summary(8, "18"), "", {}, nullptr},
        {"summary 9", summary(9, "19"), "", {}, nullptr},
        {"page list, page type 0", pageList(5001, 0), "taskPageSeqList.do",
         {{"taskId", "5001"}, {"isMobile", "false"}}, is<QVNWAffairDetailModel>},
        {"page list, page type 1", pageList(9001, 1), "taskPageSeqList.do",
         {{"taskId", "9001"}, {"isMobile", "true"}}, is<QVNWAffairDetailModel>},
        {"page list, page type 2", pageList(5002, 2), "taskPageSeqList.do",
         {{"taskId", "5002"}, {"isMobile", "false"}}, is<QVNWAffairDetailModel>},
        {"page summary, page type 1", pageSummary("9001", "3", 1), "summaryPageSeq.do",
         {{"taskId", "9001"}, {"id", "3"}, {"isMobile", "true"}}, is<QVNWSummaryPageModel>},
        {"page summary without ids", pageSummary(std::nullopt, std::nullopt, 0), "summaryPageSeq.do",
         {{"taskId", ""}, {"id", ""}, {"isMobile", "false"}}, is<QVNWSummaryPageModel>},
    };

    struct Round {
        const char* what;
        std::optional<std::string> key;
        Start start;
        std::string startSent;
    };
    for (const Round& round : {Round{"stored key, no start", "key+1&x", std::nullopt, "2024-05-20 09:35"},
                               Round{"no key, a start", std::nullopt, "2024-05-19 10:05", "2024-05-19 10:05"}}) {
        if (round.key) defaults()->setObject(*round.key, QVKey::authKey);
        else defaults()->removeObjectForKey(QVKey::authKey);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(round.what) + ": " + c.what);
            service().clearRequests();
            Received received;
            auto task = c.send(round.start, received);
            if (c.path.empty()) {
                EXPECT_EQ(task, nullptr);
                // A request sent after it and answered proves nothing went out before.
                Received marker;
                list(3)(round.start, marker);
                ASSERT_TRUE(pumpUntil([&] { return marker.calls == 1; }));
                ASSERT_EQ(service().requests().size(), 1u);
                EXPECT_EQ(service().requests().front().hostPath, "/netClient/taskStreamList.do");
                EXPECT_EQ(received.calls, 0);
                continue;
            }
            EXPECT_NE(task, nullptr);
            ASSERT_TRUE(pumpUntil([&] { return received.calls == 1; }));
            EXPECT_FALSE(received.error);
            EXPECT_TRUE(c.replyClass(received.model));
            ASSERT_EQ(service().requests().size(), 1u);
            auto sent = service().requests().front();
            EXPECT_EQ(sent.method, "POST");
            EXPECT_EQ(sent.host, Host::Netmon);
            EXPECT_EQ(sent.hostPath, "/netClient/" + c.path);
            EXPECT_TRUE(sent.body.empty());
            Query expected = c.query;
            expected["authkey"] = round.key.value_or("");
            expected["startDate"] = round.startSent;
            expected["endDate"] = "2024-05-20 10:05";
            EXPECT_EQ(sent.query, expected);
        }
    }
}

TEST_F(TaskRequests, ATransportFailureReachesTheCompletionWithoutAReply) {
    service().setReply(Host::Netmon, "POST", "/netClient/taskPingList.do", Reply::dropped());
    Received received;
    QVNWTaskNetManager::getTaskListWithStartDate(std::nullopt, 2, [&](auto& model, auto& error) {
        ++received.calls, received.model = model, received.error = error.has_value();
    });
    ASSERT_TRUE(pumpUntil([&] { return received.calls == 1; }));
    EXPECT_TRUE(received.error);
    EXPECT_EQ(received.model, nullptr);
}

}  // namespace
