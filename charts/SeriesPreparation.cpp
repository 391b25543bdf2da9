/*
 * Flattens a reply's series into text arrays and computes the running sums for stacked areas.
 * Stacking goes by name index, where 0 is the reply's last series: stack() works upwards from
 * there and adds each series to the finished values of the base that stackingBase() picks. One
 * list of times taken over all series gives every band with points the same positions, so values
 * are added position by position.
 */
#include "charts/SeriesPreparation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "platform/foundation/Log.h"
#include "platform/foundation/NumberText.h"
#include "platform/kits/JsonLenient.h"
#include "charts/ChartBuildSupport.h"
#include "charts/StackedLines.h"

namespace SeriesPreparation {

namespace {

// Calls f(point) for every point of every series, in the reply's order.
template <class F>
void forEachPoint(const SeriesList& series, F&& f) {
    for (const auto& s : series) {
        if (!s) continue;
        for (const auto& p : s->data)
            if (p) f(*p);
    }
}

size_t pointCount(const std::shared_ptr<ChartsDataChartSeriesModel>& s) {
    if (!s) return 0;
    return size_t(std::count_if(s->data.begin(), s->data.end(), [](const auto& p) { return p != nullptr; }));
}

// Every time once, ascending.
std::vector<int64_t> sortedTimes(const SeriesList& series) {
    std::vector<int64_t> times;
    forEachPoint(series, [&](const ChartsDataChartSeriesDataModel& p) { times.push_back(p.x); });
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// A value text read as a single-precision number (leading blanks and "+" allowed;
// text that is no number reads 0).
float singleValue(std::string_view text) {
    // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by hand.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    float value = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)end;
    // Parsing stops at the first character that doesn't fit, so "12 ms" reads 12. A number outside
    // the float range is an error too and reads 0.
    return ec == std::errc() ? value : 0.0f;
}

std::string stackedSum(std::string_view base, std::string_view own) {
    // The sum is rounded to a float: "16777216" plus "1" gives "16777216.000000". Since the base
    // is read back from its text, each band builds on the rounded text of the one below.
    float sum = singleValue(base) + singleValue(own);
    char buf[64];
    // The largest float has 39 digits before the point; with sign, point and six decimals that
    // makes 47 characters, which fits the buffer.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, double(sum), std::chars_format::fixed, 6);
    if (ec != std::errc()) return platform::formatFixed(double(sum), 6);
    return std::string(buf, end);
}

}  // namespace

std::vector<std::string> names(const SeriesList& series) {
    std::vector<std::string> out;
    out.reserve(series.size());
    // A null series gives an empty name instead of being skipped, so name indexes still line up
    // with the series.
    for (auto it = series.rbegin(); it != series.rend(); ++it) out.push_back(*it ? (*it)->name : std::string());
    return out;
}

std::vector<std::string> colors(const SeriesList& series) {
    std::vector<std::string> out;
    out.reserve(series.size());
    for (const auto& s : series) out.push_back(s ? s->color : std::string());
    return out;
}

std::vector<std::string> xPoints(const ChartsDataChartSeriesModel& series) {
    std::vector<std::string> out;
    out.reserve(series.data.size());
    for (const auto& p : series.data)
        if (p) out.push_back(std::to_string(p->x));
    return out;
}

std::vector<std::string> yPoints(const ChartsDataChartSeriesModel& series) {
    std::vector<std::string> out;
    out.reserve(series.data.size());
    for (const auto& p : series.data)
        if (p) out.push_back(p->y);
    return out;
}

std::vector<std::string> xAxis(const SeriesList& series) {
    auto times = sortedTimes(series);
    std::vector<std::string> out;
    out.reserve(times.size());
    for (int64_t t : times) out.push_back(std::to_string(t));
    return out;
}

std::vector<std::string> yAxis(const SeriesList& series) {
    std::unordered_set<std::string_view> seen;
    std::vector<std::pair<double, std::string_view>> values;
    forEachPoint(series, [&](const ChartsDataChartSeriesDataModel& p) {
        // Duplicates are judged by text, so "1" and "1.0" both stay. The views point into the
        // series' own strings, which outlive this call; the result gets copies.
        if (!seen.insert(p.y).second) return;
        double v = platform::lenientDouble(p.y);
        // NaN compares false with everything and would break the ordering the sort relies on, so
        // it sorts as 0 while its text is kept.
        values.emplace_back(std::isnan(v) ? 0.0 : v, p.y);
    });
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const auto& v : values) out.emplace_back(v.second);
    if (platform::isDebugLogEnabled()) {
        std::string line = "yAxisArray:";
        for (const auto& v : out) line += " " + v;
        platform::logDebug(line);
    }
    return out;
}

std::string averageText(double aggregateValue, bool hasSeries) {
    std::string text = platform::numberDescription(aggregateValue);
    if (text == "0" || aggregateValue < 0) text.clear();
    if (!hasSeries) text = "N/A";
    auto dot = text.rfind('.');
    // The empty text and "N/A" have no dot and pass through unchanged. 1.9996 has four decimals,
    // becomes "2.000", ends in 0 and is printed again as "2.00".
    if (dot != std::string::npos && text.size() - dot - 1 >= 3) {
        text = platform::formatFixed(aggregateValue, 3);
        if (text.back() == '0') text = platform::formatFixed(aggregateValue, 2);
    }
    return text;
}

std::optional<size_t> stackingBase(size_t nameIndex, const std::vector<size_t>& pointCounts) {
    // The cap keeps the lookup inside pointCounts. With counts {3, 0, 2}, index 2 skips the empty
    // series and gets base 0, while index 9 is cut to 3 and gets base 2.
    return ChartBuild::stackingBase(std::min(nameIndex, pointCounts.size()),
                                    [&](size_t i) { return pointCounts[i] > 0; });
}

QuvarelTool_Charts::StackedLines stackedLines(const std::vector<StackedSeries>& stacked) {
    QuvarelTool_Charts::StackedLines lines;
    lines.lineX.reserve(stacked.size());
    lines.lineY.resize(stacked.size());
    for (size_t j = 0; j < stacked.size(); ++j) {
        lines.lineX.push_back(stacked[j].times);
        for (size_t p = 0; p < stacked[j].times.size() && p < stacked[j].values.size(); ++p)
            lines.lineY[j].emplace(stacked[j].times[p], stacked[j].values[p]);
    }
    return lines;
}

std::optional<std::string_view> StackedSeries::valueAt(std::string_view time) const {
    // The binary search needs times in text order, where "1000" comes before "999"; in numeric
    // order it could miss entries. The returned view points into values and lasts only as long as
    // that string is unchanged.
    auto it = std::lower_bound(times.begin(), times.end(), time);
    if (it == times.end() || *it != time) return std::nullopt;
    return std::string_view(values[size_t(it - times.begin())]);
}

std::vector<StackedSeries> stack(const SeriesList& series, FillWithoutBase fill) {
    const size_t n = series.size();
    const auto times = sortedTimes(series);
    // The series' lists are in text order; rank[pos] places the pos-th time (numeric order) there.
    std::vector<std::string> texts;
    texts.reserve(times.size());
    for (int64_t t : times) texts.push_back(std::to_string(t));
    std::vector<size_t> order(times.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // For times 999 and 1000 the texts sort as "1000", "999", so order is {1, 0} and rank sends
    // time 0 to position 1.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return texts[a] < texts[b]; });
    std::vector<size_t> rank(times.size());
    std::vector<std::string> textOrdered;
    textOrdered.reserve(times.size());
    for (size_t r = 0; r < order.size(); ++r) {
        rank[order[r]] = r;
        textOrdered.push_back(texts[order[r]]);
    }

    std::vector<size_t> counts(n);
    for (size_t j = 0; j < n; ++j) counts[j] = pointCount(series[n - 1 - j]);

    std::vector<StackedSeries> out(n);
    std::vector<char> own(times.size());
    for (size_t j = 0; j < n; ++j) {
        // A series without points keeps empty lists. Its count of 0 also stops it from serving as
        // a base, so base values always have one entry per time.
        if (counts[j] == 0) continue;
        const auto base = stackingBase(j, counts);
        // The base has a lower index and is therefore finished, and out never grows, so the
        // pointer stays good.
        const std::vector<std::string>* baseValues = base ? &out[*base].values : nullptr;
        auto& result = out[j];
        result.times = textOrdered;
        result.values.assign(times.size(), std::string());
        std::fill(own.begin(), own.end(), 0);
        const std::string* lastValue = nullptr;
        for (const auto& p : series[n - 1 - j]->data) {
            if (!p) continue;
            size_t r = rank[size_t(std::lower_bound(times.begin(), times.end(), p->x) - times.begin())];
            own[r] = 1;
            // Starts from the base each time, so a repeated time within one series overwrites the
            // earlier value instead of adding to it. Base "5" and own "2" give "7.000000".
            result.values[r] = baseValues ? stackedSum((*baseValues)[r], p->y) : p->y;
            lastValue = &p->y;
        }
        // The count check above guarantees at least one point, so lastValue is set. It is the last
        // point in reply order, not necessarily the latest time.
        const std::string withoutBase = fill == FillWithoutBase::LastValue && j > 0 ? *lastValue : "0";
        for (size_t r = 0; r < own.size(); ++r)
            if (!own[r]) result.values[r] = baseValues ? (*baseValues)[r] : withoutBase;
    }
    return out;
}

}  // namespace SeriesPreparation
