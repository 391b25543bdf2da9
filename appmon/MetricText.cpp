#include "appmon/MetricText.h"

#include "appmon/ReplyLeaves.h"
#include "platform/foundation/NumberText.h"

namespace MetricText {

std::string metricText(const std::optional<double>& value, const std::optional<std::string>& unit) {
    if (!value || !unit) return "N/A";
    std::string text = platform::numberDescription(*value);
    auto dot = text.rfind('.');
    if (dot != std::string::npos && text.size() - dot - 1 >= 2)
        text = platform::formatFixed(static_cast<float>(*value), 2);
    return text + *unit;
}

std::string metricText(const AppListMetricModel* metric) {
    return metric ? metricText(metric->value, metric->unit) : "N/A";
}

std::string metricText(const platform::PlistValue& metric) {
    if (!metric.isDictionary()) return "N/A";
    return metricText(ReplyLeaves::doubleOf(metric["value"]), ReplyLeaves::textOf(metric["unit"]));
}

}  // namespace MetricText
