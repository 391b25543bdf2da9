// The plain, stacked and grouped horizontal bar-chart builders of QuvarelTool.
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "app/QuvarelTool.h"
#include "charts/QuvarelToolCharts.h"
#include "app/UIColorExtension.h"
#include "charts/BarChartParts.h"
#include "platform/foundation/TextUtil.h"
#include "platform/kits/charts/HorizontalBarChartView.h"
#include "platform/ui/TextEngine.h"

namespace {

using Texts = std::vector<std::string>;
using Entries = std::vector<std::shared_ptr<ChartDataEntry>>;

constexpr double kRowZoom = 0.209;     // about 4.8 rows on screen
constexpr double kGroupedZoom = 0.15;  // per row and series of a grouped chart
constexpr size_t kZoomFromRows = 6;

const Texts& seriesAt(const QuvarelTool_Charts::TextTable& table, size_t i) {
    static const Texts none;
    return i < table.size() ? table[i] : none;
}

std::string textAt(const Texts& texts, size_t i) { return i < texts.size() ? texts[i] : std::string(); }

size_t seriesCount(int64_t lineCount) { return lineCount > 0 ? size_t(lineCount) : 0; }

// The names in series order (they arrive last series first).
Texts seriesNames(const Texts& nameArray) { return Texts(nameArray.rbegin(), nameArray.rend()); }

// A line break after the whole characters (an emoji with its skin tone, a flag, a letter
// with its marks) within the first `units` UTF-16 units; a first character longer than
// that stays whole on the first line, so that no line is empty.
std::string breakAfter(std::string_view text, size_t units) {
    const size_t length = platform::utf16Length(text);
    if (units >= length) return std::string(text);
    size_t cut = platform::ui::text::wholeCharactersWithin(text, units);
    if (cut == 0) {
        // A start holds a whole character from some length on: the shortest that does
        // ends with the first character. `low` units hold none, `high` hold one or more.
        size_t low = units, high = length;
        while (high - low > 1) {
            const size_t middle = low + (high - low) / 2;
            (platform::ui::text::wholeCharactersWithin(text, middle) > 0 ? high : low) = middle;
        }
        cut = platform::ui::text::wholeCharactersWithin(text, high);
    }
    if (cut == 0 || cut >= text.size()) return std::string(text);
    return std::string(text.substr(0, cut)) + "\n" + std::string(text.substr(cut));
}

// Long category texts of plain and grouped charts wrap after their 4th
// character and after their first "-".
std::string dashRule(const std::string& text) {
    auto dash = text.find('-');
    if (dash == std::string::npos) return platform::utf16Length(text) < 6 ? text : breakAfter(text, 4);
    std::string head = text.substr(0, dash);
    if (platform::utf16Length(head) >= 6) head = breakAfter(head, 4);
    return head + "-\n" + text.substr(dash + 1);
}

// Stack names are cut to a width of 15 and wrap after their 4th character.
std::string shortNameRule(const std::string& text) {
    if (platform::utf16Length(text) < 6) return text;
    return breakAfter(QuvarelTool::stringAtIndexByCount(text, 15), 4);
}

// One or two rows get a blank row before and after them.
template <class T>
std::vector<T> withBlankRows(std::vector<T> list, const T& blank) {
    if (list.size() == 1 || list.size() == 2) {
        list.insert(list.begin(), blank);
        list.push_back(blank);
    }
    return list;
}

std::vector<double> numbers(const Texts& texts, size_t count) {
    std::vector<double> out(count, 0.0);
    for (size_t j = 0; j < count && j < texts.size(); ++j) out[j] = ChartBuild::doubleValue(texts[j]);
    return out;
}

std::shared_ptr<UIColor> paletteColor(const Texts& palette, size_t i) {
    return UIColor_Extension::colorFromHexCode(palette.empty() ? std::string() : palette[i % palette.size()]);
}

std::shared_ptr<BarChartDataSet> barSet(const std::vector<double>& values, const std::string& name, double barSpace) {
    Entries entries;
    for (size_t j = 0; j < values.size(); ++j)
        entries.push_back(BarChartDataEntry::initWithValue(values[j], int64_t(j)));
    auto set = BarChartDataSet::initWithEntries(std::move(entries), name);
    set->barSpace = barSpace;
    return set;
}

std::shared_ptr<BarChartData> chartData(Texts rows, const std::vector<std::shared_ptr<BarChartDataSet>>& sets) {
    auto data = BarChartData::initWithXLabels(std::move(rows), sets);
    data->setDrawValues(false);
    return data;
}

using LegendBuilder = std::function<void(const std::shared_ptr<BarChartData>&, const Texts& palette)>;

// What every bar build ends with: legend, unit label, the empty case, the
// no-data text and the zoom that leaves about five rows on screen.
void finishBuild(const QuvarelTool_Charts::BarChartViewRef& chartView, const std::shared_ptr<BarChartData>& data,
                 const Texts& palette, const LegendBuilder& legend, bool empty, const std::string& unit,
                 int64_t status, double zoomY) {
    legend(data, palette);
    QuvarelTool_Charts::barUnitLabelWithChartView(chartView, unit);
    if (empty) {
        chartView->setData(nullptr);
        QuvarelTool_Charts::unitLabelWithChartView(chartView, "");
    }
    chartView->noDataText = status == 300 ? "您没有权限查看该报表" : "暂无数据";
    if (zoomY > 0) chartView->zoom(0, zoomY, 0, 0);
}

// Every build starts from the whole chart, with the names in series order and the palette.
struct BuildStart {
    Texts names, palette;
};
BuildStart beginBuild(HorizontalBarChartView& chartView, const Texts& nameArray) {
    chartView.fitScreen();
    return {seriesNames(nameArray), QuvarelTool_Charts::colorArrays()};
}

double rowZoom(size_t rows) { return rows >= kZoomFromRows ? double(rows) * kRowZoom : 0; }

// Every series' category texts once, in the order they first appear.
Texts categoriesInOrder(const QuvarelTool_Charts::TextTable& yPointArray, size_t count) {
    Texts out;
    for (size_t i = 0; i < count; ++i)
        for (const auto& t : seriesAt(yPointArray, i))
            if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    return out;
}

// Series side by side on the rows of yAxis: each value stands on the row of its own
// category text (its first point of that text), a series without it has 0 there. One
// series gets the blank rows and the plain charts' zoom; several the zoom per bar.
void buildGrouped(const std::shared_ptr<UIView>& view, const QuvarelTool_Charts::BarChartViewRef& chartView,
                  const BuildStart& start, const Texts& yAxis, const QuvarelTool_Charts::TextTable& yPointArray,
                  const QuvarelTool_Charts::TextTable& xPointArray, size_t count, const std::string& unit,
                  int64_t status) {
    const auto& [names, palette] = start;
    const bool single = count == 1;
    const Texts rowTexts = single ? withBlankRows(yAxis, std::string()) : yAxis;
    const double barSpace = single && rowTexts.size() > 5 ? 0.35 : 0.3;

    std::vector<std::shared_ptr<BarChartDataSet>> sets;
    for (size_t i = 0; i < count; ++i) {
        const auto& categories = seriesAt(yPointArray, i);
        const auto& values = seriesAt(xPointArray, i);
        std::unordered_map<std::string, double> byCategory;
        for (size_t k = 0; k < categories.size(); ++k)
            byCategory.emplace(categories[k], ChartBuild::doubleValue(textAt(values, k)));
        std::vector<double> rowValues;
        for (const auto& row : yAxis) {
            auto found = byCategory.find(row);
            rowValues.push_back(found == byCategory.end() ? 0.0 : found->second);
        }
        if (single) rowValues = withBlankRows(std::move(rowValues), 0.0);
        auto set = barSet(rowValues, textAt(names, i), barSpace);
        set->setColor(paletteColor(palette, i));
        sets.push_back(set);
    }
    Texts rows;
    for (const auto& t : rowTexts) rows.push_back(dashRule(t));
    auto data = chartData(rows, sets);
    data->groupSpace = 0.9;
    chartView->setData(data);

    double zoomY = 0;
    if (!single && rows.size() * count >= kZoomFromRows) zoomY = double(rows.size() * count) * kGroupedZoom;
    if (single) zoomY = rowZoom(rows.size());
    finishBuild(
        chartView, data, palette,
        [&, &legendNames = names](const std::shared_ptr<BarChartData>& d, const Texts& p) {
            QuvarelTool_Charts::multipleBarLegendWithView(view, chartView, p, legendNames, d, d->dataSets());
        },
        xPointArray.empty() && yPointArray.empty(), unit, status, zoomY);
}

// Several series of a plain or stacked chart are drawn as groups on every series'
// category texts; false, with nothing built, for one series or none.
bool builtAsGroups(const std::shared_ptr<UIView>& view, const QuvarelTool_Charts::BarChartViewRef& chartView,
                   const BuildStart& start, const QuvarelTool_Charts::TextTable& yPointArray,
                   const QuvarelTool_Charts::TextTable& xPointArray, size_t count, const std::string& unit,
                   int64_t status) {
    if (count <= 1) return false;
    buildGrouped(view, chartView, start, categoriesInOrder(yPointArray, count), yPointArray, xPointArray, count, unit,
                 status);
    return true;
}

}  // namespace

void QuvarelTool_Charts::setBarDataWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                                     const TextTable& yPointArray, const TextTable& xPointArray, int64_t lineCount,
                                     const std::vector<std::string>& nameArray, const std::string& unit,
                                     int64_t status) {
    if (!chartView) return;
    const auto start = beginBuild(*chartView, nameArray);
    const size_t count = seriesCount(lineCount);
    // Several series on rows of their own would stand apart, each a sliver of its row.
    if (builtAsGroups(view, chartView, start, yPointArray, xPointArray, count, unit, status)) return;
    const auto& [names, palette] = start;
    Texts rows;
    std::vector<std::shared_ptr<BarChartDataSet>> sets;
    for (size_t i = 0; i < count; ++i) {
        Texts texts;
        for (const auto& t : seriesAt(yPointArray, i)) texts.push_back(dashRule(t));
        texts = withBlankRows(std::move(texts), std::string());
        auto values = withBlankRows(numbers(seriesAt(xPointArray, i), seriesAt(yPointArray, i).size()), 0.0);
        auto set = barSet(values, textAt(names, i), 0.35);
        set->setColor(paletteColor(palette, i));
        sets.push_back(set);
        rows.insert(rows.end(), texts.begin(), texts.end());
    }
    const size_t rowCount = rows.size();
    auto data = chartData(std::move(rows), sets);
    chartView->setData(data);
    finishBuild(
        chartView, data, palette,
        [&, &legendNames = names](const std::shared_ptr<BarChartData>& d, const Texts& p) {
            barLegendWithView(view, chartView, p, legendNames, d, d->dataSets());
        },
        xPointArray.empty() && yPointArray.empty(), unit, status, rowZoom(rowCount));
}

void QuvarelTool_Charts::setStackedBarDataWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                                            const TextTable& yPointArray, const TextTable& xPointArray,
                                            int64_t lineCount, const std::vector<std::string>& nameArray,
                                            const std::string& unit, int64_t status) {
    if (!chartView) return;
    const auto start = beginBuild(*chartView, nameArray);
    const size_t count = seriesCount(lineCount);
    // Each series' segments would be drawn on every series' row; several series read as groups instead.
    if (builtAsGroups(view, chartView, start, yPointArray, xPointArray, count, unit, status)) return;
    const auto& [names, palette] = start;
    std::vector<std::shared_ptr<UIColor>> segmentColors;
    for (size_t k = 0; k < palette.size(); ++k) segmentColors.push_back(paletteColor(palette, k));

    Texts rows, segmentNames;
    std::vector<double> segmentNumbers;
    std::vector<std::shared_ptr<BarChartDataSet>> sets;
    for (size_t i = 0; i < count; ++i) {
        for (const auto& name : names) rows.push_back(shortNameRule(name));
        segmentNames = seriesAt(yPointArray, i);
        const auto& values = seriesAt(xPointArray, i);
        segmentNumbers = numbers(values, std::max(values.size(), segmentNames.size()));
        Entries entries;
        for (size_t j = 0; j < count; ++j)
            entries.push_back(BarChartDataEntry::initWithValues(segmentNumbers, int64_t(j)));
        auto set = BarChartDataSet::initWithEntries(std::move(entries), textAt(names, i));
        set->colors = segmentColors;
        set->barSpace = 0.8;
        sets.push_back(set);
    }
    const size_t rowCount = rows.size();
    auto data = chartData(std::move(rows), sets);
    chartView->setData(data);
    finishBuild(
        chartView, data, palette,
        [&](const std::shared_ptr<BarChartData>& d, const Texts& p) {
            stackedBarLegendWithView(view, chartView, p, segmentNames, d, d->dataSets(), segmentNumbers);
        },
        xPointArray.empty() && yPointArray.empty(), unit, status, rowZoom(rowCount));
}

void QuvarelTool_Charts::setMultipleBarDataWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                                             const std::vector<std::string>& yAxis, const TextTable& yPointArray,
                                             const TextTable& xPointArray, int64_t lineCount,
                                             const std::vector<std::string>& nameArray, const std::string& unit,
                                             int64_t status) {
    if (!chartView) return;
    buildGrouped(view, chartView, beginBuild(*chartView, nameArray), yAxis, yPointArray, xPointArray,
                 seriesCount(lineCount), unit, status);
}
