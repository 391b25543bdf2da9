// The network bar-chart cell (its card by screen height, the chart's settings,
// the empty chart, the value labels, the exclusive touch in the dump of a filled
// cell) and the indicator drop-down (its rows by task kind and tab, the mark and
// the name it reports).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "charts/QuvarelToolCharts.h"
#include "netmon/QVNWBarChartsCell.h"
#include "netmon/QVNWIndicatorTitleTableView.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/ViewDump.h"
#include "tests/kits/ChartTestSupport.h"

using platform::ui::colorText;
using platform::ui::DeviceProfile;
using platform::ui::ScopedDeviceProfile;

namespace {

// Uses a fixed cell height of 203 and lays the cell out once, before its chart exists; a test that
// reads the chart's frame needs a second layout.
std::shared_ptr<QVNWBarChartsCell> laidOutBarCell(double width) {
    auto cell = UITableViewCell::initWithStyle<QVNWBarChartsCell>(UITableViewCellStyleDefault, "bar");
    cell->setFrame(CGRectMake(0, 0, width, 203));
    cell->layoutIfNeeded();
    return cell;
}

}  // namespace

TEST(BarChartsCell, TheCardSitsSevenPointsInOnCompactScreensAndTenOnTheOthers) {
    // Screen height against the card's side margin. At 667 with a width of 375 the card is 375 -
    // 20 = 355 wide and the chart inside it 355 - 15 = 340.
    const std::pair<double, double> screens[] = {{480, 7}, {568, 7}, {667, 10}, {736, 10}, {812, 10}};
    for (const auto& [height, side] : screens) {
        SCOPED_TRACE(height);
        // In force before the width is read and the cell is built, since both depend on the
        // screen; it ends with each pass, so heights do not mix.
        ScopedDeviceProfile profile(DeviceProfile::forScreenHeight(height));
        const double w = UIScreen::mainScreen()->bounds().size.width;
        auto cell = laidOutBarCell(w);
        EXPECT_EQ(colorText(cell->backgroundColor()), colorText(UIColor::clearColor()));
        EXPECT_EQ(colorText(cell->contentView()->backgroundColor()), colorText(UIColor::clearColor()));
        EXPECT_EQ(cell->selectionStyle, UITableViewCellSelectionStyleNone);
        auto card = cell->chartsView();
        EXPECT_EQ(card->superview(), cell->contentView());
        // Starting 5 points above the content view, a card of 208 ends at 203, the cell's own
        // height.
        EXPECT_EQ(card->frame(), CGRectMake(side, -5, w - 2 * side, 208));
        EXPECT_EQ(colorText(card->backgroundColor()), "#344355ff");
        EXPECT_TRUE(card->subviews().empty()) << "the chart is made on first read only";

        auto chart = cell->chartView();
        // The first read of chartView() adds the chart to the card after the cell was laid out, so
        // a second pass is run before its frame is read.
        cell->layoutIfNeeded();
        EXPECT_EQ(chart->superview(), card);
        EXPECT_EQ(chart->frame(), CGRectMake(0, 40, w - 2 * side - 15, 163));
        EXPECT_EQ(cell->chartView(), chart);
    }
}

TEST(BarChartsCell, TheChartTakesTheSettingsOfTheNetworkBarCharts) {
    auto cell = laidOutBarCell(375);
    auto chart = cell->chartView();
    EXPECT_EQ(chart->delegate.lock(), cell);
    EXPECT_EQ(colorText(chart->backgroundColor()), colorText(UIColor::clearColor()));
    EXPECT_FALSE(chart->legendEnabled);
    EXPECT_EQ(chart->descriptionText, "");
    EXPECT_EQ(chart->descriptionFont->pointSize(), 18);
    EXPECT_EQ(colorText(chart->descriptionTextColor), "#7c8fa7ff");
    EXPECT_FALSE(chart->drawBarShadowEnabled);
    EXPECT_FALSE(chart->drawValueAboveBarEnabled);
    EXPECT_FALSE(chart->drawGridBackgroundEnabled);
    EXPECT_FALSE(chart->isMultipleTouchEnabled());
    EXPECT_TRUE(chart->isExclusiveTouch());
    // Flags that must all be on are joined by && under EXPECT_TRUE, those that must all be off by
    // || under EXPECT_FALSE; a failure does not say which flag was wrong.
    EXPECT_TRUE(chart->dragEnabled && chart->scaleXEnabled && chart->scaleYEnabled && chart->doubleTapToZoomEnabled);
    EXPECT_FALSE(chart->pinchZoomEnabled);
    EXPECT_FALSE(chart->highlightPerTapEnabled || chart->highlightPerDragEnabled || chart->highlightFullBarEnabled);

    const auto& x = *chart->xAxis();
    EXPECT_TRUE(x.enabled && x.drawLabelsEnabled && x.avoidFirstLastClippingEnabled);
    EXPECT_FALSE(x.drawAxisLineEnabled || x.drawGridLinesEnabled);
    EXPECT_EQ(x.labelPosition, XAxisLabelPositionBottom);
    EXPECT_EQ(x.gridLineWidth, 0.5);
    EXPECT_EQ(x.axisLineWidth, 0.5);
    EXPECT_EQ(colorText(x.gridColor), "#6f7a86ff");
    EXPECT_EQ(colorText(x.axisLineColor), "#6f7a86ff");
    EXPECT_EQ(colorText(x.labelTextColor), "#eef2f6ff");
    EXPECT_EQ(x.labelFont->pointSize(), 7);

    // The left axis is switched off yet still configured; the right one draws the labels and grid.
    // Both start at 0, so a bar's length stands in proportion to its value.
    const auto& left = *chart->leftAxis();
    EXPECT_FALSE(left.enabled || left.drawGridLinesEnabled || left.drawAxisLineEnabled);
    EXPECT_EQ(left.customAxisMin(), 0.0);
    EXPECT_EQ(colorText(left.labelTextColor), "#eef2f6ff");

    const auto& right = *chart->rightAxis();
    EXPECT_TRUE(right.enabled && right.drawGridLinesEnabled);
    EXPECT_FALSE(right.drawAxisLineEnabled);
    EXPECT_EQ(right.customAxisMin(), 0.0);
    EXPECT_EQ(right.gridLineWidth, 0.5);
    EXPECT_EQ(right.gridLineDash.lengths, (std::vector<double>{2, 2}));
    EXPECT_EQ(right.axisLineDash.lengths, (std::vector<double>{2, 2}));
    EXPECT_EQ(colorText(right.labelTextColor), "#eef2f6ff");
    EXPECT_EQ(right.labelFont->pointSize(), 7);
    for (const auto* axis : {&left, &right}) {
        ASSERT_TRUE(axis->valueFormatter);
        // The format keeps at least one digit before the point and at most five after it, and
        // drops trailing zeros: 12345.678901 is rounded to 12345.67890 and shown as 12345.6789,
        // with no thousands separator.
        EXPECT_EQ(axis->valueFormatter->positiveFormat(), "###0.#####;");
        EXPECT_EQ(axis->formattedValue(2.5), "2.5");
        EXPECT_EQ(axis->formattedValue(3), "3");
        EXPECT_EQ(axis->formattedValue(12345.678901), "12345.6789");
    }
}

TEST(BarChartsCell, AChartNeverGivenDataShowsTheNoDataTextOnTheDarkCard) {
    auto cell = laidOutBarCell(375);
    auto chart = cell->chartView();
    cell->layoutIfNeeded();
    auto texts = charttest::draw(*chart).operationsOfKind(DrawOperation::Kind::Text);
    // Exactly one text means that neither axis labels nor a description are drawn beside the
    // message; the ASSERT also guards the index below.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "暂无数据");
    EXPECT_EQ(texts[0].font->pointSize(), 16);
    EXPECT_EQ(colorText(texts[0].color), "#7c8fa7ff");
    EXPECT_EQ(colorText(chart->superview()->backgroundColor()), "#344355ff");
}

TEST(BarChartsCell, AFilledCellDrawsItsValueLabelsWithoutATrailingPointAndDumpsItsChartAsExclusiveTouch) {
    auto cell = laidOutBarCell(375);
    auto chart = cell->chartView();
    QuvarelTool_Charts::setBarDataWithView(cell->chartsView(), chart, {{"2.5", "3"}}, {{"电信", "联通"}}, 1,
                                           {"总下载时间"}, "(s)", 200);
    cell->layoutIfNeeded();
    const auto& right = *chart->rightAxis();
    std::vector<std::string> labels;
    // The expected labels come from the axis's own ticks and formatter instead of fixed numbers,
    // so a different choice of ticks does not break the test. Each must then turn up among the
    // texts really drawn.
    for (double tick : right.entries()) labels.push_back(right.formattedValue(tick));
    EXPECT_FALSE(labels.empty());
    for (const auto& label : labels) EXPECT_NE(label.back(), '.') << label;
    auto drawn = charttest::texts(charttest::draw(*chart));
    for (const auto& label : labels)
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), label), drawn.end()) << label << " is drawn";

    const std::string dump = platform::ui::dumpViewTree(cell);
    auto line = dump.find("HorizontalBarChartView");
    ASSERT_NE(line, std::string::npos) << dump;
    const std::string chartLine = dump.substr(line, dump.find('\n', line) - line);
    EXPECT_NE(chartLine.find("exclusiveTouch"), std::string::npos) << chartLine;
    EXPECT_EQ(dump.find("exclusiveTouch", line + chartLine.size()), std::string::npos) << "only the chart is";
}

namespace {

class IndicatorListener : public NSObject {
    QV_OBJECT(IndicatorListener)
public:
    std::vector<std::string> picked;
    void didSelect(std::string name) { picked.push_back(std::move(name)); }
};

using Names = std::vector<std::string>;
const Names kPageNames{"首屏时间", "总下载时间", "DNS时间", "建连时间", "首包时间", "总下载字节数"};
// The page names without the byte count. Order matters in all four lists: they are compared as a
// whole, and the taps pick names by row.
const Names kRealDeviceRegionNames{"首屏时间", "总下载时间", "DNS时间", "建连时间", "首包时间"};
const Names kStreamNames{"等待时间", "缓冲时间", "再缓冲时间", "再缓冲次数", "流畅度"};
const Names kStreamRegionNames{"等待时间", "缓冲时间", "再缓冲时间", "再缓冲次数"};

struct ShownDropDown {
    std::shared_ptr<UIView> root;
    std::shared_ptr<QVNWIndicatorTitleTableView> table;
    // A table returns no cell for a row out of sight, and markedRow() uses the cells without a
    // check, so showDropDown() must make the table tall enough for all rows.
    std::shared_ptr<TitleTableViewCell> cell(int64_t row) const {
        return std::dynamic_pointer_cast<TitleTableViewCell>(
            table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
    }
    // The row whose mark shows; -1 for none, -2 for several.
    int64_t markedRow() const {
        int64_t marked = -1;
        for (int64_t r = 0; r < table->rowNumber; ++r) {
            // With marks on rows 1 and 3 the value goes from -1 to 1 and then to -2; further marks
            // keep it at -2, as it no longer equals -1.
            if (!cell(r)->markLabel()->isHidden()) marked = marked == -1 ? r : -2;
        }
        return marked;
    }
    // Rows are 44 points high, so 20 points into the row is near its middle: row 2 is tapped at y
    // = 108, between 88 and 132. The tap goes to the root view and has to find the table by
    // position.
    void tapRow(int64_t row) const { platform::ui::tapAt(root, CGPointMake(100, 44 * row + 20)); }
};

ShownDropDown showDropDown(int64_t kind, int64_t page) {
    ShownDropDown shown{UIView::initWithFrame(CGRectMake(0, 0, 375, 400)),
                        QVNWIndicatorTitleTableView::initWithTaskSummaryType(kind, page)};
    // Six rows give 264 points, which fits the root's 400, so every row is visible and can be
    // tapped.
    shown.table->setFrame(CGRectMake(0, 0, 375, 44.0 * double(shown.table->rowNumber)));
    shown.root->addSubview(shown.table);
    shown.root->layoutIfNeeded();
    return shown;
}

}  // namespace

// Ties the selector to didSelect. Its name speaks of an index, but the argument is the row's text.
QV_REGISTER_CLASS(IndicatorListener, NSObject, QV_METHOD("didSelectTitleIndex:", didSelect))

TEST(IndicatorDropDown, ItsRowsFollowTheTaskKindAndTheTab) {
    // Kind 3 shows the streaming names, one fewer on tab 1; kinds 5 and 6 drop the byte count on
    // tab 1 only; the other kinds listed show all six page names on each tab tried.
    struct Case {
        int64_t kind, page;
        const Names* names;
    } cases[] = {
        {3, 1, &kStreamRegionNames}, {3, 2, &kStreamNames},  {3, 3, &kStreamNames},
        {5, 1, &kRealDeviceRegionNames}, {6, 1, &kRealDeviceRegionNames}, {5, 2, &kPageNames}, {6, 3, &kPageNames},
        {0, 1, &kPageNames}, {0, 2, &kPageNames}, {0, 3, &kPageNames}, {1, 1, &kPageNames}, {1, 3, &kPageNames},
        {4, 1, &kPageNames}, {8, 2, &kPageNames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " tab " + std::to_string(c.page));
        auto shown = showDropDown(c.kind, c.page);
        EXPECT_EQ(shown.table->taskSummaryType, c.kind);
        EXPECT_EQ(shown.table->pageIndex, c.page);
        EXPECT_EQ(shown.table->rowNumber, int64_t(c.names->size()));
        EXPECT_EQ(shown.table->numberOfRowsInSection(0), shown.table->rowNumber);
        Names rows;
        for (int64_t r = 0; r < shown.table->rowNumber; ++r) rows.push_back(shown.cell(r)->titleLabel()->text());
        EXPECT_EQ(rows, *c.names);
        EXPECT_EQ(shown.markedRow(), 0) << "the first indicator is marked from the start";
        EXPECT_EQ(colorText(shown.table->backgroundColor()), "#1d2e42ff");
    }
}

TEST(IndicatorDropDown, ATapReportsTheNameAndMovesTheMarkAndWithoutADelegateOnlyMovesIt) {
    auto shown = showDropDown(0, 2);
    shown.tapRow(2);
    EXPECT_EQ(shown.markedRow(), 2);

    auto listener = std::make_shared<IndicatorListener>();
    shown.table->titleDelegate = listener;
    shown.tapRow(5);
    shown.tapRow(2);
    // The first tap on row 2 came before the listener was set, so only the later two are reported.
    EXPECT_EQ(listener->picked, (Names{"总下载字节数", "DNS时间"}));
    EXPECT_EQ(shown.markedRow(), 2);

    auto stream = showDropDown(3, 1);
    stream.table->titleDelegate = listener;
    stream.tapRow(3);
    EXPECT_EQ(listener->picked.back(), "再缓冲次数");
    EXPECT_EQ(stream.markedRow(), 3);

    listener.reset();  // held weakly: a gone delegate leaves only the mark to move
    stream.tapRow(1);
    EXPECT_EQ(stream.markedRow(), 1);
}
