// The network chart requests as the service receives them: each operation's
// endpoint, chart, form action and basis by type, the exact parameters with and
// without a task, page and start, the reply class, and the types that send
// nothing; then how the replies map (texts from numbers, "id", "err_name").
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/SessionKeys.h"
#include "netmon/QVNWChartsNetManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSThread.h"
#include "platform/kits/JsonModel.h"
#include "tests/alarms/AlarmDataTest.h"

using qvfake::Host;
using qvfake::Reply;

namespace {

using ChartQuery = std::map<std::string, std::string>;
using Arg = QVNWChartsNetManager::Arg;

class ChartRequests : public alarmdata::AlarmDataTest {
protected:
    void SetUp() override {
        AlarmDataTest::SetUp();
        // Both endpoints answer with an empty data object, so every request in the tables below
        // succeeds; a test that needs other content replaces the reply.
        for (const char* path : {"charts.do", "perfByProvince.do"}) {
            service().setReply(Host::Netmon, "POST", std::string("/netClient/") + path,
                               Reply::json({{"status", 200}, {"data", nlohmann::json::object()}}));
        }
    }
};

// 2024-05-20 10:05:59 in Asia/Shanghai.
constexpr int64_t kChartsBuiltAtMs = 1716170759000;

// What one completion delivered. The model is kept as NSObject, so a single record serves every
// reply class and a dynamic cast tells which one came.
struct ChartReceived {
    int calls = 0;
    std::shared_ptr<NSObject> model;
    std::optional<NSError> error;
    bool onMain = false;
};

template <class M>
auto into(ChartReceived& r) {
    // Holds the record by reference, so the record must live until the completion has run; the
    // tests wait for calls to reach 1 before it goes out of scope. M must be the model type the
    // operation's completion takes.
    return [&r](const std::shared_ptr<M>& model, const std::optional<NSError>& error) {
        ++r.calls, r.model = model, r.error = error, r.onMain = NSThread::isMainThread();
    };
}

using ChartSend = std::function<BaseNetManager::DataTask(ChartReceived&)>;

// The operations with every argument given (task "T-1", page "7", basis "FS"), or none.
ChartSend inte(uint64_t type, bool given) {
    // Nothing is sent here: the result is a function that sends when called with a record, having
    // copied type and given. The completion takes BaseModel since type 3 answers with the error
    // class and the others with the chart class.
    return [=](ChartReceived& r) {
        return QVNWChartsNetManager::getNWInteWithChartsType(type, given ? Arg("T-1") : Arg(),
                                                             given ? Arg("2024-05-19 10:05") : Arg(),
                                                             into<BaseModel>(r));
    };
}
ChartSend affairInte(uint64_t type, bool given) {
    return [=](ChartReceived& r) {
        return QVNWChartsNetManager::getNWInteWithAffairChartsType(
            type, given ? Arg("T-1") : Arg(), given ? Arg("7") : Arg(), given ? Arg("2024-05-19 10:05") : Arg(),
            into<BaseModel>(r));
    };
}
// The drill-down takes its basis from the caller, unlike the intelligence charts, whose basis
// follows from the type. Its completion takes QVNWChartsModel directly.
ChartSend drill(uint64_t type, bool given) {
    return [=](ChartReceived& r) {
        return QVNWChartsNetManager::getNWChartsWithChartsType(type, given ? Arg("T-1") : Arg(),
                                                               given ? Arg("FS") : Arg(),
                                                               given ? Arg("2024-05-19 10:05") : Arg(),
                                                               into<QVNWChartsModel>(r));
    };
}
ChartSend affairDrill(uint64_t type, bool given) {
    return [=](ChartReceived& r) {
        return QVNWChartsNetManager::getNWChartsWithAffairChartsType(
            type, given ? Arg("T-1") : Arg(), given ? Arg("7") : Arg(), given ? Arg("FS") : Arg(),
            given ? Arg("2024-05-19 10:05") : Arg(), into<QVNWChartsModel>(r));
    };
}
// Takes neither page nor basis, so its requests must carry neither pageSeq nor basedOn.
ChartSend ping(uint64_t type, bool given) {
    return [=](ChartReceived& r) {
        return QVNWChartsNetManager::getNWPingChartsWithPingChartsType(type, given ? Arg("T-1") : Arg(),
                                                                       given ? Arg("2024-05-19 10:05") : Arg(),
                                                                       into<QVNWChartsModel>(r));
    };
}

enum class Op { Inte, AffairInte, Drill, AffairDrill, Ping };

ChartSend sendOf(Op op, uint64_t type, bool given) {
    switch (op) {
        case Op::Inte: return inte(type, given);
        case Op::AffairInte: return affairInte(type, given);
        case Op::Drill: return drill(type, given);
        case Op::AffairDrill: return affairDrill(type, given);
        case Op::Ping: return ping(type, given);
    }
    // Reached only by a value outside the enum; the result is then an empty std::function, and
    // calling it throws std::bad_function_call.
    return nullptr;
}

bool hasPage(Op op) { return op == Op::AffairInte || op == Op::AffairDrill; }
// For these operations basedOn is expected in each request, as empty text when no basis is given,
// whereas the intelligence charts without a basis leave the parameter out.
bool takesBasis(Op op) { return op == Op::Drill || op == Op::AffairDrill; }

TEST_F(ChartRequests, EachOperationAndTypeAsksItsChartWithExactlyItsParametersAndMapsItsReplyClass) {
    // Stops the clock at 10:05:59 in Shanghai, so the times built from it are fixed. The 59
    // seconds show that timeTo is cut to the minute, 10:05, and not rounded up to 10:06.
    platform::ScopedManualClock clock(kChartsBuiltAtMs, "Asia/Shanghai");
    struct Case {
        Op op;
        uint64_t type;
        std::string endpoint, chartId, formAction;
        std::optional<std::string> fixedBasis;  // intelligence charts only
        bool errorReply;
    };
    // The chart and form action belong to the operation and type together: type 3 is the error
    // chart for Inte and AffairInte, but compPerfByIsp for Drill and pingByProv for Ping.
    // perfByProvince.do is used by two rows, Drill 6 and Ping 0, both with the action main.
    const Case cases[] = {
        {Op::Inte, 0, "charts.do", "compPerfByTime", "graph", "T", false},
        {Op::Inte, 1, "charts.do", "compPerfByTime", "graph", "D,C,F", false},
        {Op::Inte, 2, "charts.do", "compPerfByTime", "graph", "BY", false},
        {Op::Inte, 3, "charts.do", "errorTypeByTask", "graph", std::nullopt, true},
        {Op::Inte, 4, "charts.do", "pingByTime", "graph", std::nullopt, false},
        {Op::Inte, 5, "charts.do", "compPerfByTime", "graph", "D,CST,F", false},
        {Op::AffairInte, 0, "charts.do", "compPerfByTime", "graph", "T", false},
        {Op::AffairInte, 1, "charts.do", "compPerfByTime", "graph", "D,C,F", false},
        {Op::AffairInte, 2, "charts.do", "compPerfByTime", "graph", "BY", false},
        {Op::AffairInte, 3, "charts.do", "errorTypeByTask", "graph", std::nullopt, true},
        {Op::Drill, 0, "charts.do", "compPerfByProv", "graph", std::nullopt, false},
        {Op::Drill, 1, "charts.do", "compPerfByTime", "graph", std::nullopt, false},
        {Op::Drill, 2, "charts.do", "compPerfIspByTime", "graph", std::nullopt, false},
        {Op::Drill, 3, "charts.do", "compPerfByIsp", "graph", std::nullopt, false},
        {Op::Drill, 4, "charts.do", "compPerfProvIsp", "graph", std::nullopt, false},
        {Op::Drill, 5, "charts.do", "compPerfLocationIsp", "graph", std::nullopt, false},
        {Op::Drill, 6, "perfByProvince.do", "perfByProvince", "main", std::nullopt, false},
        {Op::AffairDrill, 0, "charts.do", "compPerfByProv", "graph", std::nullopt, false},
        {Op::AffairDrill, 1, "charts.do", "compPerfByTime", "graph", std::nullopt, false},
        {Op::AffairDrill, 2, "charts.do", "compPerfIspByTime", "graph", std::nullopt, false},
        {Op::AffairDrill, 3, "charts.do", "compPerfByIsp", "graph", std::nullopt, false},
        {Op::AffairDrill, 4, "charts.do", "compPerfProvIsp", "graph", std::nullopt, false},
        {Op::AffairDrill, 5, "charts.do", "compPerfLocationIsp", "graph", std::nullopt, false},
        {Op::Ping, 0, "perfByProvince.do", "pingByProvince", "main", std::nullopt, false},
        {Op::Ping, 1, "charts.do", "pingByTime", "graph", std::nullopt, false},
        {Op::Ping, 2, "charts.do", "pingByIsp", "graph", std::nullopt, false},
        {Op::Ping, 3, "charts.do", "pingByProv", "graph", std::nullopt, false},
        {Op::Ping, 4, "charts.do", "pingByLocation", "graph", std::nullopt, false},
    };
    struct Round {
        const char* what;
        std::optional<std::string> key;
        bool given;
        std::string taskSent, pageSent, basisSent, fromSent;
    };
    // In the first round the key contains + and &, which have to be escaped to arrive unchanged.
    // In the second nothing is given: the missing values go out as empty text, and the start
    // becomes 30 minutes before the clock, 10:05 to 09:35.
    const Round rounds[] = {
        {"stored key, everything given", "key+1&x", true, "T-1", "7", "FS", "2024-05-19 10:05"},
        {"no key, nothing given", std::nullopt, false, "", "", "", "2024-05-20 09:35"},
    };
    for (const auto& round : rounds) {
        // The second round has to remove the key, as the one stored by the first would otherwise
        // still be sent.
        if (round.key) defaults()->setObject(*round.key, QVKey::authKey);
        else defaults()->removeObjectForKey(QVKey::authKey);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(round.what) + ": operation " + std::to_string(int(c.op)) + " type " +
                         std::to_string(c.type));
            service().clearRequests();
            ChartReceived received;
            EXPECT_NE(sendOf(c.op, c.type, round.given)(received), nullptr);
            ASSERT_TRUE(pumpUntil([&] { return received.calls == 1; }));
            EXPECT_FALSE(received.error);
            if (c.errorReply) {
                EXPECT_NE(std::dynamic_pointer_cast<QVNWErrorChartsModel>(received.model), nullptr);
            } else {
                EXPECT_NE(std::dynamic_pointer_cast<QVNWChartsModel>(received.model), nullptr);
            }
            ASSERT_EQ(service().requests().size(), 1u);
            const auto sent = service().requests().front();
            EXPECT_EQ(sent.method, "POST");
            EXPECT_EQ(sent.host, Host::Netmon);
            EXPECT_EQ(sent.hostPath, "/netClient/" + c.endpoint);
            // Although the method is POST, all parameters travel in the query and the body stays
            // empty.
            EXPECT_TRUE(sent.body.empty());
            // Compared as a whole map, so a missing parameter and a surplus one both fail. For
            // AffairInte 0 in the first round it has pageSeq "7" and basedOn "T" besides the seven
            // common entries.
            ChartQuery expected{{"authkey", round.key.value_or("")},
                                {"taskId", round.taskSent},
                                {"timeFrom", round.fromSent},
                                {"timeTo", "2024-05-20 10:05"},
                                {"timeRangeMode", "Absolute"},
                                {"chartId", c.chartId},
                                {"formAction", c.formAction}};
            if (hasPage(c.op)) expected["pageSeq"] = round.pageSent;
            if (c.fixedBasis) expected["basedOn"] = *c.fixedBasis;
            if (takesBasis(c.op)) expected["basedOn"] = round.basisSent;
            EXPECT_EQ(sent.query, expected);
        }
    }
}

TEST_F(ChartRequests, ATypeOutsideItsOperationsTableSendsNothingAndCompletesWithAnErrorOnTheMainQueue) {
    // The numbers just past each operation's table. AffairInte 4 and 5 and AffairDrill 6 are valid
    // for the plain operation, so the affair operations must not accept whatever the plain ones
    // do. UINT64_MAX is what -1 becomes in an unsigned type.
    const std::pair<Op, uint64_t> unknown[] = {{Op::Inte, 6},        {Op::AffairInte, 4}, {Op::AffairInte, 5},
                                               {Op::Drill, 7},       {Op::AffairDrill, 6}, {Op::Ping, 5},
                                               {Op::Drill, UINT64_MAX}};
    for (const auto& [op, type] : unknown) {
        SCOPED_TRACE("operation " + std::to_string(int(op)) + " type " + std::to_string(type));
        service().clearRequests();
        ChartReceived received;
        // An unknown type gives no task back, and the completion is put off rather than run inside
        // the call, so a caller can finish its own work first.
        EXPECT_EQ(sendOf(op, type, true)(received), nullptr);
        EXPECT_EQ(received.calls, 0);  // not before the call returns
        // A request sent after it and answered proves nothing went out before.
        ChartReceived marker;
        ping(1, true)(marker);
        // Both completions are awaited, since the failed one also arrives later; the single
        // request found afterwards is the marker's own, recognised by its chart.
        ASSERT_TRUE(pumpUntil([&] { return marker.calls == 1 && received.calls == 1; }));
        ASSERT_EQ(service().requests().size(), 1u);
        EXPECT_EQ(service().requests().front().query.at("chartId"), "pingByTime");
        EXPECT_TRUE(received.error);
        EXPECT_EQ(received.model, nullptr);
        EXPECT_TRUE(received.onMain);
    }
}

TEST_F(ChartRequests, RepliesKeepEveryValueAsTextAndReadTheRenamedKeys) {
    // The second index row has no err_name and gives occupy as text, the first as a number; the
    // second point has y null. These are the shapes the mapping has to take in.
    service().setReply(Host::Netmon, "POST", "/netClient/charts.do", Reply::json(nlohmann::json::parse(R"({
        "status": 200,
        "data": {"type": "bar",
                 "index": [{"err_name": "DNS解析失败", "occupy": 35.71}, {"occupy": "12.5"}],
                 "chart": {"aggregateValue": 1.5,
                           "series": [{"name": "电信", "baseName": "总下载时间", "id": 42, "color": "#e8a33d",
                                       "data": [{"x": 1465056000000, "y": 0.25}, {"x": 1465056060000, "y": null}]}],
                           "xAxis": [{"tickInterval": "HH:mm", "type": "datetime"}],
                           "yAxis": [{"tickUnit": "s"}]}}})")));
    ChartReceived received;
    // Type 3 is the one whose reply becomes QVNWErrorChartsModel, so this request reaches the
    // index rows.
    QVNWChartsNetManager::getNWInteWithChartsType(3, Arg("T-1"), std::nullopt, into<BaseModel>(received));
    ASSERT_TRUE(pumpUntil([&] { return received.calls == 1; }));
    auto reply = std::dynamic_pointer_cast<QVNWErrorChartsModel>(received.model);
    ASSERT_TRUE(reply && reply->data && reply->data->chart);
    EXPECT_EQ(reply->status, 200);
    ASSERT_EQ(reply->data->index.size(), 2u);
    EXPECT_EQ(reply->data->index[0]->errName, "DNS解析失败");
    EXPECT_EQ(reply->data->index[0]->occupy, "35.71");
    // A missing key gives no value, not an empty text; the null y further down is treated the
    // same.
    EXPECT_EQ(reply->data->index[1]->errName, std::nullopt);
    const auto& chart = *reply->data->chart;
    EXPECT_EQ(chart.aggregateValue, "1.5");
    ASSERT_EQ(chart.series.size(), 1u);
    const auto& series = *chart.series[0];
    EXPECT_EQ(series.ID, "42");
    EXPECT_EQ(series.baseName, "总下载时间");
    ASSERT_EQ(series.data.size(), 2u);
    // A millisecond time must come through with all its thirteen digits, with no exponent or
    // decimal point added.
    EXPECT_EQ(series.data[0]->x, "1465056000000");
    EXPECT_EQ(series.data[0]->y, "0.25");
    EXPECT_EQ(series.data[1]->y, std::nullopt);
    EXPECT_EQ(chart.xAxis.at(0)->tickInterval, "HH:mm");
    EXPECT_EQ(chart.yAxis.at(0)->tickUnit, "s");
}

TEST_F(ChartRequests, ATransportFailureReachesTheCompletionWithoutAReply) {
    // Ping type 0 goes to perfByProvince.do, so this replaces the fixture's good reply for exactly
    // the request sent below.
    service().setReply(Host::Netmon, "POST", "/netClient/perfByProvince.do", Reply::dropped());
    ChartReceived received;
    QVNWChartsNetManager::getNWPingChartsWithPingChartsType(0, Arg("T-1"), std::nullopt,
                                                            into<QVNWChartsModel>(received));
    ASSERT_TRUE(pumpUntil([&] { return received.calls == 1; }));
    EXPECT_TRUE(received.error);
    EXPECT_EQ(received.model, nullptr);
}

}  // namespace
