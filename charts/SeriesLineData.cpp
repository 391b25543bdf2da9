/*
 * Makes two passes over the series: the first gathers the distinct point times, which become the x
 * labels, and the second places each point at the index of its time in that sorted list. A null
 * series still yields an empty data set, so set, series and colour indexes stay in step. Nothing
 * is kept between calls.
 */
#include "charts/SeriesLineData.h"

#include <algorithm>
#include <cmath>

#include "charts/QuvarelToolCharts.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/kits/JsonLenient.h"

namespace SeriesLineData {

std::shared_ptr<LineChartData> plainLineData(const SeriesPreparation::SeriesList& series,
                                             const std::string& dateTimeFormat) {
    std::vector<int64_t> times;
    for (const auto& s : series)
        if (s)
            for (const auto& p : s->data)
                if (p) times.push_back(p->x);
    if (times.empty()) return nullptr;
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    NSDateFormatter formatter;
    formatter.setDateFormat(dateTimeFormat);
    formatter.setTimeZone(platform::TimeZone::device());
    std::vector<std::string> labels;
    labels.reserve(times.size());
    // Two times may format to the same label text; they still keep separate x indexes.
    for (int64_t t : times) labels.push_back(formatter.stringFromMs(t));

    const auto palette = QuvarelTool_Charts::colorArrays();
    std::vector<std::shared_ptr<LineChartDataSet>> sets;
    sets.reserve(series.size());
    for (size_t i = 0; i < series.size(); ++i) {
        std::vector<std::shared_ptr<ChartDataEntry>> entries;
        if (series[i]) {
            entries.reserve(series[i]->data.size());
            for (const auto& p : series[i]->data) {
                if (!p) continue;
                double value = platform::lenientDouble(p->y);
                // A NaN or infinite value is left out of the line, but its time has already been
                // counted and keeps its label.
                if (!std::isfinite(value)) continue;
                // The search always hits, because times was built from these same points. With
                // times {100, 300}, a point at 300 gets x index 1.
                auto x = std::lower_bound(times.begin(), times.end(), p->x) - times.begin();
                entries.push_back(std::make_shared<ChartDataEntry>(value, int64_t(x)));
            }
        }
        auto set = LineChartDataSet::initWithEntries(std::move(entries), series[i] ? series[i]->name : "");
        // Colours repeat once the palette runs out: with five colours, series 7 takes colour 2.
        auto color = UIColor_Extension::colorFromHexCode(palette[i % palette.size()]);
        set->setColor(color);
        set->setCircleColor(color);
        set->lineWidth = 1.5;
        set->circleRadius = 2;
        set->highlightEnabled = false;
        set->drawValuesEnabled = false;
        sets.push_back(std::move(set));
    }
    return LineChartData::initWithXLabels(std::move(labels), sets);
}

}  // namespace SeriesLineData
