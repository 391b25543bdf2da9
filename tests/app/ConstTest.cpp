/*
 * Checks the lookups that turn ids, event names and Chinese labels into periods, texts, icons,
 * colours and short codes. Most of them are driven by a table of accepted inputs with a few near
 * misses beside it, because an unknown input is answered differently from lookup to lookup: with
 * nullopt, an empty string, the current time or a default index. Display texts are compared with
 * the string table, so a reworded text needs no change here but a renamed key does. The start
 * times depend on a fixed clock and time zone, and the edition index on a value stored in the user
 * defaults of a sandbox home.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/QuvarelConst.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/SandboxHome.h"

namespace {

// 2024-03-01 10:15:40 in Asia/Shanghai (UTC+8).
constexpr int64_t kMorning = 1709259340000;

// The string table's text for a key, which must be there (not the key echoed back).
std::string tableText(const std::string& key) {
    std::string text = NSLocalizedString(key);
    // A key missing from the table comes back as its own text. Without this check, a lookup that
    // echoes the same missing key would still compare equal.
    EXPECT_NE(text, key) << "no text in the string table for \"" << key << "\"";
    EXPECT_FALSE(text.empty()) << key;
    return text;
}

}  // namespace

TEST(QuvarelConst, TimeRangeLengths) {
    // Periods are milliseconds written as text: 30 minutes is 30 * 60 * 1000 = 1800000. A month
    // counts as 30 days, so one month is 30 * 86400000 = 2592000000.
    const std::pair<const char*, const char*> table[] = {
        {"最近30分钟", "1800000"},  {"最近1小时", "3600000"},     {"最近6小时", "21600000"},
        {"最近12小时", "43200000"},   {"最近1天", "86400000"},     {"最近3天", "259200000"},
        {"最近7天", "604800000"},    {"最近14天", "1209600000"}, {"最近1个月", "2592000000"},
        {"最近2个月", "5184000000"}, {"最近3个月", "7776000000"},
    };
    // Stops the test on a mismatch, since the loop indexes timeRanges() by the positions of this
    // table.
    ASSERT_EQ(QuvarelConst::timeRanges().size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(table[i].first);
        EXPECT_EQ(QuvarelConst::timePeriodForIntime(table[i].first), table[i].second);
        // The order of the ranges is fixed too, not only their content.
        EXPECT_STREQ(QuvarelConst::timeRanges()[i].label, table[i].first);
    }
    // Labels match exactly: a trailing space, a missing prefix or an unlisted length finds
    // nothing.
    for (const char* outside : {"", "最近30分钟 ", "30分钟", "最近2天"}) {
        EXPECT_EQ(QuvarelConst::timePeriodForIntime(outside), std::nullopt) << outside;
    }
}

TEST(QuvarelConst, NetworkStartTimeIsTheRangeStartInTheDeviceZoneToTheMinute) {
    platform::ScopedManualClock clock(kMorning, "Asia/Shanghai");
    // The clock stands at 10:15:40, so 30 minutes back is 09:45:40, and the seconds are cut. One
    // month is 30 days here as well: 2024 has a 29 February, so 1 March goes back to 31 January.
    // An unknown label gives the current time.
    const std::pair<const char*, const char*> table[] = {
        {"最近30分钟", "2024-03-01 09:45"}, {"最近12小时", "2024-02-29 22:15"},
        {"最近1天", "2024-02-29 10:15"},      {"最近1个月", "2024-01-31 10:15"},
        {"最近3个月", "2023-12-02 10:15"},   {"not a range", "2024-03-01 10:15"},
    };
    for (const auto& [label, expected] : table) EXPECT_EQ(QuvarelConst::netWorkTimePeriodForIntime(label), expected);

    // Only the zone changes, not the instant: 02:15:40 UTC is 20:45:40 on 29 February at five and
    // a half hours behind, and one hour earlier is 19:45.
    clock->setTimeZoneName("UTC-0530");
    EXPECT_EQ(QuvarelConst::netWorkTimePeriodForIntime("最近1小时"), "2024-02-29 19:45");
}

TEST(QuvarelConst, MetricTextsByIdentifier) {
    std::map<int64_t, std::string> keys;
    // Numbers the names upwards from first, so the position in each list decides the id. Inserting
    // a name in the middle shifts all the later ids of that list.
    auto number = [&keys](int64_t first, std::initializer_list<const char*> names) {
        for (const char* name : names) keys[first++] = name;
    };
    number(1, {"APP_RESPONSE_TIME", "APP_INTERACTION_TIME", "APP_VIEW_LOAD_PAGE", "APP_VIEW_RENDER_PAGE",
               "APP_DATA_STORAGE", "APP_NETWORK_ACCESS", "APP_JSON_PROCESSING_TIME", "APP_NETWORK_ERROR",
               "APP_HTTP_ERROR", "APP_TRANSMIT_DATA", "APP_CRASH_PERCENTAGE", "APP_NEWLY_INCREASED_CRASH"});
    number(21, {"APP_APDEX", "APP_APP_RESPONSE_TIME", "APP_ERROR_PERCENTAGE", "APP_CPU_MAKE", "APP_DISK_IO",
                "APP_MEMORY_USAGE", "APP_DISK_SPACK"});
    number(41, {"APP_DOWNLOAD_TIME", "APP_FRIST_SCREEN_TIME", "APP_DNS_TIME", "APP_BULID_TIME",
                "APP_FRIST_PACKET_TIME", "APP_Page_OBJECT", "APP_DOWNLOAD_TOTAL_BYTES", "APP_BASIC_DOWNLOAD_BYTES",
                "APP_PING_DELAY", "APP_PACKET_LOSS"});
    // Keys are compared character for character, including the leading space of the one for id 68.
    number(61, {"BROWSER_WEB_DOM", "BROWSER_WEB_APDEX", "BROWSER_WEB_JS_ERROR", "BROWSER_WEB_SERVER_RESPONSE_TIME",
                "BROWSER_WEB_NETWORK_DELAY", "BROWSER_WEB_RENDER_PAGE", "BROWSER_WEB_PAGE_FIRST_RENDER_TIME",
                " BROWSER_WEB_PAGE_FIRST_INTERACTION_TIME", "BROWSER_WEB_PAGE_AGE_CUSTOM_LOAD",
                "BROWSER_WEB_APP_CONSUMING_TIME", "BROWSER_WEB_REQUEST_QUEUE", "BROWSER_WEB_PAGE_DNS_TIME",
                "BROWSER_WEB_PAGE_TCP_CONNECTION_TIME", "BROWSER_WEB_PAGE_BACKEND_TIME",
                "BROWSER_WEB_PAGE_FRONTEND_TIME", "BROWSER_WEB_PAGE_LOAD_PAGE", "BROWSER_WEB_AJAX_CALLBACK_TIME",
                "BROWSER_WEB_AJAX_RESPONSE_TIME"});
    // The lists hold 12, 7, 10 and 18 names. Overlapping lists would overwrite each other's
    // entries in the map and make this count smaller.
    ASSERT_EQ(keys.size(), 47u);
    // The range runs past both ends and through the gaps 13 to 20, 28 to 40 and 51 to 60, where
    // there must be no text.
    for (int64_t id = -2; id <= 100; ++id) {
        SCOPED_TRACE(id);
        auto key = keys.find(id);
        if (key == keys.end()) {
            EXPECT_EQ(QuvarelConst::thresholdForMetricId(id), std::nullopt);
        } else {
            EXPECT_EQ(QuvarelConst::thresholdForMetricId(id), tableText(key->second));
        }
    }
    // The extreme values catch a lookup that narrows the id or overflows while calculating with
    // it.
    EXPECT_EQ(QuvarelConst::thresholdForMetricId(INT64_MIN), std::nullopt);
    EXPECT_EQ(QuvarelConst::thresholdForMetricId(INT64_MAX), std::nullopt);
}

TEST(QuvarelConst, AlarmStatusLevelTypeAndIncidentTexts) {
    struct Row {
        // The three lookups have the same signature, so a plain function pointer lets one loop
        // check them all.
        std::optional<std::string> (*lookup)(int64_t);
        std::map<int64_t, const char*> keys;
        std::vector<int64_t> outside;
    };
    const Row rows[] = {
        {QuvarelConst::alarmStatus, {{0, "relieve"}, {1, "sustain"}, {2, "manual"}, {3, "noData"}}, {-1, 4}},
        {QuvarelConst::eventLevelStr, {{0, "threshold"}, {1, "warn"}, {2, "serious"}}, {-1, 3}},
        {QuvarelConst::eventTypeStr, {{1, "Exceed"}, {9, "Trigger"}, {10, "Uncaging"}}, {-1, 2, 8, 11}},
    };
    for (const Row& row : rows) {
        for (const auto& [value, key] : row.keys) EXPECT_EQ(row.lookup(value), tableText(key)) << key;
        for (int64_t value : row.outside) EXPECT_EQ(row.lookup(value), std::nullopt) << value;
    }
    // Type 0 is known but has an empty text, unlike 2 or -1, which give nullopt. It stays out of
    // the table because tableText rejects empty texts.
    EXPECT_EQ(QuvarelConst::eventTypeStr(0), "");

    const std::pair<const char*, const char*> incidents[] = {
        {"rv.message.event.incident.open", "incidentOpen"},
        {"rv.message.event.incident.closed", "incidentClosed"},
        {"rv.message.event.incident.notify.open", "incidentNotifyOpen"},
        {"rv.message.event.incident.notify.close", "incidentNotifyClose"},
        {"rv.message.event.incident.alarm.clear", "incidentAlarmClear"},
        {"rv.message.event.incident.alarm.open", "incidentAlarmOpen"},
    };
    for (const auto& [event, key] : incidents) EXPECT_EQ(QuvarelConst::incidentStr(event), tableText(key)) << event;
    // The common beginning of the event names is not enough; the whole name has to match.
    EXPECT_EQ(QuvarelConst::incidentStr("rv.message.event.incident"), std::nullopt);
    EXPECT_EQ(QuvarelConst::incidentStr(""), std::nullopt);

    // Only status 1 has an icon of its own; 0, 2 and 3 share one.
    const std::pair<int64_t, std::optional<std::string>> icons[] = {
        {0, "jingbao_jc"}, {1, "jingbao_cxz"}, {2, "jingbao_jc"}, {3, "jingbao_jc"}, {4, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [status, icon] : icons) EXPECT_EQ(QuvarelConst::alarmIconForstatus(status), icon) << status;
}

TEST(QuvarelConst, AlarmRowColours) {
    using Colours = std::optional<QuvarelConst::RowColours>;
    struct Row {
        const char* incident;
        int64_t level;
        // Two levels of absence: no value at all means that no rule applies to the row, while
        // colours without a marker mean that only the background is given.
        Colours expected;
    };
    const Row rows[] = {
        {"rv.message.event.incident.open", 2, QuvarelConst::RowColours{"#283143", "#eb694e"}},
        {"rv.message.event.incident.alarm.open", 2, QuvarelConst::RowColours{"#283143", "#eb694e"}},
        {"rv.message.event.incident.open", 1, QuvarelConst::RowColours{"#273643", "#dfcb56"}},
        {"rv.message.event.incident.alarm.open", 1, QuvarelConst::RowColours{"#273643", "#dfcb56"}},
        {"rv.message.event.incident.open", 0, std::nullopt},
        {"rv.message.event.incident.alarm.open", 3, std::nullopt},
        {"rv.message.event.incident.closed", 0, QuvarelConst::RowColours{"#223547", "#76c0ab"}},
        {"rv.message.event.incident.alarm.clear", 2, QuvarelConst::RowColours{"#223547", "#76c0ab"}},
        {"rv.message.event.incident.notify.open", 2, QuvarelConst::RowColours{"#29394c", std::nullopt}},
        {"rv.message.event.incident.notify.close", 0, QuvarelConst::RowColours{"#29394c", std::nullopt}},
        {"rv.message.event.other", 2, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.incident) + " " + std::to_string(row.level));
        Colours got = QuvarelConst::cellColoursForNotify(row.incident, row.level);
        // Both must be present or both absent before either is dereferenced below.
        ASSERT_EQ(got.has_value(), row.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->background, row.expected->background);
        EXPECT_EQ(got->marker, row.expected->marker);
    }
}

TEST(QuvarelConst, EditionIndexFromTheStoredProductName) {
    qvtest::SandboxHome home;
    // With nothing stored the index is 5, the same as for the last name in the table.
    EXPECT_EQ(QuvarelConst::timeType(), 5);
    const std::pair<const char*, int> table[] = {{"免费版", 0},     {"企业版", 1},
                                                 {"标准版", 2}, {"试用版", 3},
                                                 {"小微版", 4},    {"专业版", 5}};
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& [name, index] : table) {
        defaults->setObject(name, QVKey::productName);
        EXPECT_EQ(QuvarelConst::timeType(), index) << name;
    }
    // The number 1 is also a valid index, so this shows that a stored number is not taken as one:
    // the answer is the default 5.
    defaults->setInteger(1, QVKey::productName);
    EXPECT_EQ(QuvarelConst::timeType(), 5);
}

TEST(QuvarelConst, ChartBasesAndNetworkIndicators) {
    const std::pair<const char*, const char*> bases[] = {{"响应时间", "1"},
                                                         {"吞吐率", "3"},
                                                         {"响应时间耗时", "4"},
                                                         {"平均传输数据量", "5"}};
    for (const auto& [title, id] : bases) EXPECT_EQ(QuvarelConst::baseonIdForInBaseonName(title), id) << title;
    EXPECT_EQ(QuvarelConst::baseonIdForInBaseonName("响应"), std::nullopt);

    const std::pair<const char*, const char*> indicators[] = {
        {"总下载时间", "T"}, {"首屏时间", "U"},
        {"DNS时间", "D"},           {"建连时间", "C"},
        {"首包时间", "F"},   {"总下载字节数", "BY"},
        {"等待时间", "WT"},         {"TCP连接时间", "CST"},
        {"缓冲时间", "BF"},       {"再缓冲时间", "RB"},
        {"再缓冲次数", "BC"},    {"流畅度", "FC"},
    };
    for (const auto& [title, code] : indicators) EXPECT_EQ(QuvarelConst::netWorkBasedOnForInBaseOnName(title), code);
    // An unknown title gives an empty string here, whereas baseonIdForInBaseonName gives nullopt.
    EXPECT_EQ(QuvarelConst::netWorkBasedOnForInBaseOnName("DNS"), "");
}
