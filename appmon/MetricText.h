// The metric-text rule: how one metric object (value and unit) becomes the text
// of an application card and of the search copy's row.
#pragma once

#include <optional>
#include <string>

#include "appmon/AppListModel.h"
#include "platform/foundation/PropertyList.h"

namespace MetricText {

// "N/A" without a unit or a value. Otherwise the value's plain number text
// (platform::numberDescription), redone as single precision "%.2f" when its part
// after the last "." has two or more characters, then the unit with no blank:
// 12.345 "ms" -> "12.35ms", 0.5 -> "0.5ms", 7 -> "7ms", 0.1234 "%" -> "0.12%".
std::string metricText(const std::optional<double>& value, const std::optional<std::string>& unit);
// A mapped metric; nullptr gives "N/A".
std::string metricText(const AppListMetricModel* metric);
// A metric object of a raw reply, its leaves read as the JSON-to-object mapper
// reads them; anything but a dictionary gives "N/A".
std::string metricText(const platform::PlistValue& metric);

}  // namespace MetricText
