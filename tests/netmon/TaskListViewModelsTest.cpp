// The nine task lists over loopback: which replies replace the rows and which
// keep them, a late reply of a replaced fetch, the two page sections, and the
// display strings of every figure, out-of-range rows included.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netmon/QVNWTaskListViewModels.h"
#include "tests/alarms/AlarmDataTest.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace {

// Each test hands the fake service a canned reply, drives a view model's fetch through the
// fixture's helpers and then reads the rows back through the accessors a table would use. The
// behaviour shared by all nine lists runs from one table of Member records, which hide the
// concrete class behind BaseViewModel, while display strings and out-of-range rows are checked on
// the concrete classes. A view model keeps its rows and status between fetches, so the order of
// replies matters in the tests that reuse one. The last test needs no service and compares runtime
// classes with C++ classes.
class TaskListViewModels : public alarmdata::AlarmDataTest {};

// The replies are canned, so this date does not decide which rows come back; it only fills the
// argument of each fetch.
constexpr const char* kStart = "2026-12-14 09:35";

// One member as the tests drive it: its endpoint, the reply arrays of its
// sections in section order, and its own counts and names.
struct Member {
    // Used in the failure trace alone, to tell which of the nine lists a failed check belongs to.
    std::string what;
    // The full path. Several members share one, for example "page" and "real-device page", and
    // then differ only in the array names they read from the reply.
    std::string path;
    // Its length is the member's number of sections: the reply builder and the checking loops walk
    // this vector, so index k here must mean section k in counts and name too.
    std::vector<std::string> arrays;
    // Builds a new view model on each call, so one member's rows cannot leak into a later loop or
    // test.
    std::function<std::shared_ptr<BaseViewModel>()> make;
    // This and the functions below cast the reference down without a check, so they must be given
    // a view model that the same Member's make produced.
    std::function<void(BaseViewModel&, BaseViewModel::CompletionHandler)> fetch;
    std::function<int64_t(BaseViewModel&)> status;
    // One entry per section, in the order of arrays, so it can be compared with a vector of
    // expected sizes.
    std::function<std::vector<int64_t>(BaseViewModel&)> counts;
    std::function<std::string(BaseViewModel&, int64_t row, int64_t section)> name;
};

// Captures the concrete type in captureless lambdas, so lists that share no interface for rows and
// names can sit in one vector. The path is given without its prefix: "taskFileList.do" becomes
// "/netClient/taskFileList.do".
template <class VM>
Member oneSection(std::string what, std::string path, std::string array) {
    // The braces fill Member by position, so this list has to follow the order in which its fields
    // are declared.
    return {what, "/netClient/" + path, {array},
            [] { return VM::initWithStartDate("最近30分钟"); },
            [](BaseViewModel& vm, auto handler) { static_cast<VM&>(vm).getDataWithStartDate(kStart, handler); },
            [](BaseViewModel& vm) { return static_cast<VM&>(vm).status; },
            [](BaseViewModel& vm) { return std::vector<int64_t>{static_cast<VM&>(vm).rowNumber()}; },
            [](BaseViewModel& vm, int64_t row, int64_t) { return static_cast<VM&>(vm).taskNameForRow(row); }};
}

// `counts` reads the member's own names of its two counts.
template <class VM>
Member twoSections(std::string what, std::string full, std::string base,
                   std::function<std::vector<int64_t>(BaseViewModel&)> counts) {
    // Putting full before base makes section 0 the full array and section 1 the base array. These
    // members are driven through refreshDataWithStartDate, whereas the one-section members use
    // getDataWithStartDate.
    return {what, "/netClient/taskPageList.do", {full, base},
            [] { return VM::initWithStartDate("最近30分钟"); },
            [](BaseViewModel& vm, auto handler) { static_cast<VM&>(vm).refreshDataWithStartDate(kStart, handler); },
            [](BaseViewModel& vm) { return static_cast<VM&>(vm).status; }, counts,
            [](BaseViewModel& vm, int64_t row, int64_t section) {
                // Here the section matters, unlike in the one-section version, which takes the
                // argument and drops it.
                return static_cast<VM&>(vm).taskNameForRow(row, section);
            }};
}

// Built anew for each caller. A list added here is run through both the status steps and the
// late-reply test without further code.
std::vector<Member> members() {
    // Members on the same endpoint are told apart by array name: "file" and "mobileFile" both come
    // from taskFileList.do. A view model reading its sibling's array would find no rows in the
    // reply built for it.
    return {
        twoSections<QVNWPageListViewModel>("page", "fullPage", "basePage",
                                           [](BaseViewModel& vm) {
                                               // The two counts have names of their own in each
                                               // two-section class, so the class has to be spelled
                                               // out here and cannot come from the template.
                                               auto& m = static_cast<QVNWPageListViewModel&>(vm);
                                               return std::vector<int64_t>{m.fullRowNumber(), m.baseRowNumber()};
                                           }),
        oneSection<QVNWFileListViewModel>("file", "taskFileList.do", "file"),
        oneSection<QVNWPingListViewModel>("Ping", "taskPingList.do", "ping"),
        oneSection<QVNWStreamListViewModel>("stream", "taskStreamList.do", "stream"),
        oneSection<QVNWAffairViewModel>("transaction", "taskTranList.do", "tran"),
        twoSections<QVNWRMPageViewModel>("real-device page", "fullMobilePage", "baseMobilePage",
                                         [](BaseViewModel& vm) {
                                             auto& m = static_cast<QVNWRMPageViewModel&>(vm);
                                             return std::vector<int64_t>{m.fullMobileRowNumber(),
                                                                         m.baseMobileRowNumber()};
                                         }),
        oneSection<QVNWRMFileViewModel>("real-device file", "taskFileList.do", "mobileFile"),
        oneSection<QVNWRMPingViewModel>("real-device Ping", "taskPingList.do", "mobilePing"),
        oneSection<QVNWRMAffairViewModel>("real-device transaction", "taskTranList.do", "mobileTran"),
    };
}

// A reply whose section k holds sizes[k] tasks named "<tag><k>-<row>"; no
// "data" at all when `sizes` is empty.
Reply listReply(const Member& m, int status, const std::string& tag, const std::vector<int>& sizes) {
    // The status goes into the JSON body, not into the HTTP status line, so even a 400 or 500
    // built here arrives as an ordinary reply that can be parsed.
    ordered_json reply = {{"status", status}};
    if (sizes.empty()) return Reply::json(reply);
    ordered_json data = ordered_json::object();
    // Stops at the shorter of the two lists. Sizes {3, 2} give a one-section member just its 3
    // rows, and sizes {2} leave the second array of a two-section member out of "data" altogether,
    // which differs from sending it empty.
    for (size_t k = 0; k < m.arrays.size() && k < sizes.size(); ++k) {
        ordered_json tasks = ordered_json::array();
        for (int row = 0; row < sizes[k]; ++row) {
            // The name encodes where the row belongs: tag "a", section 1, row 0 gives "a1-0", so a
            // row from the wrong reply or section shows up in the comparison.
            std::string name = tag + std::to_string(k) + "-" + std::to_string(row);
            // Ids start at 100 in section 0 and 200 in section 1, so they stay distinct across
            // sections up to 100 rows each.
            tasks.push_back({{"id", 100 * (k + 1) + row}, {"name", name}});
        }
        data[m.arrays[k]] = tasks;
    }
    reply["data"] = data;
    return Reply::json(reply);
}

// The steps form one sequence on a single view model, and a step that keeps the rows is expected
// to show those of an earlier step. Moving or removing a step therefore changes what the following
// ones must expect.
TEST_F(TaskListViewModels, TwoHundredAndFourHundredReplaceTheRowsWhileOtherStatusesAndTransportErrorsKeepThem) {
    struct Step {
        const char* what;
        // Takes the member because the array names in the reply differ from list to list.
        std::function<Reply(const Member&)> reply;
        // The view model's status after the step. A dropped connection brings none, so the 200
        // from the step before it is still expected there.
        int64_t status;
        std::string tag;  // of the rows expected; "" for none
        // Written for two sections; a one-section member is checked against the first number
        // alone.
        std::vector<int> sizes;
        // Whether the completion gets an error. A body with status -2 or 500 is still a delivered
        // answer and gives none, while a dropped connection or an HTML page sent with HTTP 500
        // does.
        bool error;
    };
    // The steps that keep rows send rows of their own where they can: "-2 keeps" carries one "b"
    // row per section, yet the three and two "a" rows must stay while the status moves to -2. With
    // 400 it is the reverse: its data is taken, and without data the list empties.
    const Step steps[] = {
        {"200 fills", [](auto& m) { return listReply(m, 200, "a", {3, 2}); }, 200, "a", {3, 2}, false},
        {"transport error", [](auto&) { return Reply::dropped(); }, 200, "a", {3, 2}, true},
        {"-2 keeps", [](auto& m) { return listReply(m, -2, "b", {1, 1}); }, -2, "a", {3, 2}, false},
        {"500 keeps", [](auto& m) { return listReply(m, 500, "b", {1, 1}); }, 500, "a", {3, 2}, false},
        {"HTTP 500 page keeps", [](auto&) { return Reply::text("<html>busy</html>", "text/html", 500); }, 500, "a",
         {3, 2}, true},
        {"400 without data empties", [](auto& m) { return listReply(m, 400, "", {}); }, 400, "", {0, 0}, false},
        {"200 fills again", [](auto& m) { return listReply(m, 200, "c", {1, 4}); }, 200, "c", {1, 4}, false},
        {"400 with data replaces", [](auto& m) { return listReply(m, 400, "d", {2, 0}); }, 400, "d", {2, 0}, false},
        {"200 with a missing array", [](auto& m) { return listReply(m, 200, "e", {2}); }, 200, "e", {2, 0}, false},
        {"200 with empty data empties", [](auto& m) { return listReply(m, 200, "", {0, 0}); }, 200, "", {0, 0},
         false},
    };
    for (const Member& m : members()) {
        // Made once per member, outside the step loop, because the steps rely on the rows left by
        // earlier ones.
        auto vm = m.make();
        for (const Step& step : steps) {
            SCOPED_TRACE(m.what + ": " + step.what);
            service().setReply(Host::Netmon, "POST", m.path, step.reply(m));
            auto out = fetch([&](auto handler) { m.fetch(*vm, handler); });
            EXPECT_EQ(out.error().has_value(), step.error);
            EXPECT_EQ(m.status(*vm), step.status);
            std::vector<int64_t> expected;
            // Cuts the expected sizes to the member's sections, so {3, 2} becomes {3} for a
            // one-section list and the vectors have equal length.
            for (size_t k = 0; k < m.arrays.size(); ++k) expected.push_back(step.sizes[k]);
            // A wrong count ends the whole test here, since the name checks below and the later
            // steps all build on it.
            ASSERT_EQ(m.counts(*vm), expected);
            for (size_t k = 0; k < m.arrays.size(); ++k) {
                for (int row = 0; row < step.sizes[k]; ++row) {
                    EXPECT_EQ(m.name(*vm, row, int64_t(k)), step.tag + std::to_string(k) + "-" + std::to_string(row));
                }
            }
        }
    }
}

// Two fetches overlap on one view model. The first is to be answered after 400 ms and the second
// at once, so the replies would come back in the opposite order to the requests.
TEST_F(TaskListViewModels, AnOlderRequestsReplyArrivingAfterANewerOneChangesNothingAndBothCompletionsRun) {
    for (const Member& m : members()) {
        SCOPED_TRACE(m.what);
        auto vm = m.make();
        // Replies are used in the order the requests arrive, which ties the slow one to the first
        // fetch.
        service().setReplies(Host::Netmon, "POST", m.path,
                             {listReply(m, 200, "old", {3, 3}).withDelay(std::chrono::milliseconds(400)),
                              listReply(m, 200, "new", {1, 1})});
        alarmdata::Outcome older, newer;
        m.fetch(*vm, older.handler());
        // The second fetch may start only once the first has reached the service; otherwise the
        // two could swap replies and the newer fetch would get the slow one.
        ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5)));
        m.fetch(*vm, newer.handler());
        // Waits for exactly one call of each handler, so a replaced fetch may neither stay silent
        // nor report twice by then.
        ASSERT_TRUE(pumpUntil([&] { return older.calls() == 1 && newer.calls() == 1; }));
        EXPECT_FALSE(newer.error());
        ASSERT_TRUE(older.error());
        // The replaced fetch ends as cancelled, which a caller can tell apart from a network
        // failure.
        EXPECT_EQ(older.error()->code(), NSURLErrorCancelled);
        // One row per section is the size of the newer reply; the older one would have left three.
        std::vector<int64_t> one(m.arrays.size(), 1);
        EXPECT_EQ(m.counts(*vm), one);
        EXPECT_EQ(m.name(*vm, 0, 0), "new0-0");
        // Resets the request log, as the wait for one request in the next round would otherwise be
        // met at once by this member's requests.
        service().clearRequests();
    }
}

// Text figures are shown unchanged with a unit appended, apart from Ping latency, which is parsed
// and rounded to whole milliseconds. An absent key or a flag gives "N/A", but an empty text counts
// as present.
TEST_F(TaskListViewModels, EachFigureShowsItsTextAsSentWithItsUnitPingLatencyRoundsAndAFlagIsNoFigure) {
    // A second answer for a path replaces the first, so each list must be fetched before its path
    // is answered again.
    auto answer = [&](const std::string& path, ordered_json data) {
        service().setReply(Host::Netmon, "POST", "/netClient/" + path,
                           Reply::json({{"status", 200}, {"data", std::move(data)}}));
    };
    // Row 0 has ordinary figures, a "0" and an empty text. Row 1 has an id alone and stands for
    // absent keys. Row 2 holds JSON flags and the text "true", none of which may show as a figure.
    answer("taskPageList.do",
           {{"fullPage", {{{"id", 11}, {"name", "首页"}, {"total", "3.20"}, {"firstPaint", "0"}, {"tsUser", ""},
                           {"availability", "100"}},
                          {{"id", 12}},
                          {{"id", 14}, {"availability", true}, {"total", false}, {"firstPaint", "true"}}}},
            {"basePage", {{{"id", 13}, {"name", "详情"}, {"total", "1.5"}}}}});
    auto page = QVNWPageListViewModel::initWithStartDate("最近30分钟");
    fetch([&](auto h) { page->getDataWithStartDate(kStart, h); });

    // Row 0 uses the underscored keys that are read. Row 1 carries the same figures under
    // camel-case keys, which must be ignored and so show as "N/A".
    answer("taskFileList.do",
           {{"file", {{{"id", 21}, {"name", "安装包"}, {"total", "0"}, {"ts_connect", "0.30"},
                       {"rate_download", "512.3"}, {"availability", "99.50"}},
                      {{"id", 22}, {"tsConnect", "1"}, {"rateDownload", "2"}}}}});
    auto file = QVNWFileListViewModel::initWithStartDate("最近30分钟");
    fetch([&](auto h) { file->getDataWithStartDate(kStart, h); });

    answer("taskStreamList.do", {{"stream", {{{"id", 31}, {"total", "2"}, {"buffer", "1.50"}, {"rebuffer", ""}}}}});
    auto stream = QVNWStreamListViewModel::initWithStartDate("最近30分钟");
    fetch([&](auto h) { stream->getDataWithStartDate(kStart, h); });

    // The index here is the row number used in the cases below. Halves go to the even neighbour,
    // so 12.5 gives 12 and 13.5 gives 14. Only a leading decimal number counts: " 7.5ms" reads as
    // 7.5 and shows 8, "1e2" shows 100, and "0x1A", "inf" and "abc" show 0.
    const char* pingTotals[] = {"12.5", "13.5", "12.51", "12.4", "abc", "", "0x1A", "inf", " 7.5ms", "1e2"};
    ordered_json pings = ordered_json::array();
    for (const char* total : pingTotals) pings.push_back({{"id", 41}, {"total", total}, {"packetLost", "0.00"}});
    // Becomes row 10, after the ten texts, with neither figure present.
    pings.push_back({{"id", 42}});
    // Becomes row 11. The flags must give "N/A" and not the "0ms" that unreadable text gives.
    pings.push_back({{"id", 43}, {"total", true}, {"packetLost", false}});
    answer("taskPingList.do", {{"ping", pings}});
    auto ping = QVNWPingListViewModel::initWithStartDate("最近30分钟");
    fetch([&](auto h) { ping->getDataWithStartDate(kStart, h); });
    // Reuses the Ping endpoint with the real-device array; the plain Ping list above already holds
    // its rows and is not fetched again.
    answer("taskPingList.do", {{"mobilePing", {{{"id", 51}, {"total", "13.5"}}}}});
    auto rmPing = QVNWRMPingViewModel::initWithStartDate("最近30分钟");
    fetch([&](auto h) { rmPing->getDataWithStartDate(kStart, h); });

    struct Case {
        const char* what;
        // Deferred so that each accessor runs inside the loop, under the trace naming its case.
        std::function<std::string()> shown;
        std::string expected;
    } cases[] = {
        {"page total keeps its trailing zero", [&] { return page->taskTotalForRow(0, 0); }, "3.20s"},
        {"page firstPaint of 0", [&] { return page->taskFirstPaintForRow(0, 0); }, "0s"},
        {"page tsUser of \"\" is the bare unit", [&] { return page->taskTsUserForRow(0, 0); }, "s"},
        {"page availability", [&] { return page->taskAvailabilityForRow(0, 0); }, "100%"},
        {"page name", [&] { return page->taskNameForRow(0, 0); }, "首页"},
        {"absent total", [&] { return page->taskTotalForRow(1, 0); }, "N/A"},
        {"absent firstPaint", [&] { return page->taskFirstPaintForRow(1, 0); }, "N/A"},
        {"absent name", [&] { return page->taskNameForRow(1, 0); }, ""},
        {"a flag for availability", [&] { return page->taskAvailabilityForRow(2, 0); }, "N/A"},
        {"a flag for total", [&] { return page->taskTotalForRow(2, 0); }, "N/A"},
        {"a flag's text for firstPaint", [&] { return page->taskFirstPaintForRow(2, 0); }, "N/A"},
        {"section 1 reads basePage", [&] { return page->taskTotalForRow(0, 1); }, "1.5s"},
        {"file total of 0", [&] { return file->taskTotalForRow(0); }, "0s"},
        {"file ts_connect", [&] { return file->taskTsConnectForRow(0); }, "0.30s"},
        {"file rate_download", [&] { return file->taskRateDownloadForRow(0); }, "512.3KB/s"},
        {"file availability", [&] { return file->taskAvailabilityForRow(0); }, "99.50%"},
        {"file tsConnect under its own name is absent", [&] { return file->taskTsConnectForRow(1); }, "N/A"},
        {"file rateDownload under its own name is absent", [&] { return file->taskRateDownloadForRow(1); }, "N/A"},
        {"stream total", [&] { return stream->taskTotalForRow(0); }, "2s"},
        {"stream buffer", [&] { return stream->taskBufferForRow(0); }, "1.50s"},
        {"stream rebuffer of \"\"", [&] { return stream->taskRebufferForRow(0); }, "s"},
        {"stream availability absent", [&] { return stream->taskAvailabilityForRow(0); }, "N/A"},
        {"ping 12.5 to even", [&] { return ping->taskTotalForRow(0); }, "12ms"},
        {"ping 13.5 to even", [&] { return ping->taskTotalForRow(1); }, "14ms"},
        {"ping 12.51 up", [&] { return ping->taskTotalForRow(2); }, "13ms"},
        {"ping 12.4 down", [&] { return ping->taskTotalForRow(3); }, "12ms"},
        {"ping abc", [&] { return ping->taskTotalForRow(4); }, "0ms"},
        {"ping empty", [&] { return ping->taskTotalForRow(5); }, "0ms"},
        {"ping no hex", [&] { return ping->taskTotalForRow(6); }, "0ms"},
        {"ping no inf", [&] { return ping->taskTotalForRow(7); }, "0ms"},
        {"ping leading number of a padded text", [&] { return ping->taskTotalForRow(8); }, "8ms"},
        {"ping exponent", [&] { return ping->taskTotalForRow(9); }, "100ms"},
        {"ping absent total", [&] { return ping->taskTotalForRow(10); }, "N/A"},
        {"ping flag for total", [&] { return ping->taskTotalForRow(11); }, "N/A"},
        {"ping flag for packet loss", [&] { return ping->taskPacketLostForRow(11); }, "N/A"},
        {"ping packet loss", [&] { return ping->taskPacketLostForRow(0); }, "0.00%"},
        {"ping absent packet loss", [&] { return ping->taskPacketLostForRow(10); }, "N/A"},
        {"real-device ping rounds too", [&] { return rmPing->taskTotalForRow(0); }, "14ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.shown(), c.expected);
    }
    // The arguments are row, then section: row 0 of section 1 is the base page with id 13, not the
    // full page with id 11.
    EXPECT_EQ(page->taskIDForRow(0, 1), 13);
    EXPECT_EQ(file->taskIDForRow(0), 21);
}

// Reading beyond the rows must give harmless defaults instead of failing, including on a list that
// has never been fetched.
TEST_F(TaskListViewModels, ARowOutsideItsSectionGivesIdZeroAnEmptyNameAndNotAvailableFigures) {
    // Sends no "basePage", so the basic section is empty while the full section has one row.
    service().setReply(Host::Netmon, "POST", "/netClient/taskPageList.do",
                       Reply::json({{"status", 200},
                                    {"data", {{"fullPage", {{{"id", 1}, {"name", "首页"}, {"total", "1"}}}}}}}));
    auto page = QVNWPageListViewModel::initWithStartDate("最近30分钟");
    fetch([&](auto h) { page->getDataWithStartDate(kStart, h); });
    service().setReply(Host::Netmon, "POST", "/netClient/taskPingList.do",
                       Reply::json({{"status", 200}, {"data", {{"ping", {{{"id", 2}, {"total", "3"}}}}}}}));
    auto ping = QVNWPingListViewModel::initWithStartDate("最近30分钟");
    fetch([&](auto h) { ping->getDataWithStartDate(kStart, h); });
    auto file = QVNWFileListViewModel::initWithStartDate("最近30分钟");  // never fetched

    // Gathers everything a row displays, so one expected value covers all accessors for that row.
    struct Shown {
        int64_t id;
        std::string name;
        std::vector<std::string> figures;
        bool operator==(const Shown&) const = default;
    };
    auto ofPage = [&](int64_t row, int64_t section) {
        return Shown{page->taskIDForRow(row, section), page->taskNameForRow(row, section),
                     {page->taskTotalForRow(row, section), page->taskFirstPaintForRow(row, section),
                      page->taskTsUserForRow(row, section), page->taskAvailabilityForRow(row, section)}};
    };
    auto ofPing = [&](int64_t row) {
        return Shown{ping->taskIDForRow(row), ping->taskNameForRow(row),
                     {ping->taskTotalForRow(row), ping->taskPacketLostForRow(row)}};
    };
    auto ofFile = [&](int64_t row) {
        return Shown{file->taskIDForRow(row), file->taskNameForRow(row),
                     {file->taskTotalForRow(row), file->taskTsConnectForRow(row), file->taskRateDownloadForRow(row),
                      file->taskAvailabilityForRow(row)}};
    };
    // The value for any page row that does not exist: id 0, no name, and "N/A" without a unit for
    // each of the four figures.
    const Shown pageNone{0, "", {"N/A", "N/A", "N/A", "N/A"}};
    const Shown pingNone{0, "", {"N/A", "N/A"}};
    // The first case is a row that exists, showing "1s", so the defaults in the later ones come
    // from the position and not from a failed fetch. With one row loaded, row 1 is the first past
    // the end. Any section other than 0 is read as the basic one, and INT64_MAX checks that the
    // range test copes with the largest row.
    struct Case {
        const char* what;
        std::function<Shown()> shown;
        Shown expected;
    } cases[] = {
        {"page row 0 of section 0 is there", [&] { return ofPage(0, 0); }, {1, "首页", {"1s", "N/A", "N/A", "N/A"}}},
        {"page row -1", [&] { return ofPage(-1, 0); }, pageNone},
        {"page row past the end", [&] { return ofPage(1, 0); }, pageNone},
        {"page row 0 of the empty basic section", [&] { return ofPage(0, 1); }, pageNone},
        {"page section 11 reads the basic pages", [&] { return ofPage(0, 11); }, pageNone},
        {"page section -1 reads the basic pages", [&] { return ofPage(0, -1); }, pageNone},
        {"ping row -1", [&] { return ofPing(-1); }, pingNone},
        {"ping row past the end", [&] { return ofPing(1); }, pingNone},
        {"ping a huge row", [&] { return ofPing(INT64_MAX); }, pingNone},
        {"file row 0 before any fetch", [&] { return ofFile(0); }, {0, "", {"N/A", "N/A", "N/A", "N/A"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto shown = c.shown();
        // Compared field by field, so a failure names the field that differs.
        EXPECT_EQ(shown.id, c.expected.id);
        EXPECT_EQ(shown.name, c.expected.name);
        EXPECT_EQ(shown.figures, c.expected.figures);
    }
    // The model accessors behind the strings return null for the same kind of row, so their
    // callers must check before using the result.
    EXPECT_EQ(page->pageDataPageModelForRowInPageData(1, 0), nullptr);
    EXPECT_EQ(ping->pingDataPingModelForRowInPingData(-1), nullptr);
}

}  // namespace

// One list's runtime name, a list made by its initializer and a test of its C++ class.
struct ListClass {
    const char* name;
    std::shared_ptr<BaseViewModel> made;
    // A plain function pointer is enough, because the lambda that fills it captures nothing and
    // the type is fixed by the template.
    bool (*isItsKind)(const NSObject*);
};
// The start date is optional in the initializer, and nothing is fetched here, so none is passed.
template <class VM>
ListClass listClass(const char* name) {
    return {name, VM::initWithStartDate(std::nullopt),
            [](const NSObject* o) { return dynamic_cast<const VM*>(o) != nullptr; }};
}

// Each list is a runtime class of its own name under BaseViewModel, and the class
// made by that name is the list's own C++ class.
TEST(TaskListViewModelClasses, EachListIsARuntimeClassOfItsOwnNameThatMakesItsOwnKind) {
    const ListClass cases[] = {
        listClass<QVNWPageListViewModel>("QVNWPageListViewModel"),
        listClass<QVNWFileListViewModel>("QVNWFileListViewModel"),
        listClass<QVNWPingListViewModel>("QVNWPingListViewModel"),
        listClass<QVNWStreamListViewModel>("QVNWStreamListViewModel"),
        listClass<QVNWAffairViewModel>("QVNWAffairViewModel"),
        listClass<QVNWRMPageViewModel>("QVNWRMPageViewModel"),
        listClass<QVNWRMFileViewModel>("QVNWRMFileViewModel"),
        listClass<QVNWRMPingViewModel>("QVNWRMPingViewModel"),
        listClass<QVNWRMAffairViewModel>("QVNWRMAffairViewModel"),
    };
    for (const ListClass& c : cases) {
        SCOPED_TRACE(c.name);
        Class cls = objc_getClass(c.name);
        // The checks below use the class, so the test stops here if no class is registered under
        // that name.
        ASSERT_NE(cls, nullptr);
        // Ties the two ways of reaching the class together: the object from the C++ initializer
        // must report the very class found by name.
        EXPECT_EQ(c.made->nativeClass(), cls);
        EXPECT_EQ(class_getSuperclass(cls), BaseViewModel::staticClass());
        // Creates the object from the runtime class alone, with no extra bytes. The cast below
        // then shows that the registration builds the list's own C++ type and not a bare
        // BaseViewModel.
        auto byName = class_createInstance(cls, 0);
        EXPECT_TRUE(byName && c.isItsKind(byName.get()));
    }
}
