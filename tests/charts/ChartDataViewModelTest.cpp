// The chart view models against the fake service: what each sends, how a reply
// becomes the builders' arrays, and what failures and other statuses leave.
#include <gtest/gtest.h>

#include <chrono>

#include "charts/ChartsViewModels.h"
#include "tests/charts/ChartDataTestSupport.h"

using chartdatatest::chartPath;
using chartdatatest::pumpUntil;
using qvfake::Host;
using qvfake::Reply;
using Strings = std::vector<std::string>;

namespace {

// Two hosts; the second lacks the middle minute.
constexpr const char* kReply = R"({"status":200,"data":{"type":"area","chart":{"aggregateValue":3.14159,
"series":[{"name":"a.example.cn","color":"#111111","id":"1","params":"{}","data":[{"x":1497240000000,"y":2.5},{"x":1497240060000,"y":"10"},{"x":1497240120000,"y":1}]},
{"name":"b.example.cn","color":"#222222","data":[{"x":1497240000000,"y":1},{"x":1497240120000,"y":4}]}],
"xAxis":[{"tickInterval":"HH:mm","type":"datetime"},{"tickInterval":"ignored"}],"yAxis":[{"tickUnit":"ms"}]}}})";

// Records how a request ended. The handler keeps a pointer to this object, so the object must stay
// where it is until the completion has run; a copy taken earlier would never be filled.
struct Done {
    bool called = false;
    std::optional<NSError> error;
    BaseViewModel::CompletionHandler handler() {
        return [this](const std::optional<NSError>& e) {
            called = true;
            error = e;
        };
    }
};

// Shares the fake report host and the stored token with the tests below, which set their own
// replies before they refresh.
class ChartViewModels : public chartdatatest::ReportHostTest {
protected:
    const std::string treePath = chartPath("mobileApplications", "mobile-application-throughput");
    // Refreshes a tree view model of type 1 and waits for its completion.
    Done refresh(const std::shared_ptr<ChartsTreeViewModel>& vm) {
        // The completion writes into this local, so the wait has to end before the function
        // returns it.
        Done done;
        vm->refreshDataWithTimePeriod("1800000", "v1", "7", "h2", "app9", done.handler());
        EXPECT_TRUE(pumpUntil([&] { return done.called; }));
        return done;
    }
};

// A refresh of a member that sends the stored identifier, given another one.
std::function<std::shared_ptr<BaseViewModel>(BaseViewModel::CompletionHandler)> storedTarget(
    std::shared_ptr<ChartsStoredTargetViewModel> vm) {
    // The lambda holds the view model and also returns it, so the caller can keep it alive until
    // the reply is in. The "given" identifier is a decoy: the request must carry the stored one.
    return [vm](BaseViewModel::CompletionHandler h) {
        vm->refreshDataWithTimePeriod("", "", "given", h);
        return vm;
    };
}

}  // namespace

TEST_F(ChartViewModels, AReplyBecomesTheBuildersArrays) {
    service().setReply(Host::Report, "POST", treePath, Reply::jsonText(kReply));
    auto vm = ChartsTreeViewModel::initWithChartsTreeType(1);
    // Before the first reply the status is 0, the average is absent and the arrays are empty.
    EXPECT_EQ(vm->status, 0);
    EXPECT_FALSE(vm->averageValue);
    EXPECT_TRUE(vm->xAxisArray().empty());

    auto done = refresh(vm);
    ASSERT_FALSE(done.error) << done.error->description();
    EXPECT_TRUE(vm->dataTask());
    EXPECT_EQ(service().requestsTo(Host::Report, treePath).at(0).query.at("mobileAppId"), "app9");

    EXPECT_EQ(vm->status, 200);
    // The average becomes text with three decimals: 3.14159 gives 3.142.
    EXPECT_EQ(vm->averageValue, "3.142");
    EXPECT_EQ(vm->lineCount(), 2);
    // Names run last series first, while the points below keep the order of the reply.
    EXPECT_EQ(vm->nameArray(), (Strings{"b.example.cn", "a.example.cn"}));
    // In this model the colours also keep the reply's order; in the demo model, tested at the end,
    // they are reversed like the names.
    EXPECT_EQ(vm->colorArray(), (Strings{"#111111", "#222222"}));
    EXPECT_EQ(vm->xPointArray(), (std::vector<Strings>{{"1497240000000", "1497240060000", "1497240120000"},
                                                        {"1497240000000", "1497240120000"}}));
    // A value may arrive as a number or as a string; 2.5 and "10" both end up as text.
    EXPECT_EQ(vm->yPointArray(), (std::vector<Strings>{{"2.5", "10", "1"}, {"1", "4"}}));
    // The minutes of all series merged, each once: the second host lacks the middle one, but the
    // axis still has it.
    EXPECT_EQ(vm->xAxisArray(), (Strings{"1497240000000", "1497240060000", "1497240120000"}));
    // Distinct values in numeric order. The 1 occurs in both series and is listed once, and 10
    // comes last, where sorting as text would put it before 2.5.
    EXPECT_EQ(vm->yAxisArray(), (Strings{"1", "2.5", "4", "10"}));
    EXPECT_EQ(vm->yMinPoint(), "1");
    EXPECT_EQ(vm->yMaxPoint(), "10");
    // Only the first xAxis entry counts; the second one says "ignored".
    EXPECT_EQ(vm->dateTimeFormat(), "HH:mm");
    EXPECT_EQ(vm->tickUnit(), "ms");

    auto stacked = vm->lineArray();
    ASSERT_EQ(stacked.size(), 2u);
    // The stack follows the reversed names, so b.example.cn is the base, with 0 for the minute it
    // lacks.
    EXPECT_EQ(stacked[0].values, (Strings{"1", "0", "4"}));
    // The first host is added on top of the base: 2.5 + 1, 10 + 0 and 1 + 4. The sums are written
    // with six decimals, while the base keeps the text it came with.
    EXPECT_EQ(stacked[1].values, (Strings{"3.500000", "10.000000", "5.000000"}));

    EXPECT_EQ(vm->modelForRowInSeriesModel(1)->name, "b.example.cn");
    // The first argument is the point and the second the series: point 1 of series 0 is "10".
    EXPECT_EQ(vm->modelForRowInSeriesDataModel(1, 0)->y, "10");
    EXPECT_EQ(vm->modelForRowInSeriesModel(2), nullptr);
    // Series 1 has only two points, so point 2 gives null although series 0 has one there.
    EXPECT_EQ(vm->modelForRowInSeriesDataModel(2, 1), nullptr);
    EXPECT_TRUE(vm->xPointArrayWithForLine(5).empty());
    EXPECT_EQ(vm->modelForRowInSeriesModel(0)->ID, "1");
    EXPECT_EQ(vm->modelForRowInSeriesModel(1)->ID, "") << "a series without id maps with it empty";
}

TEST_F(ChartViewModels, ATransportErrorOrAReplyThatIsNoChartKeepsTheLastReply) {
    // Served in this order: a good chart, a broken connection, and valid JSON whose top level is
    // an array and not an object.
    service().setReplies(Host::Report, "POST", treePath,
                         {Reply::jsonText(kReply), Reply::dropped(), Reply::jsonText("[1,2]")});
    auto vm = ChartsTreeViewModel::initWithChartsTreeType(1);
    ASSERT_FALSE(refresh(vm).error);
    for (int i = 0; i < 2; ++i) {
        auto done = refresh(vm);
        EXPECT_TRUE(done.error) << "the page learns of the failure";
        // All that the first reply set must survive both failures.
        EXPECT_EQ(vm->status, 200);
        EXPECT_EQ(vm->lineCount(), 2);
        EXPECT_EQ(vm->averageValue, "3.142");
    }
}

TEST_F(ChartViewModels, OtherStatusesAreRecordedAndLeftToThePage) {
    // Neither reply contains a chart: the first has no data key, the second has null there.
    service().setReplies(Host::Report, "POST", treePath,
                         {Reply::json({{"status", 300}}), Reply::json({{"status", -1}, {"data", nullptr}})});
    auto vm = ChartsTreeViewModel::initWithChartsTreeType(1);
    for (int64_t status : {300, -1}) {
        auto done = refresh(vm);
        // A status other than 200 is no error for the completion; the page has to look at status
        // itself.
        EXPECT_FALSE(done.error);
        EXPECT_EQ(vm->status, status);
        EXPECT_EQ(vm->lineCount(), 0);
        // Once a reply without a chart has arrived the average is the text "N/A", unlike the
        // absent value before the first reply.
        EXPECT_EQ(vm->averageValue, "N/A");
        EXPECT_EQ(vm->yMinPoint(), std::nullopt);
        EXPECT_TRUE(vm->lineArray().empty());
        EXPECT_EQ(vm->dateTimeFormat(), "");
    }
}

TEST_F(ChartViewModels, OnlyTheNewestRequestsReplyIsKept) {
    service().setReplies(Host::Report, "POST", treePath,
                         {Reply::jsonText(kReply).withDelay(std::chrono::milliseconds(400)),
                          Reply::json({{"status", 300}})});
    auto vm = ChartsTreeViewModel::initWithChartsTreeType(1);
    Done first, second;
    vm->refreshDataWithTimePeriod("", "", "", "", "app9", first.handler());
    // The second request is sent only after the first has reached the service, so the delayed
    // reply is sure to go to the first.
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5)));
    vm->refreshDataWithTimePeriod("", "", "", "", "app9", second.handler());
    // Both completions run, including that of the outdated request whose reply is discarded.
    ASSERT_TRUE(pumpUntil([&] { return first.called && second.called; }));
    EXPECT_EQ(vm->status, 300) << "the slow first reply does not overwrite the newer one";
    EXPECT_EQ(vm->lineCount(), 0);
}

TEST_F(ChartViewModels, EachMemberAsksForItsChartWithTheIdentifierItSends) {
    // One identifier is stored as text and the other as an integer, which has to appear in the
    // query as "77".
    defaults()->setObject(platform::PlistValue("stored-app"), QVKey::mobileAppId);
    defaults()->setObject(platform::PlistValue(int64_t(77)), QVKey::mobileKeyUrlId);
    // Each refresh returns its view model, kept until its reply is in.
    using Refresh = std::function<std::shared_ptr<BaseViewModel>(BaseViewModel::CompletionHandler)>;
    // One row: how to start the request, the path it must reach, and the query key and value that
    // must carry the identifier.
    struct Case {
        Refresh refresh;
        std::string path, idKey, id;
    };
    const std::string apps = "mobileApplications", keys = "mobileKeyUrl";
    // The first two rows pass the identifier themselves and expect "given" in the query. The rows
    // built with storedTarget pass it too but expect the stored value.
    const Case table[] = {
        {[](auto h) {
             auto vm = ChartsTreeViewModel::initWithChartsTreeType(2);
             vm->refreshDataWithTimePeriod("", "", "", "", "given", h);
             return vm;
         },
         chartPath(apps, "mobile-application-error"), "mobileAppId", "given"},
        {[](auto h) {
             auto vm = ChartsChildTreeViewModel::initWithChartsChildTreeType(2);
             vm->refreshDataWithTimePeriod("", "", "3", "h", "u", "given", h);
             return vm;
         },
         chartPath(apps, "mobile-application-host-uri-byte"), "mobileAppId", "given"},
        {storedTarget(ChartsIntelligenceViewModel::initWithChartsIntelligenceType(3)),
         chartPath(apps, "mobile-application-error-net"), "mobileAppId", "stored-app"},
        {storedTarget(ChartsErrorViewModel::initWithChartsErrorType(1)), chartPath(apps, "mobile-application-http-error"),
         "mobileAppId", "stored-app"},
        {storedTarget(HostViewModel::initWithChartsHostType(1)),
         chartPath(apps, "mobile-application-top-host-throughput"), "mobileAppId", "stored-app"},
        {storedTarget(ChartsKeyUrlSummaryViewModel::initWithChartsKeyUrlSummaryType(3)),
         chartPath(keys, "mobile-key-url-url-byte"), "mobileKeyUrlId", "77"},
        {storedTarget(ChartsKeyUrlErrorViewModel::initWithChartsKeyUrlErrorType(1)),
         chartPath(keys, "mobile-key-url-network-error"), "mobileKeyUrlId", "77"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.path);
        // A status of 200 without any data is enough here, since only the request is examined and
        // the completion must report no error.
        service().setReply(Host::Report, "POST", c.path, Reply::json({{"status", 200}}));
        Done done;
        auto vm = c.refresh(done.handler());
        ASSERT_TRUE(pumpUntil([&] { return done.called; }));
        EXPECT_FALSE(done.error);
        auto requests = service().requestsTo(Host::Report, c.path);
        // Exactly one request on this path: the member asks for its own chart, and does so once.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].query.at(c.idKey), c.id);
    }
}

TEST(ChartDataSample, TheDemoModelHoldsTheBuiltInSampleWithoutARequest) {
    auto vm = std::make_shared<GetChartsViewModel>();
    bool called = false;
    vm->getDataFromNetCompleteHandle([&](const std::optional<NSError>& e) {
        called = true;
        EXPECT_FALSE(e);
    });
    // Nothing here runs the main run loop, so the handler must have been called before
    // getDataFromNetCompleteHandle returned.
    ASSERT_TRUE(called) << "completes at once";
    EXPECT_FALSE(vm->dataTask());
    EXPECT_EQ(vm->status, 200);
    EXPECT_FALSE(vm->averageValue) << "the sample computes no average";
    EXPECT_EQ(vm->model->data->type, "area");
    EXPECT_DOUBLE_EQ(vm->model->data->chart->aggregateValue, 9.931);
    EXPECT_EQ(vm->tickUnit(), "rpm");
    EXPECT_EQ(vm->dateTimeFormat(), "MM-dd HH:mm");
    ASSERT_EQ(vm->lineCount(), 5);

    auto names = vm->nameArray();
    auto colors = vm->colorArray();
    ASSERT_EQ(colors.size(), 5u);
    EXPECT_EQ(colors.front(), vm->modelForRowInSeriesModel(4)->color) << "colours run last series first, like names";
    EXPECT_EQ(names.front(), vm->modelForRowInSeriesModel(4)->name);

    auto xs = vm->lineXArray();
    auto ys = vm->lineYArray();
    ASSERT_EQ(xs.size(), 5u);
    // These pairs of name and points keep the sample's order, while nameArray above is reversed.
    EXPECT_EQ(xs[0].first, vm->modelForRowInSeriesModel(0)->name);
    EXPECT_EQ(xs[3].second.size(), 10u) << "one series lacks two minutes";
    EXPECT_EQ(ys[3].second, vm->yPointArrayWithForLine(3));
    // The axis has all 12 minutes although series 3 has only 10 of them.
    EXPECT_EQ(vm->xAxisArray().size(), 12u);

    // The short series (name index 1) takes its base's text at a minute it lacks.
    auto stacked = vm->lineArray();
    // Stacked lines follow the reversed names, so series 3 of five is found at 5 - 1 - 3 = 1.
    ASSERT_EQ(stacked.size(), 5u);
    EXPECT_EQ(stacked[1].valueAt("1497240240000"), stacked[0].valueAt("1497240240000"));
    // The base's text is passed on unchanged, with two decimals, and not rewritten with six as a
    // sum would be.
    EXPECT_EQ(stacked[0].valueAt("1497240240000"), "17.68");
    // Gaps are filled, so even the line made from the 10 point series covers all 12 minutes.
    for (const auto& s : stacked) EXPECT_EQ(s.times.size(), 12u);
}
