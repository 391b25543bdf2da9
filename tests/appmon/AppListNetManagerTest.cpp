// The five requests of the application list's request builder against the fake
// service: the path after a stored base with and without its trailing slash, which
// argument becomes which parameter, the defaults of absent ones, the period in
// minutes, an identifier that must not change the path, and each reply's model.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include "appmon/AppListNetManager.h"
#include "tests/appmon/AppmonTestSupport.h"

using namespace appmontest;
using qvfake::Host;
using qvfake::Reply;
using Query = std::map<std::string, std::string>;
using Arg = AppListNetManager::Arg;

namespace {

// One operation sent with the given arguments (all or none), and what it then
// checks of the model mapped from the fixed reply below.
struct Operation {
    // Names the request in the failure trace.
    const char* what;
    // The part after the stored base. The same text places the fake reply and later looks up the
    // request, so a request sent to another path neither gets this reply nor is found.
    std::string path;
    std::function<bool(bool allArguments)> send;  // true once its completion ran with a model as expected
    Query withArguments, withoutArguments;        // the query, endTime left out
    // Raw JSON for the fake service. The checks inside the send function are written against
    // exactly these values, so both have to change together.
    const char* reply;
};

// Sends one request, waits for its completion and runs the check on the model. The result says
// only that a model arrived: a failed expectation inside the check marks the test failed, but true
// is still returned. Callers name M explicitly, because it cannot be deduced from a lambda passed
// as a std::function.
template <class M>
bool sendAndCheck(const std::function<void(BaseNetManager::ModelCompletion<M>)>& send,
                  const std::function<void(const M&)>& check) {
    Outcome<M> out;
    send(out.completion());
    // The outcome is filled by the completion, so nothing in it may be read before this wait
    // succeeds.
    if (!out.wait()) return false;
    // The message is evaluated only when the expectation fails, that is when an error is present,
    // so dereferencing the error here is fine on success too.
    EXPECT_FALSE(out.error) << out.error->description();
    EXPECT_NE(out.model, nullptr);
    // The expectation above does not stop the function, so a null model has to be turned away
    // before it is dereferenced.
    if (!out.model) return false;
    check(*out.model);
    return true;
}

// Switches a whole argument list between given and absent with one flag. An absent argument is
// nullopt, which is not the same as an empty string.
Arg pick(bool all, const char* value) { return all ? Arg(value) : std::nullopt; }

// One entry per request, each with its path, its sender, the two expected queries and its reply.
// The argument values differ from each other within a request, so two arguments that changed
// places would show up in the query.
std::vector<Operation> operations() {
    return {
        {"application list", "/mobileApplication/mobileAppList",
         [](bool all) {
             // 7776000000 ms divided by 60000 gives the 129600 minutes expected below. Without a
             // period this request sends an empty timePeriod, where the other four fall back to
             // 30.
             return sendAndCheck<AppListModel>(
                 [all](auto done) { AppListNetManager::getAppListWithTimePeriod(pick(all, "7776000000"), done); },
                 [](const AppListModel& m) {
                     EXPECT_EQ(m.status, 200);
                     // Fatal, because the next line indexes the list. Inside this lambda it leaves
                     // only the check, not the whole test.
                     ASSERT_EQ(m.data.size(), 1u);
                     const auto& app = *m.data[0];
                     EXPECT_EQ(app.mobileAppId, 2001);
                     EXPECT_EQ(app.mobileAppName, "演示商城");
                     // Filled from the reply's "newAlarmStatus" key, so the field and its key have
                     // different names.
                     EXPECT_EQ(app.alarmStatus, "1");
                     EXPECT_EQ(app.dataStatus, 2);
                     // Both the figures and the response time are optional parts of an application
                     // and are tested before the lines below read through them.
                     ASSERT_TRUE(app.figures() && app.figures()->responseTime);
                     EXPECT_EQ(app.figures()->score, "92");
                     EXPECT_EQ(app.figures()->responseTime->unit, "ms");
                 });
         },
         {{"timePeriod", "129600"}}, {{"timePeriod", ""}},
         R"({"status":200,"data":[{"typeId":1,"mobileAppId":2001,"mobileAppName":"演示商城","newAlarmStatus":"1",
             "dataStatus":2,"appStatus":1,"data":{"score":"92","status":0,"responseTime":{"value":412.5,"unit":"ms"}}}]})"},
        {"version list", "/mobileApplication/selectFilter/2001/versionList",
         [](bool all) {
             // The identifier is part of the path here and not a parameter, so it is given in both
             // runs and only the period varies: 3600000 ms becomes 60, an absent one 30.
             return sendAndCheck<AppVersionListModel>(
                 [all](auto done) {
                     AppListNetManager::getVersionListWithMobileAppId("2001", pick(all, "3600000"), done);
                 },
                 [](const AppVersionListModel& m) {
                     // The reply has no "status", which must not keep the list from being mapped.
                     EXPECT_FALSE(m.status);
                     ASSERT_EQ(m.data.size(), 2u);
                     EXPECT_EQ(m.data[0]->ID, 71);
                     EXPECT_EQ(m.data[0]->name, "2.1");
                     EXPECT_EQ(m.data[0]->agentName, "agent-a");
                     // The second entry leaves out its agent name: the field stays absent and does
                     // not turn into an empty string.
                     EXPECT_EQ(m.data[1]->agentName, std::nullopt);
                     // A time in milliseconds, too large for 32 bits, has to come through whole.
                     EXPECT_EQ(m.data[1]->ctime, 1500000000000);
                 });
         },
         {{"timePeriod", "60"}}, {{"timePeriod", "30"}},
         R"({"data":[{"id":71,"mobileAppId":2001,"agentName":"agent-a","name":"2.1","ctime":1},
                     {"id":72,"mobileAppId":2001,"name":"2.0","ctime":1500000000000}]})"},
        {"host filter list", "/mobileApplication/selectFilter/http/host.json",
         [](bool all) {
             // 86400000 ms is 1440 minutes. With nothing given, the identifiers are still sent, as
             // empty parameters, baseonId becomes 1 and the period 30.
             return sendAndCheck<AppSelectFilterModel>(
                 [all](auto done) {
                     // The period is the second argument, between the application and the version,
                     // so the order differs from that of the parameters listed below.
                     AppListNetManager::getSelectFilterWithMobileAppId(pick(all, "app7"), pick(all, "86400000"),
                                                                       pick(all, "ver3"), pick(all, "4"), done);
                 },
                 [](const AppSelectFilterModel& m) {
                     EXPECT_EQ(m.status, 200);
                     ASSERT_EQ(m.data.size(), 1u);
                     // This reply carries two identifiers of different types: "id" is text, while
                     // "host_id" is a number.
                     EXPECT_EQ(m.data[0]->ID, "h1");
                     EXPECT_EQ(m.data[0]->value, 12.5);
                     EXPECT_EQ(m.data[0]->host_id, 9);
                     EXPECT_TRUE(m.data[0]->serviceFlag);
                 });
         },
         {{"mobileAppId", "app7"}, {"mobileAppVersionFilterId", "ver3"}, {"baseonId", "4"}, {"timePeriod", "1440"}},
         {{"mobileAppId", ""}, {"mobileAppVersionFilterId", ""}, {"baseonId", "1"}, {"timePeriod", "30"}},
         R"({"status":200,"data":[{"id":"h1","name":"api.example.com","unit":"ms","value":12.5,"host_id":9,
             "serviceFlag":true}]})"},
        {"URI filter list", "/mobileApplication/selectFilter/http/host/uri.json",
         [](bool all) {
             // The host filter's parameters plus hostId. The period given here, 1800000 ms, is 30
             // minutes and so equals the default: both expected queries show the same timePeriod.
             return sendAndCheck<AppSelectFilterUriModel>(
                 [all](auto done) {
                     AppListNetManager::getSelectFilterUriWithMobileAppId(pick(all, "app7"), pick(all, "1800000"),
                                                                          pick(all, "ver3"), pick(all, "5"),
                                                                          pick(all, "host9"), done);
                 },
                 [](const AppSelectFilterUriModel& m) {
                     EXPECT_EQ(m.status, 200);
                     ASSERT_EQ(m.data.size(), 1u);
                     EXPECT_EQ(m.data[0]->uri_id, 44);
                     // The reply has the number 3.25 and the model holds it as text, unlike the
                     // host list above, whose value stays a number.
                     EXPECT_EQ(m.data[0]->value, "3.25");
                     EXPECT_EQ(m.data[0]->name, "/api/cart");
                 });
         },
         {{"mobileAppId", "app7"},
          {"mobileAppVersionFilterId", "ver3"},
          {"baseonId", "5"},
          {"hostId", "host9"},
          {"timePeriod", "30"}},
         {{"mobileAppId", ""}, {"mobileAppVersionFilterId", ""}, {"baseonId", "1"}, {"hostId", ""}, {"timePeriod", "30"}},
         R"({"status":200,"data":[{"id":"u1","name":"/api/cart","unit":"ms","uri_id":44,"value":3.25}]})"},
        {"all-report figures", "/mobileApplication/selectFilter/allReportData",
         [](bool all) {
             // 259200000 ms is 4320 minutes. This request has no baseonId among its parameters,
             // and the comparison of whole queries would reveal one.
             return sendAndCheck<AppAllReportModel>(
                 [all](auto done) {
                     AppListNetManager::getAllReportDataWithMobileAppId(pick(all, "app7"), pick(all, "259200000"),
                                                                        pick(all, "ver3"), done);
                 },
                 [](const AppAllReportModel& m) {
                     EXPECT_EQ(m.status, 200);
                     // Fatal, since the lines below read through all three pointers.
                     ASSERT_TRUE(m.data && m.data->crash && m.data->response);
                     EXPECT_EQ(m.data->crash->meanValue, "0.1234");
                     // Sent as the number 12 and held as text, like the throughput of 60.5; the
                     // mean value was text from the start. Figures are thus accepted in either
                     // JSON form.
                     EXPECT_EQ(m.data->crash->crashCount, "12");
                     EXPECT_EQ(m.data->response->throughput, "60.5");
                     // A figure missing from a group that is present is nullopt, while a missing
                     // group, as in the next line, is a null pointer.
                     EXPECT_EQ(m.data->crash->fixedCount, std::nullopt);
                     EXPECT_EQ(m.data->net, nullptr);
                 });
         },
         {{"mobileAppId", "app7"}, {"mobileAppVersionFilterId", "ver3"}, {"timePeriod", "4320"}},
         {{"mobileAppId", ""}, {"mobileAppVersionFilterId", ""}, {"timePeriod", "30"}},
         R"({"status":200,"data":{"crash":{"meanValue":"0.1234","crashCount":12},"response":{"throughput":60.5}}})"},
    };
}

class AppListRequests : public ReportHostCopyTest {
protected:
    // Returns the query without endTime, so that callers can compare all the rest exactly. That
    // parameter is a timestamp with no fixed value to expect, so only its form is checked here
    // before it is removed.
    Query queryOfLastRequestTo(const std::string& path) {
        auto requests = service().requestsTo(Host::Report, path);
        EXPECT_EQ(requests.size(), 1u) << path;
        // The count above is only expected, not asserted, so an empty list still gets here and
        // must not reach back().
        if (requests.empty()) return {};
        EXPECT_EQ(requests.back().method, "POST");
        Query q = requests.back().query;
        // The whole text has to match, as in 2017-07-14 02:40:00. If the parameter is missing, the
        // index operator inserts an empty string, which fails the pattern and is printed as such.
        EXPECT_TRUE(std::regex_match(q["endTime"], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << q["endTime"];
        q.erase("endTime");
        return q;
    }
    // The request builder takes its base from this stored default, so a test changes the host by
    // writing it before it sends.
    void storeHost(const std::string& host) {
        defaults()->setObject(platform::PlistValue(host), QVKey::appHost);
    }
};

}  // namespace

// Two spellings of the base, arguments given or absent, and five requests make twenty runs. A
// trailing slash on the base must not change the path the service sees.
TEST_F(AppListRequests, EachGoesToItsPathWithItsArgumentsOrTheirDefaultsAndMapsItsReply) {
    const std::string base = service().baseUrl(Host::Report, qvfake::Scheme::Http);
    for (const std::string& host : {base, base + "/"}) {
        for (bool all : {true, false}) {
            for (const auto& op : operations()) {
                SCOPED_TRACE(std::string(op.what) + " after \"" + host + "\", " + (all ? "all arguments" : "none"));
                // The query helper expects exactly one request to the path, so those of the
                // previous run have to go first.
                service().clearRequests();
                storeHost(host);
                service().setReply(Host::Report, "POST", op.path, Reply::jsonText(op.reply));
                // Waits for the completion before the requests are inspected; without a model
                // there is no point in going on.
                ASSERT_TRUE(op.send(all));
                Query expected = all ? op.withArguments : op.withoutArguments;
                // Each request also carries the session's token. The space in it shows that the
                // value is encoded on the way out and arrives intact.
                expected["_qv_auth_token"] = "tok 1";
                EXPECT_EQ(queryOfLastRequestTo(op.path), expected);
                // Counts requests to all paths, so an additional one sent elsewhere would fail
                // too.
                EXPECT_EQ(service().requests().size(), 1u);
            }
        }
    }
}

// The identifier becomes part of the path, so it must read as an integer from end to end: leading
// space, trailing letter, decimal point and path segments are refused. The path is made from the
// parsed number and not from the text, as "0042" asking for 42 shows. Twenty nines exceed a 64-bit
// integer and are refused as well.
TEST_F(AppListRequests, AVersionListForAnIdentifierThatIsNoIntegerSendsNothing) {
    const struct {
        Arg id;
        const char* path;  // nullptr: refused
    } cases[] = {
        {"2001", "/mobileApplication/selectFilter/2001/versionList"},
        {"0042", "/mobileApplication/selectFilter/42/versionList"},
        {"12a", nullptr},
        {"1.0", nullptr},
        {" 7", nullptr},
        {"", nullptr},
        {"../timeList", nullptr},
        {"7/../../x", nullptr},
        {"99999999999999999999", nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.value_or("(absent)"));
        service().clearRequests();
        // A reply is prepared for accepted identifiers only; the refused ones are not supposed to
        // reach the service.
        if (c.path) service().setReply(Host::Report, "POST", c.path, Reply::jsonText(R"({"data":[]})"));
        Outcome<AppVersionListModel> out;
        auto task = AppListNetManager::getVersionListWithMobileAppId(c.id, std::nullopt, out.completion());
        // The completion has to run for a refused identifier as well, or a caller would wait
        // forever.
        ASSERT_TRUE(out.wait());
        if (c.path) {
            EXPECT_FALSE(out.error);
            EXPECT_EQ(service().requestsTo(Host::Report, c.path).size(), 1u);
        } else {
            // A refusal shows in four ways together: no task, a bad-URL error, no model and no
            // request.
            EXPECT_EQ(task, nullptr);
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->code(), NSURLErrorBadURL);
            EXPECT_EQ(out.model, nullptr);
            EXPECT_TRUE(service().requests().empty());
        }
    }
}

// The entry saved first stands for a list from an earlier reply. A request that fails before it is
// sent must not empty or replace that copy.
TEST_F(AppListRequests, AStoredHostThatIsRefusedSendsNothingAndLeavesTheCopy) {
    ASSERT_TRUE(AppListSearchModel::saveMobileAppId("1", "kept", {}, {}, {}, {}, {}, {}, {}).ok());
    // No host, a scheme other than HTTP, and plain HTTP to a public name. Plain HTTP is not
    // refused as such: the fake service's own base in the test above uses it.
    for (const char* host : {"", "ftp://127.0.0.1/report", "http://example.com/report"}) {
        SCOPED_TRACE(host);
        service().clearRequests();
        storeHost(host);
        Outcome<AppListModel> out;
        AppListNetManager::getAppListWithTimePeriod("1800000", out.completion());
        ASSERT_TRUE(out.wait());
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code(), NSURLErrorUnsupportedURL);
        EXPECT_TRUE(service().requests().empty());
        // The empty search text matches the saved entry. It is checked after each refused host, so
        // the message names the one that changed the copy.
        EXPECT_EQ(namesFound(""), std::vector<std::string>{"kept"});
    }
}

// Milliseconds are divided by 60000 and cut toward zero: 59999 gives 0 and -120000 gives -2. Text
// that is no number counts as 0, not as absent.
TEST(AppListPeriods, PeriodsTravelAsWholeMinutes) {
    const struct {
        Arg period;
        // The text returned for a missing period. It is already in minutes and is passed on
        // unconverted, so "30" stays "30".
        const char* absent;
        const char* minutes;
    } cases[] = {
        {"1800000", "", "30"},      {"3600000", "", "60"},   {"7776000000", "", "129600"},
        {"59999", "", "0"},         {"-120000", "", "-2"},   {"abc", "", "0"},
        {std::nullopt, "", ""},     {std::nullopt, "30", "30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppListNetManager::minutesText(c.period, c.absent), c.minutes) << c.period.value_or("(absent)");
}
