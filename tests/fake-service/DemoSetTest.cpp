// The demo set as the console meets it: each request of sign-in, launch, token
// refresh, the home screen and sign-out, sent over verified HTTPS to the path the
// console builds, gets the reply status and the fields the console reads.
#include "tests/fake-service/CurlCall.h"
#include "tests/fake-service/DemoRequests.h"
#include "tests/support/FakeServiceFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using nlohmann::ordered_json;
using qvfake::Host;

namespace {

// MD5 of the demo password "demo1234", as the console sends it.
const std::string kPasswordMd5 = "6e9bece1914809fb8493146417e722f6";
const std::vector<std::string> kTimeLabels = {"最近30分钟", "最近1小时", "最近6小时", "最近12小时",
                                              "最近1天",    "最近3天",   "最近7天",   "最近14天",
                                              "最近1个月",  "最近2个月", "最近3个月"};

std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(item);
    return out;
}

class DemoSet : public qvtest::FakeServiceTest {
protected:
    ordered_json postTo(const std::string& url) {
        return qvtest::postForJson(url, service().caFile());
    }
    ordered_json post(Host host, const std::string& pathAndQuery) { return postTo(service().url(host, pathAndQuery)); }

    // The report host's base URL as the sign-in reply names it.
    std::string signInHost() {
        auto reply = post(Host::Auth, "/api/auth/login.json?code=demo&passwd=" + kPasswordMd5 + "&device=D-1");
        return reply.at("data").value("host", "");
    }
};

TEST_F(DemoSet, SessionRequestsAnswerWithTheFieldsTheConsoleReads) {
    const std::string reportBase = signInHost();
    ASSERT_EQ(reportBase, service().baseUrl(Host::Report) + "/");

    struct Case {
        const char* what;
        std::string url;
        std::vector<std::pair<std::string, ordered_json>> fields;  // JSON pointer -> value
    };
    const std::string token = "_qv_auth_token=demo-session-token";
    // An app alarm list ("operate" 0) or unread count ("operate" 1) of a target.
    auto appAlarms = [&](int64_t target, const std::string& type, const std::string& operate) {
        return "/alarm/alarm/" + std::to_string(target) + "/json/clientevent/listOrder?" + token + "&type=" + type +
               "&operate=" + operate + "&targetType=0&eventType=1&eventLevel=0&targetName=" +
               "&endTime=2026-12-12%2010:00:00&timePeriod=20160&metricId=0&version=3";
    };
    const std::string networkAlarms =
        "/netClient/alarmLog.do?authkey=demo-network-key&timeFrom=2026-11-28%2010:00&timeTo=2026-12-12%2010:00";
    const std::vector<Case> cases = {
        {"sign-in",
         service().url(Host::Auth, "/api/auth/login.json?code=demo&passwd=" + kPasswordMd5 + "&device=D-1"),
         {{"/status", 200},
          {"/data/token", "demo-session-token"},
          {"/data/name", "演示用户"},
          {"/data/email", "demo@example.com"},
          {"/data/mobile", "13800138000"},
          {"/data/userId", "10086"}}},
        {"sign-in, wrong password", service().url(Host::Auth, "/api/auth/login.json?code=demo&passwd=0000&device=D-1"),
         {{"/status", 2001}}},
        {"sign-in, unknown user",
         service().url(Host::Auth, "/api/auth/login.json?code=nobody&passwd=" + kPasswordMd5 + "&device=D-1"),
         {{"/status", 2001}}},
        {"token refresh", service().url(Host::Auth, "/api/auth/token.json?code=demo&device=D-1&pwd=" + kPasswordMd5),
         {{"/status", 200}, {"/data/token", "demo-session-token"}, {"/data/changePwd", 0}, {"/data/year", "2026"}}},
        {"token refresh, password changed elsewhere",
         service().url(Host::Auth, "/api/auth/token.json?code=demo&device=D-1&pwd=0000"),
         {{"/status", 2001}}},
        {"sign-out", service().url(Host::Auth, "/api/auth/logout.json?code=demo&device=D-1&" + token),
         {{"/status", 200}}},
        {"user information", service().url(Host::Portal, "/api/user/userInfo.json?" + token),
         {{"/status", 200}, {"/data/userInfoBean/name", "演示用户"}, {"/data/userInfoBean/company", "演示科技有限公司"}}},
        {"network key", service().url(Host::Netmon, "/netClient/login.do?" + token),
         {{"/status", 200}, {"/data/authkey", "demo-network-key"}, {"/data/id", 1}}},
        {"network device registration",
         service().url(Host::Netmon, "/netClient/device.do?deviceId=D-1&clientId=&authkey=demo-session-token&formAction=device"),
         {{"/status", 200}}},
        {"network device removal",
         service().url(Host::Netmon, "/netClient/device.do?deviceId=D-1&authkey=demo-network-key&formAction=deviceDelete"),
         {{"/status", 200}}},
        {"app device registration", reportBase + "client/init/device?device_id=D-1&client_id=&" + token,
         {{"/status", 200}}},
        {"app device removal", reportBase + "client/init/deviceDelete?device_id=D-1&" + token, {{"/status", 200}}},
        {"app product record", reportBase + "mobileApplication/timeList?" + token,
         {{"/status", 200}, {"/data/id", 1001}, {"/data/name", "企业版"}}},
        {"application list", reportBase + "mobileApplication/mobileAppList?" + token + "&endTime=&timePeriod=",
         {{"/status", 200},
          {"/data/0/mobileAppName", "演示商城"},
          {"/data/0/dataStatus", 2},
          {"/data/0/data/responseTime/unit", "ms"},
          {"/data/2/dataStatus", 0}}},
        {"versions of the first application",
         reportBase + "mobileApplication/selectFilter/2001/versionList?" + token + "&endTime=&timePeriod=30",
         {{"/status", 200}, {"/data/0/id", 301}, {"/data/0/name", "3.2.0"}, {"/data/0/agentName", "ios-agent 2.2.1"}}},
        {"versions of the second application, one with an empty agent name",
         reportBase + "mobileApplication/selectFilter/2002/versionList?" + token + "&endTime=&timePeriod=30",
         {{"/data/0/name", "1.8.0"}, {"/data/1/agentName", ""}}},
        {"versions of the application without data",
         reportBase + "mobileApplication/selectFilter/2003/versionList?" + token + "&endTime=&timePeriod=30",
         {{"/status", 200}, {"/data", ordered_json::array()}}},
        {"host filter list",
         reportBase + "mobileApplication/selectFilter/http/host.json?" + token +
             "&mobileAppId=2001&mobileAppVersionFilterId=&baseonId=1&endTime=&timePeriod=30",
         {{"/status", 200}, {"/data/0/host_id", 501}, {"/data/0/value", 412.5}, {"/data/1/unit", "ms"}}},
        {"URI filter list",
         reportBase + "mobileApplication/selectFilter/http/host/uri.json?" + token +
             "&mobileAppId=2001&mobileAppVersionFilterId=&baseonId=1&hostId=501&endTime=&timePeriod=30",
         {{"/status", 200}, {"/data/0/uri_id", 601}, {"/data/0/value", "520.3"}, {"/data/1/name", "/api/goods/list"}}},
        {"all-report figures",
         reportBase + "mobileApplication/selectFilter/allReportData?" + token +
             "&mobileAppId=2001&mobileAppVersionFilterId=&endTime=&timePeriod=30",
         {{"/status", 200},
          {"/data/crash/meanValue", "1.2345"},
          {"/data/response/throughput", "1234.56789"},
          {"/data/http/httpCount", "842"},
          {"/data/net/meanValue", "0.8"}}},
        {"unread app alarms",
         service().url(Host::AlarmReport,
                       "/alarm/alarm/0/json/clientevent/listOrder?" + token +
                           "&type=10&operate=1&targetType=0&eventType=1&eventLevel=0&targetName=&eventStatus=1"
                           "&readStatus=0&pageNo=1&endTime=2026-12-12%2010:00:00&timePeriod=20160&metricId=0&version=3"),
         {{"/status", 0}, {"/totalRecoreds", 3}}},
        {"app alarms of the account",
         service().url(Host::AlarmReport,
                       appAlarms(0, "10", "0") + "&eventStatus=-1&readStatus=-1&pageNo=0&pageSize=1400"),
         {{"/status", 0},
          {"/totalRecoreds", 9},
          {"/events/0/id", 9001},
          {"/events/0/status", 1},
          {"/events/0/readStatus", 0},
          {"/events/1/status", 2},
          {"/events/4/status", 0},
          {"/events/5/targetType", 4},
          {"/events/6/eventLevel", 0}}},
        {"app alarms of one application", service().url(Host::AlarmReport, appAlarms(2002, "1", "0")),
         {{"/status", 0}, {"/totalRecoreds", 4}, {"/events/0/targetId", 2002}}},
        {"app alarms of a quiet application", service().url(Host::AlarmReport, appAlarms(2003, "1", "0")),
         {{"/status", 0}, {"/totalRecoreds", 0}, {"/events", ordered_json::array()}}},
        {"app alarms of a key URL", service().url(Host::AlarmReport, appAlarms(3101, "2", "0")),
         {{"/status", 0}, {"/events/0/id", 9006}, {"/events/0/targetParentId", 2002}}},
        {"unread app alarms of an application",
         service().url(Host::AlarmReport, appAlarms(2001, "1", "1") + "&eventStatus=1&readStatus=0&pageNo=1"),
         {{"/status", 0}, {"/totalRecoreds", 1}}},
        {"unread app alarms of a key URL",
         service().url(Host::AlarmReport, appAlarms(3101, "2", "1") + "&eventStatus=1&readStatus=0&pageNo=1"),
         {{"/status", 0}, {"/totalRecoreds", 1}}},
        {"app alarm read mark",
         service().url(Host::AlarmReport, "/alarm/alarm/2001/json/clientevent/update?" + token +
                                              "&eventIds=9001&type=1&targetType=1&userFlag=0"),
         {{"/status", 0}}},
        {"app alarms all read",
         service().url(Host::AlarmReport,
                       "/alarm/alarm/0/json/clientevent/update?" + token +
                           "&eventIds=&type=10&targetType=0&userFlag=1"),
         {{"/status", 0}}},
        {"network alarms", service().url(Host::Netmon, networkAlarms + "&curPage=1&taskId=&pageSize=1400"),
         {{"/status", 200},
          {"/data/sustainAlarm/0/alarm_id", 701},
          {"/data/sustainAlarm/0/hasRead", 0},
          {"/data/sustainAlarm/2/hasRead", 1},
          {"/data/clearAlarm/1/name", "事务告警组"}}},
        {"unread network alarms", service().url(Host::Netmon, networkAlarms + "&taskId=&formAction=count"),
         {{"/status", 200}, {"/data", 2}}},
        {"network alarm read mark",
         service().url(Host::Netmon, networkAlarms + "&formAction=read&alarmid=701&itemseq=11"),
         {{"/status", 200}}},
        {"network alarms all read", service().url(Host::Netmon, networkAlarms + "&formAction=readAll"),
         {{"/status", 200}}},
        {"collector lookup", service().url(Host::Collector, "/getMobileRedirectHost"),
         {{"/status", "success"}, {"/result", service().hostPort()}}},
        {"collector handshake", service().url(Host::Collector, "/initMobileApp?version=2.2.1"),
         {{"/status", "success"}, {"/result/enabled", 1}, {"/result/token", "demo-upload-token"}, {"/result/cfg/interval", 60}}},
    };
    for (const auto& c : cases) {
        auto reply = postTo(c.url);
        ASSERT_TRUE(reply.is_object()) << c.what;
        for (const auto& [pointer, expected] : c.fields) {
            auto at = ordered_json::json_pointer(pointer);
            ASSERT_TRUE(reply.contains(at)) << c.what << ": no " << pointer;
            EXPECT_EQ(reply.at(at), expected) << c.what << ": " << pointer;
        }
    }
}

// Every demo alarm opens with its history, and the charts of its metric answer.
TEST_F(DemoSet, AlarmDetailsAnswerWithTheirHistoryAndCharts) {
    const std::string query = "?_qv_auth_token=demo-session-token&endTime=2026-12-12%2010:00:00&timePeriod=20160";
    struct History {
        int64_t target, event;
        const char* type;
        size_t steps;
        const char* last;  // the last step's kind
    };
    const History histories[] = {
        {2001, 9001, "1", 3, "rv.message.event.incident.alarm.open"},
        {2001, 9002, "1", 4, "rv.message.event.incident.notify.close"},
        {2002, 9003, "10", 3, "rv.message.event.incident.alarm.open"},
        {2002, 9004, "1", 3, "rv.message.event.incident.alarm.open"},
        {2002, 9005, "1", 4, "rv.message.event.incident.notify.close"},
        {3101, 9006, "2", 3, "rv.message.event.incident.alarm.open"},
        {2002, 9007, "10", 4, "rv.message.event.incident.notify.close"},
    };
    for (const auto& h : histories) {
        SCOPED_TRACE(h.event);
        auto reply = post(Host::AlarmReport, "/alarm/alarm/" + std::to_string(h.target) + "/json/clientevent/history/" +
                                                 std::to_string(h.event) + query + "&type=" + h.type);
        ASSERT_EQ(reply.value("status", -99), 0);
        const auto& rows = reply.at("/detailBean/wrapperHistory"_json_pointer);
        ASSERT_EQ(rows.size(), h.steps);
        EXPECT_EQ(rows.front().at("notify"), "rv.message.event.incident.open");
        EXPECT_EQ(rows.back().at("notify"), h.last);
        EXPECT_EQ(rows.front().at("id"), h.event);
        EXPECT_TRUE(rows.front().at("value").is_number());
        EXPECT_TRUE(rows.front().at("hostId").is_string());
    }

    const std::string reportBase = signInHost();
    for (const char* chart : {"mobile-application-performance", "mobile-application-error",
                              "mobile-application-interaction-time", "mobile-application-view-loading-time",
                              "mobile-application-interaction-image-time"}) {
        SCOPED_TRACE(chart);
        auto reply = postTo(reportBase + "highcharts-chart-data/LATEST/account/mobileApplications/charts/" + chart +
                            ".json?_qv_auth_token=demo-session-token&mobileAppId=2001&timeType=1");
        ASSERT_EQ(reply.value("status", -99), 200);
        const auto& series = reply.at("/data/chart/series"_json_pointer);
        ASSERT_FALSE(series.empty());
        for (const auto& s : series) {
            EXPECT_TRUE(s.at("name").is_string() && s.at("color").is_string());
            ASSERT_FALSE(s.at("data").empty());
            EXPECT_TRUE(s.at("/data/0/x"_json_pointer).is_number_integer());
            EXPECT_TRUE(s.at("/data/0/y"_json_pointer).is_string());
        }
        EXPECT_EQ(reply.at("/data/chart/xAxis/0/tickInterval"_json_pointer), "HH:mm");
    }
}

TEST_F(DemoSet, TimeListsOfferLeadingLabelsOfTheElevenInPickerOrder) {
    const std::string reportBase = signInHost();
    auto app = postTo(reportBase + "mobileApplication/timeList?_qv_auth_token=demo-session-token");
    auto network = post(Host::Netmon, "/netClient/login.do?_qv_auth_token=demo-session-token");
    for (const auto& [what, text] : {std::pair{"app", app.at("data").value("time", "")},
                                     std::pair{"network", network.at("data").value("time", "")}}) {
        auto labels = splitAtCommas(text);
        ASSERT_FALSE(labels.empty()) << what;
        ASSERT_LE(labels.size(), kTimeLabels.size()) << what;
        EXPECT_EQ(labels, std::vector<std::string>(kTimeLabels.begin(), kTimeLabels.begin() + labels.size())) << what;
    }
}

TEST_F(DemoSet, ListPathsMatchExactlyWithOneSlashAfterTheHost) {
    const std::string reportBase = signInHost();
    for (const char* path : {"/mobileApplication/mobileAppList", "/mobileApplication/timeList",
                             "mobileApplication/selectFilter/2004/versionList?timePeriod=30",
                             "mobileApplication/selectFilter/20011/versionList?timePeriod=30"}) {
        qvtest::CurlCall call;
        call.url = reportBase + path + (std::strchr(path, '?') ? "&" : "?") + "_qv_auth_token=demo-session-token";
        call.caFile = service().caFile();
        auto result = qvtest::perform(call);
        ASSERT_EQ(result.code, CURLE_OK) << path;
        EXPECT_EQ(result.status, 404) << path;
    }
}

TEST_F(DemoSet, VersionListsAnswerOnlyARangeOfThePickers) {
    // A picker that sends no range, or 0 minutes, must not see versions the demo holds.
    const std::string reportBase = signInHost();
    const struct {
        const char* query;
        int status;
    } cases[] = {
        {"&timePeriod=30", 200},   {"&timePeriod=360", 200}, {"&timePeriod=129600", 200},
        {"&timePeriod=0", 404},    {"&timePeriod=", 404},    {"", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        qvtest::CurlCall call;
        call.url = reportBase + "mobileApplication/selectFilter/2001/versionList?_qv_auth_token=demo-session-token" +
                   "&endTime=" + c.query;
        call.caFile = service().caFile();
        auto result = qvtest::perform(call);
        ASSERT_EQ(result.code, CURLE_OK);
        EXPECT_EQ(result.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(ordered_json::parse(result.body).at("/data/0/name"_json_pointer), "3.2.0");
        }
    }
}

}  // namespace

TEST_F(DemoSet, PasswordResetStepsAnswerOnlyWithTheCookieOfTheAccountCheck) {
    // One exchange with the account host; the reply's status and its Set-Cookie.
    auto reset = [&](const std::string& pathAndQuery, const std::string& cookie) {
        qvtest::CurlCall call;
        call.url = service().url(Host::Account, pathAndQuery);
        call.caFile = service().caFile();
        if (!cookie.empty()) call.headers.push_back("Cookie: " + cookie);
        auto result = qvtest::perform(call);
        EXPECT_EQ(result.code, CURLE_OK) << pathAndQuery;
        EXPECT_EQ(result.status, 200) << pathAndQuery;
        auto body = ordered_json::parse(result.body, nullptr, false);
        auto setCookie = result.headers.count("set-cookie") ? result.headers.at("set-cookie") : "";
        return std::make_pair(body.value("status", ""), setCookie);
    };
    auto [checked, setCookie] = reset("/reg/passport/checkAccountForApp?val=13800138000&m=0", "");
    EXPECT_EQ(checked, "success");
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    ASSERT_EQ(cookie, "QVRESET=demo-reset-session");
    EXPECT_EQ(reset("/reg/passport/checkAccountForApp?val=13700137000&m=0", "").first, "fail");
    EXPECT_EQ(reset("/reg/passport/checkAccountForApp?val=13900139000&m=0", "").first, "over");

    const std::string resetQuery =
        "/reg/passport/resetpassForApp?code=1234&password=" + kPasswordMd5 + "&passwd=demo1234";
    const struct {
        std::string pathAndQuery;
        std::string cookie;
        const char* status;
    } cases[] = {
        {"/reg/passport/checkRandomForApp?code=1234", cookie, "success"},
        {"/reg/passport/checkRandomForApp?code=1234", "other=1; " + cookie, "success"},
        {"/reg/passport/checkRandomForApp?code=1234", "", "fail"},
        {"/reg/passport/checkRandomForApp?code=1234", "QVRESET=stale", "fail"},
        {"/reg/passport/checkRandomForApp?code=9999", cookie, "fail"},
        {resetQuery, cookie, "success"},
        {resetQuery, "", "fail"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reset(c.pathAndQuery, c.cookie).first, c.status) << c.pathAndQuery << " / " << c.cookie;
    }
}
