// The task search over loopback: the query as the service decodes it, which
// replies replace the eleven result lists, and the display strings of each
// section, including the operations a section does not serve.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/SessionKeys.h"
#include "netmon/QVNWSearchViewModel.h"
#include "platform/foundation/Clock.h"
#include "tests/alarms/AlarmDataTest.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace {

// Every test drives a QVNWSearchViewModel against the fake Netmon host: answer() sets what the
// next search receives, then search() runs one and hands back its Outcome. The result lists live
// in the view model, so a test that reuses one across searches sees what the earlier replies left
// behind.
class TaskSearch : public alarmdata::AlarmDataTest {
protected:
    // Calling this again puts a new reply on the same route, which is how the step table below
    // changes the answer between searches.
    void answer(Reply reply) { service().setReply(Host::Netmon, "POST", kPath, std::move(reply)); }
    // The start date is fixed, so a test that checks the sent query has to pin the clock for the
    // end date alone.
    alarmdata::Outcome search(QVNWSearchViewModel& vm, const std::string& qname) {
        return fetch([&](auto handler) { vm.getDataWithStartDate("2024-05-20 09:05", qname, handler); });
    }
    static constexpr const char* kPath = "/netClient/taskAllByQnameList.do";
};

// The reply arrays in section order.
constexpr std::array<const char*, 11> kArrays = {"fullPage",       "basePage",       "file",       "ping",
                                                 "stream",         "tran",           "fullMobilePage",
                                                 "baseMobilePage", "mobileFile",     "mobilePing",
                                                 "mobileTran"};

// Every array holds one task more than its section number, named "<tag><section>-<row>".
Reply everyKind(int status, const std::string& tag) {
    ordered_json data = ordered_json::object();
    // The position in kArrays is the section number that the view model's row methods take, so
    // reordering kArrays would move tasks to other sections.
    for (size_t section = 0; section < kArrays.size(); ++section) {
        ordered_json tasks = ordered_json::array();
        for (size_t row = 0; row <= section; ++row) {
            std::string name = tag + std::to_string(section) + "-" + std::to_string(row);
            // Ids cannot collide between sections, since a row stays far below 1000: section 3,
            // row 2 becomes 3002.
            tasks.push_back({{"id", 1000 * section + row}, {"name", name}});
        }
        data[kArrays[section]] = tasks;
    }
    return Reply::json({{"status", status}, {"data", data}});
}

// Gathers the eleven separate row counters into section order, so that index i speaks of the same
// section as kArrays[i] and as the section argument of taskNameForRow. Two counters swapped here
// would be compared with each other's expected number.
std::array<int64_t, 11> counts(const QVNWSearchViewModel& vm) {
    return {vm.fPageRowNumber(),  vm.bPageRowNumber(),  vm.fileRowNumber(),  vm.pingRowNumber(),
            vm.streamRowNumber(), vm.tranRowNumber(),   vm.mFPageRowNumber(), vm.mBPageRowNumber(),
            vm.mFileRowNumber(),  vm.mPingRowNumber(),  vm.mTranRowNumber()};
}

TEST_F(TaskSearch, TheServiceDecodesTheQueryExactlyAsTypedBesidesTheOtherThreeParameters) {
    // The last second of a minute is chosen on purpose: the expected end date of 10:05 shows that
    // seconds are cut off and not rounded up to 10:06. Naming the zone keeps the result
    // independent of the machine's own.
    platform::ScopedManualClock clock(1716170759000, "Asia/Shanghai");  // 2024-05-20 10:05:59
    // The key holds & and =, so sent unescaped it would break into two parameters, authkey=key and
    // 1=2.
    defaults()->setObject(std::string("key&1=2"), QVKey::authKey);
    answer(everyKind(200, "t"));
    auto vm = std::make_shared<QVNWSearchViewModel>();
    // Each name holds something that could be lost on the way. An unescaped & or # would end the
    // value early, a bare + may be read as a space, and a typed %20 must arrive as those three
    // characters, so the percent sign itself has to be escaped. The empty name must still be sent
    // as a parameter with an empty value.
    for (const std::string qname : {"首页", "商品 列表", "a&b", "x=y", "#1", "c++", "首页 & 详情=#+%20", "",
                                    "a?b/c"}) {
        SCOPED_TRACE(qname);
        // Drops the requests of earlier names, so the count of one below speaks of this search
        // alone.
        service().clearRequests();
        auto out = search(*vm, qname);
        EXPECT_FALSE(out.error());
        // Stops here if nothing was sent, because front() of an empty list is undefined.
        ASSERT_EQ(service().requests().size(), 1u);
        auto sent = service().requests().front();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.hostPath, kPath);
        // Although the method is POST, all parameters travel in the query and none in the body.
        EXPECT_TRUE(sent.body.empty());
        // The whole map is compared, so a stray extra parameter, such as one split off at an
        // unescaped &, fails as surely as a missing one.
        EXPECT_EQ(sent.query, (std::map<std::string, std::string>{{"authkey", "key&1=2"},
                                                                    {"startDate", "2024-05-20 09:05"},
                                                                    {"endDate", "2024-05-20 10:05"},
                                                                    {"qname", qname}}));
    }
}

TEST_F(TaskSearch, OnlyTwoHundredReplacesTheResultsAndEveryReplySetsTheStatus) {
    using Counts = std::array<int64_t, 11>;
    // One more than the section number in each place, matching the arrays that everyKind builds.
    const Counts all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // A step states the reply and the state expected after it. The steps build on one another, so
    // moving or removing one changes what the later ones should find.
    struct Step {
        const char* what;
        Reply reply;
        // The status after the step. A dropped connection brings no status, so that row expects
        // the 500 left by the step before it.
        int64_t status;
        // The tag of the names that should now be shown, which is not always the reply's own:
        // after the 400 reply tagged b the names still begin with a.
        std::string tag;
        Counts counts;
        // Whether the handler gets an error. A reply with status 400, -2 or 500 did arrive and
        // counts as none; a lost connection does.
        bool error;
    } steps[] = {
        {"200 fills every section", everyKind(200, "a"), 200, "a", all, false},
        {"400 keeps", everyKind(400, "b"), 400, "a", all, false},
        {"-2 keeps", everyKind(-2, "b"), -2, "a", all, false},
        {"500 keeps", everyKind(500, "b"), 500, "a", all, false},
        {"transport error keeps the status too", Reply::dropped(), 500, "a", all, true},
        {"200 replaces", everyKind(200, "c"), 200, "c", all, false},
        {"200 with two Ping tasks only",
         Reply::json({{"status", 200},
                      {"data", {{"ping", {{{"id", 1}, {"name", "c3-0"}}, {{"id", 2}, {"name", "c3-1"}}}}}}}),
         200, "c", {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, false},
        {"200 without data empties", Reply::json({{"status", 200}}), 200, "", {}, false},
    };
    // Shared by all steps, since keeping or replacing older results can only be seen on a model
    // that already holds some.
    auto vm = std::make_shared<QVNWSearchViewModel>();
    for (auto& step : steps) {
        SCOPED_TRACE(step.what);
        answer(step.reply);
        auto out = search(*vm, "首页");
        EXPECT_EQ(out.error().has_value(), step.error);
        EXPECT_EQ(vm->status, step.status);
        // Fatal on a mismatch, because the loops below read as many rows as the step promises.
        ASSERT_EQ(counts(*vm), step.counts);
        for (int64_t section = 0; section < 11; ++section) {
            // Empty sections run no checks. In the step with two Ping tasks only section 3 is
            // read, giving c3-0 and c3-1.
            for (int64_t row = 0; row < step.counts[section]; ++row) {
                EXPECT_EQ(vm->taskNameForRow(row, section),
                          step.tag + std::to_string(section) + "-" + std::to_string(row));
            }
        }
    }
}

TEST_F(TaskSearch, AnOlderSearchsReplyArrivingAfterANewerOneChangesNothing) {
    // Replies go out in the order of the requests: the first search gets the one held back for 400
    // ms, the second gets its answer at once and so finishes first.
    service().setReplies(Host::Netmon, "POST", kPath,
                         {everyKind(200, "old").withDelay(std::chrono::milliseconds(400)), everyKind(200, "new")});
    auto vm = std::make_shared<QVNWSearchViewModel>();
    alarmdata::Outcome older, newer;
    vm->getDataWithStartDate(std::nullopt, "旧", older.handler());
    // The first request must have reached the service before the second is sent; otherwise the two
    // could swap places and the newer search would draw the delayed reply.
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5)));
    vm->getDataWithStartDate(std::nullopt, "新", newer.handler());
    // Both handlers are awaited, the overtaken one too, so the checks below run after the late
    // reply has had its chance to overwrite the lists.
    ASSERT_TRUE(pumpUntil([&] { return older.calls() == 1 && newer.calls() == 1; }));
    EXPECT_FALSE(newer.error());
    // An overtaken search is not dropped silently: its handler still runs, once, and is given an
    // error.
    EXPECT_TRUE(older.error());
    EXPECT_EQ(vm->taskNameForRow(0, 10), "new10-0");
}

TEST_F(TaskSearch, FiguresShowAsSentWithTheirUnitAndSectionsAnswerOnlyTheirOwnOperations) {
    // Wraps the figures of one task in an array and gives it id 7. The parameter is a copy, so
    // adding the id leaves the caller's value alone.
    auto element = [](ordered_json figures) {
        figures["id"] = 7;
        return ordered_json::array({figures});
    };
    // The figures are strings, and zeros such as those in 3.20 and 1.50 would vanish if they
    // passed through a number. The mobileFile task spells its keys tsConnect and rateDownload
    // where the file task has ts_connect and rate_download, and the cases below expect N/A for
    // them.
    answer(Reply::json(
        {{"status", 200},
         {"data",
          {{"fullPage", element({{"name", "首页"}, {"total", "3.20"}, {"firstPaint", "0.8"}, {"tsUser", ""},
                                 {"availability", "0"}})},
           {"file", element({{"ts_connect", "0.3"}, {"rate_download", "800"}, {"total", "1"}})},
           {"mobileFile", element({{"tsConnect", "0.3"}, {"rateDownload", "800"}})},
           {"ping", element({{"total", "12.5"}, {"packetLost", "1.0"}})},
           {"mobilePing", element({{"packetLost", "2"}})},
           {"stream", element({{"buffer", "1.50"}, {"rebuffer", "0"}, {"availability", "99"}})},
           {"mobileTran", element({{"total", "4"}, {"availability", "100"}})}}}}));
    auto vm = std::make_shared<QVNWSearchViewModel>();
    search(*vm, "首页");

    using Shown = std::optional<std::string>;
    // Three outcomes are told apart: a figure with its unit, N/A where the section serves the
    // operation but the task lacks the figure, and nullopt where the section does not serve it at
    // all. An empty string counts as present, so a tsUser of "" shows as a bare s.
    struct Case {
        const char* what;
        std::function<Shown()> shown;
        Shown expected;
    } cases[] = {
        {"page total keeps its zero", [&] { return vm->taskTotalForRow(0, 0); }, "3.20s"},
        {"page firstPaint", [&] { return vm->taskFirstPaintForRow(0, 0); }, "0.8s"},
        {"page tsUser of \"\"", [&] { return vm->taskTsUserForRow(0, 0); }, "s"},
        {"availability of 0", [&] { return vm->taskAvailabilityForRow(0, 0); }, "0%"},
        {"page name", [&] { return vm->taskNameForRow(0, 0); }, "首页"},
        {"file without name", [&] { return vm->taskNameForRow(0, 2); }, ""},
        {"file ts_connect", [&] { return vm->taskTsConnectForRow(0, 2); }, "0.3s"},
        {"file rate_download", [&] { return vm->taskRateDownloadForRow(0, 2); }, "800KB/s"},
        {"file availability absent", [&] { return vm->taskAvailabilityForRow(0, 2); }, "N/A"},
        {"real-device file with tsConnect", [&] { return vm->taskTsConnectForRow(0, 8); }, "N/A"},
        {"real-device file with rateDownload", [&] { return vm->taskRateDownloadForRow(0, 8); }, "N/A"},
        {"Ping latency as sent", [&] { return vm->taskTotalForRow(0, 3); }, "12.5ms"},
        {"Ping packet loss", [&] { return vm->taskPacketLostForRow(0, 3); }, "1.0%"},
        {"real-device Ping without total", [&] { return vm->taskTotalForRow(0, 9); }, "N/A"},
        {"real-device Ping packet loss", [&] { return vm->taskPacketLostForRow(0, 9); }, "2%"},
        {"stream buffer", [&] { return vm->taskBufferForRow(0, 4); }, "1.50s"},
        {"stream rebuffer", [&] { return vm->taskRebufferForRow(0, 4); }, "0s"},
        {"stream availability", [&] { return vm->taskAvailabilityForRow(0, 4); }, "99%"},
        {"real-device transaction total", [&] { return vm->taskTotalForRow(0, 10); }, "4s"},
        {"real-device transaction availability", [&] { return vm->taskAvailabilityForRow(0, 10); }, "100%"},
        {"buffer of a page section", [&] { return vm->taskBufferForRow(0, 0); }, std::nullopt},
        {"availability of a Ping section", [&] { return vm->taskAvailabilityForRow(0, 3); }, std::nullopt},
        {"availability of the real-device Ping", [&] { return vm->taskAvailabilityForRow(0, 9); }, std::nullopt},
        {"firstPaint of a file section", [&] { return vm->taskFirstPaintForRow(0, 2); }, std::nullopt},
        {"packet loss of a stream", [&] { return vm->taskPacketLostForRow(0, 4); }, std::nullopt},
        {"tsConnect of a transaction", [&] { return vm->taskTsConnectForRow(0, 5); }, std::nullopt},
        {"rebuffer of a page", [&] { return vm->taskRebufferForRow(0, 6); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.shown(), c.expected);
    }
    EXPECT_EQ(vm->taskIDForRow(0, 3), 7);
    ASSERT_TRUE(vm->pingForRowInSearchData(0));
    // The stored task keeps the figure as it was sent; the ms is added when taskTotalForRow builds
    // the display string.
    EXPECT_EQ(vm->pingForRowInSearchData(0)->total, "12.5");
    EXPECT_EQ(vm->mFileForRowInSearchData(0)->ID, 7);
}

TEST_F(TaskSearch, ARowOutsideItsSectionOrASectionAboveTenNeverFails) {
    // One Ping task with a total but no packet loss, so section 3 has row 0 and all other sections
    // are empty.
    answer(Reply::json({{"status", 200}, {"data", {{"ping", {{{"id", 5}, {"name", "网关"}, {"total", "9"}}}}}}}));
    auto vm = std::make_shared<QVNWSearchViewModel>();
    search(*vm, "网关");

    using Shown = std::optional<std::string>;
    // A row that does not exist reads like a task without figures: id 0, an empty name, and N/A
    // where its section serves the operation. A section that does not exist gives id 0 and nullopt
    // for the rest.
    struct Case {
        const char* what;
        int64_t row;
        int64_t section;
        int64_t id;
        Shown name;
        Shown total;
        Shown packetLost;
        Shown availability;
    } cases[] = {
        {"the Ping row itself", 0, 3, 5, "网关", "9ms", "N/A", std::nullopt},
        {"row -1", -1, 3, 0, "", "N/A", "N/A", std::nullopt},
        {"row past the end", 1, 3, 0, "", "N/A", "N/A", std::nullopt},
        {"row 0 of an empty section", 0, 0, 0, "", "N/A", std::nullopt, "N/A"},
        {"row 0 of the empty real-device Ping", 0, 9, 0, "", "N/A", "N/A", std::nullopt},
        {"section 11", 0, 11, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"section -1", 0, -1, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vm->taskIDForRow(c.row, c.section), c.id);
        EXPECT_EQ(vm->taskNameForRow(c.row, c.section), c.name);
        EXPECT_EQ(vm->taskTotalForRow(c.row, c.section), c.total);
        EXPECT_EQ(vm->taskPacketLostForRow(c.row, c.section), c.packetLost);
        EXPECT_EQ(vm->taskAvailabilityForRow(c.row, c.section), c.availability);
    }
    // The six methods share one signature, which the braced list needs in order to have a single
    // element type.
    for (auto op : {&QVNWSearchViewModel::taskFirstPaintForRow, &QVNWSearchViewModel::taskTsUserForRow,
                     &QVNWSearchViewModel::taskBufferForRow, &QVNWSearchViewModel::taskRebufferForRow,
                     &QVNWSearchViewModel::taskTsConnectForRow, &QVNWSearchViewModel::taskRateDownloadForRow}) {
        EXPECT_EQ(((*vm).*op)(0, 11), std::nullopt);
    }
    // Row 1 is the first one past the single Ping task, and the full page section is empty, so
    // both lookups give null where the display methods give text.
    EXPECT_EQ(vm->pingForRowInSearchData(1), nullptr);
    EXPECT_EQ(vm->fPageForRowInSearchData(0), nullptr);
}

}  // namespace
