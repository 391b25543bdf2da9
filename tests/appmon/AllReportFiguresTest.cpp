// The all-report figures as the intelligence headers show them: number formats,
// trailing zeros, units and the text of a missing figure, read from a reply.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "appmon/AppAllReportDataViewModel.h"
#include "platform/kits/JsonModel.h"

namespace {

using Getter = std::string (AppAllReportDataViewModel::*)() const;

// Puts the parsed reply straight into the view model, with no request involved. The check on the
// parsed model is not fatal: unreadable JSON marks the test failed and prints the text, but the
// view model is still handed back, with a null model.
std::shared_ptr<AppAllReportDataViewModel> withReply(const std::string& json) {
    auto vm = std::make_shared<AppAllReportDataViewModel>();
    vm->model = platform::modelFromJSON<AppAllReportModel>(json);
    EXPECT_NE(vm->model, nullptr) << json;
    return vm;
}

// A reply with one figure of a group.
std::string replyWith(const char* group, const char* key, const std::string& source) {
    // The pieces are joined without escaping, so a source must not contain a quote or a backslash.
    // "crash", "meanValue" and "2.500" give {"status":200,"data":{"crash":{"meanValue":"2.500"}}}.
    // The figure travels as a JSON string, which keeps its trailing zeros for the getter to deal
    // with.
    return std::string(R"({"status":200,"data":{")") + group + R"(":{")" + key + R"(":")" + source + R"("}}})";
}

}  // namespace

TEST(AllReportFigures, EachFigureIsFormattedByItsOwnRule) {
    const struct {
        // Used in the failure trace alone; the getter beside it decides what is called, so the two
        // have to be kept in step by hand.
        const char* name;
        Getter getter;
        const char* group;
        const char* key;
        // The figure as the reply spells it. It goes into the JSON and also into the trace, which
        // tells apart the many rows of one getter.
        const char* source;
        const char* text;
    } cases[] = {
        {"crashMeanValue", &AppAllReportDataViewModel::crashMeanValue, "crash", "meanValue", "0.1234", "0.12‰"},
        {"crashMeanValue", &AppAllReportDataViewModel::crashMeanValue, "crash", "meanValue", "2.500", "2.5‰"},
        {"crashMeanValue", &AppAllReportDataViewModel::crashMeanValue, "crash", "meanValue", "3.000", "3‰"},
        {"crashMeanValue", &AppAllReportDataViewModel::crashMeanValue, "crash", "meanValue", "10.000", "10‰"},
        {"crashMeanValue", &AppAllReportDataViewModel::crashMeanValue, "crash", "meanValue", "2.50", "2.50‰"},
        {"crashMeanValue", &AppAllReportDataViewModel::crashMeanValue, "crash", "meanValue", "4", "4‰"},
        {"crashMeanValue", &AppAllReportDataViewModel::crashMeanValue, "crash", "meanValue", "n.abc", "0‰"},
        // The binary value of 2.675 lies just below it.
        {"crashMeanValue", &AppAllReportDataViewModel::crashMeanValue, "crash", "meanValue", "2.675", "2.67‰"},
        // No "inf", "nan" or hexadecimal reading: text without a leading decimal number is 0.
        {"crashMeanValue", &AppAllReportDataViewModel::crashMeanValue, "crash", "meanValue", "inf.000", "0‰"},
        {"crashMeanValue", &AppAllReportDataViewModel::crashMeanValue, "crash", "meanValue", "0x1.8p1", "0‰"},
        {"responseIndustryMean", &AppAllReportDataViewModel::responseIndustryMean, "response", "industryMean", "1.2000",
         "行业均值: 1.2s"},
        {"responseIndustryMean", &AppAllReportDataViewModel::responseIndustryMean, "response", "industryMean", "0.0004",
         "行业均值: 0s"},
        {"responseThroughput", &AppAllReportDataViewModel::responseThroughput, "response", "throughput", "1234.56789",
         "1234.5679rpm"},
        {"responseThroughput", &AppAllReportDataViewModel::responseThroughput, "response", "throughput", "60.000001",
         "60rpm"},
        {"netMeanValue", &AppAllReportDataViewModel::netMeanValue, "net", "meanValue", "1.503", "1.50%"},
        {"netIndustryMean", &AppAllReportDataViewModel::netIndustryMean, "net", "industryMean", "1.503",
         "行业均值: 1.5%"},
        {"crashCrashCount", &AppAllReportDataViewModel::crashCrashCount, "crash", "crashCount", "12", "12个"},
        {"httpHttpCount", &AppAllReportDataViewModel::httpHttpCount, "http", "httpCount", "34", "34"},
        {"httpMeanValue", &AppAllReportDataViewModel::httpMeanValue, "http", "meanValue", "12.3456", "12.35%"},
        {"responseMeanValue", &AppAllReportDataViewModel::responseMeanValue, "response", "meanValue", "0.5", "0.5s"},
    };
    // Each row gets a view model of its own, so no figure of an earlier row can answer for a later
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + c.source);
        auto vm = withReply(replyWith(c.group, c.key, c.source));
        // A shared_ptr has no ->* operator, hence the dereference before the member pointer is
        // applied. EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(((*vm).*(c.getter))(), c.text);
    }
}

// A missing figure drops its unit, so "N/A" and not "N/A‰", but an industry mean keeps its label
// in front. That is why the getters are split into two lists with one expected text each.
TEST(AllReportFigures, MissingFiguresReadNotAvailableWithoutUnit) {
    const Getter plain[] = {
        &AppAllReportDataViewModel::crashMeanValue,     &AppAllReportDataViewModel::crashFindBugCount,
        &AppAllReportDataViewModel::crashCrashCount,    &AppAllReportDataViewModel::crashUserCount,
        &AppAllReportDataViewModel::crashFixedCount,    &AppAllReportDataViewModel::responseMeanValue,
        &AppAllReportDataViewModel::responseThroughput, &AppAllReportDataViewModel::responseAllCount,
        &AppAllReportDataViewModel::httpMeanValue,      &AppAllReportDataViewModel::httpHttpCount,
        &AppAllReportDataViewModel::httpAllCount,       &AppAllReportDataViewModel::netMeanValue,
        &AppAllReportDataViewModel::netNetError,        &AppAllReportDataViewModel::netAllCount,
    };
    const Getter industry[] = {
        &AppAllReportDataViewModel::crashIndustryMean, &AppAllReportDataViewModel::responseIndustryMean,
        &AppAllReportDataViewModel::httpIndustryMean, &AppAllReportDataViewModel::netIndustryMean};
    // This view model is given no model at all, the state of a header before its first reply.
    const auto empty = std::make_shared<AppAllReportDataViewModel>();
    for (const auto& reply :
         {std::string(), std::string(R"({"status":200})"), std::string(R"({"status":-1,"data":{"crash":{}}})")}) {
        // The empty string is a marker for that state and is not parsed as JSON. The other two
        // replies lack "data" altogether, or carry a failure status with a crash group that has no
        // figures in it.
        SCOPED_TRACE(reply.empty() ? "before any reply" : reply);
        auto vm = reply.empty() ? empty : withReply(reply);
        for (Getter g : plain) EXPECT_EQ(((*vm).*g)(), "N/A");
        for (Getter g : industry) EXPECT_EQ(((*vm).*g)(), "行业均值: N/A");
    }
}

// Three groups are filled and "net" is left out, so the getters must check each group by itself: a
// missing one may not blank the others.
TEST(AllReportFigures, AReplyWithoutTheNetworkGroupLosesOnlyItsFigures) {
    auto vm = withReply(R"({"status":200,"data":{
        "crash":{"meanValue":"0.1234","industryMean":"0.2","findBugCount":"3","crashCount":"12","userCount":"5",
                 "fixedCount":"1"},
        "response":{"meanValue":"1.2345","industryMean":"1.5","throughput":"88.25","allCount":"4000"},
        "http":{"meanValue":"2.0","industryMean":"1.565","httpCount":"34","allCount":"4000"}}})");
    EXPECT_EQ(vm->netMeanValue(), "N/A");
    EXPECT_EQ(vm->netIndustryMean(), "行业均值: N/A");
    EXPECT_EQ(vm->netNetError(), "N/A");
    EXPECT_EQ(vm->netAllCount(), "N/A");
    // 0.1234 is cut to two decimals before the unit is added.
    EXPECT_EQ(vm->crashMeanValue(), "0.12‰");
    EXPECT_EQ(vm->crashIndustryMean(), "行业均值: 0.2‰");
    // Of the counts, this one carries the unit 个, while the request count further down is a bare
    // number.
    EXPECT_EQ(vm->crashUserCount(), "5个");
    // Three decimals here. The source lies half a step between 1.234 and 1.235 and comes out on
    // the lower side, as 2.675 does in the table above.
    EXPECT_EQ(vm->responseMeanValue(), "1.234s");
    EXPECT_EQ(vm->responseThroughput(), "88.25rpm");
    // The source has a single decimal, so its zero is kept, as with "2.50" above.
    EXPECT_EQ(vm->httpMeanValue(), "2.0%");
    EXPECT_EQ(vm->httpIndustryMean(), "行业均值: 1.56%");
    EXPECT_EQ(vm->httpAllCount(), "4000");
}
