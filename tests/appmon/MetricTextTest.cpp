// The metric-text rule, from a mapped metric and from a raw reply's metric alike.
#include <gtest/gtest.h>

#include "appmon/MetricText.h"
#include "platform/kits/JsonModel.h"
#include "tests/appmon/AppmonTestSupport.h"

// Passes each metric to metricText twice, once mapped to a model and once as a raw reply value,
// and expects the same text from both. Numbers are rounded to at most two decimals without
// trailing zeros and followed by the unit: 12.345 gives 12.35ms and 7.0 gives 7ms. The double
// nearest to 2.675 lies just below the tie, so it gives 2.67. A missing value, a missing or null
// unit, a null model and a bare number all give N/A.
TEST(MetricText, ValueAndUnitBecomeTheCardsText) {
    const struct {
        const char* metric;  // JSON
        const char* text;
    } cases[] = {
        {R"({"value":12.345,"unit":"ms"})", "12.35ms"},
        {R"({"value":0.5,"unit":"ms"})", "0.5ms"},
        {R"({"value":7,"unit":"ms"})", "7ms"},
        {R"({"value":7.0,"unit":"ms"})", "7ms"},
        {R"({"value":12.5,"unit":"ms"})", "12.5ms"},
        {R"({"value":0.1234,"unit":"%"})", "0.12%"},
        {R"({"value":"12.345","unit":"ms"})", "12.35ms"},
        {R"({"value":2.675,"unit":""})", "2.67"},
        {R"({"value":12.345})", "N/A"},
        {R"({"value":12.345,"unit":null})", "N/A"},
        {R"({"unit":"ms"})", "N/A"},
        {R"({})", "N/A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metric);
        auto model = platform::modelFromJSON<AppListDataDataResponsetimeModel>(c.metric);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(MetricText::metricText(model.get()), c.text);
        EXPECT_EQ(MetricText::metricText(appmontest::replyValue(c.metric)), c.text);
    }
    EXPECT_EQ(MetricText::metricText(static_cast<const AppListMetricModel*>(nullptr)), "N/A");
    EXPECT_EQ(MetricText::metricText(appmontest::replyValue("12.5")), "N/A");
}
