// The chart cell, the chart section header and the chart demo screen: their
// layout by screen height, the fixed chart look, and what they draw.
#include <gtest/gtest.h>

#include <regex>

#include "charts/QuvarelToolCharts.h"
#include "app/UIColorExtension.h"
#include "charts/OverView.h"
#include "charts/OverViewChartsCell.h"
#include "charts/ViewController.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/ui/UIScreen.h"
#include "tests/kits/ChartTestSupport.h"

using platform::ui::colorText;
using platform::ui::DeviceProfile;
using platform::ui::ScopedDeviceProfile;

namespace {

// Lays the cell out once without reading its chart. A test that goes on to read chartView has to
// lay the cell out again before it checks the chart's frame.
std::shared_ptr<OverViewChartsCell> laidOutCell(double width) {
    auto cell = UITableViewCell::initWithStyle<OverViewChartsCell>(UITableViewCellStyleDefault, "chart");
    cell->setFrame(CGRectMake(0, 0, width, 203));
    cell->layoutIfNeeded();
    return cell;
}

// What one screen height should give; the cell test and the header test both go through these
// rows.
struct ScreenCase {
    double height;
    double side;     // card and title box inset from the sides
    double font;     // header label size
    double labelInset;
};
// The two lower screens share one set of sizes and the two taller ones another, so the change
// falls between 568 and 667 points.
const ScreenCase kScreens[] = {{480, 7, 15, 7}, {568, 7, 15, 7}, {667, 10, 16, 15}, {736, 10, 16, 15}};

}  // namespace

TEST(ChartCell, CardAndChartSitByScreenHeight) {
    for (const auto& s : kScreens) {
        SCOPED_TRACE(s.height);
        ScopedDeviceProfile profile(DeviceProfile::forScreenHeight(s.height));
        // The width belongs to the profile set above, so the frames below are written in terms of
        // w.
        const double w = UIScreen::mainScreen()->bounds().size.width;
        auto cell = laidOutCell(w);
        EXPECT_EQ(colorText(cell->backgroundColor()), colorText(UIColor::clearColor()));
        EXPECT_EQ(colorText(cell->contentView()->backgroundColor()), colorText(UIColor::clearColor()));
        EXPECT_EQ(cell->selectionStyle, UITableViewCellSelectionStyleNone);
        auto card = cell->chartsView();
        // The card starts 5 points above the cell and ends flush with it: -5 + 208 = 203, the
        // cell's height.
        EXPECT_EQ(card->frame(), CGRectMake(s.side, -5, w - 2 * s.side, 208));
        EXPECT_EQ(colorText(card->backgroundColor()), "#344355ff");
        // Has to come before the call to chartView, which puts the chart into the card.
        EXPECT_TRUE(card->subviews().empty()) << "the chart is made on first read only";

        auto chart = cell->chartView();
        // The chart joined the card after the first layout, so a second pass is needed to give it
        // a frame.
        cell->layoutIfNeeded();
        EXPECT_EQ(chart->superview(), card);
        // The chart ends at 50 + 153 = 203, which leaves 5 points of the 208 point card below it,
        // and stops 15 points short of the card's right edge.
        EXPECT_EQ(chart->frame(), CGRectMake(0, 50, w - 2 * s.side - 15, 153));
    }
}

TEST(ChartCell, TheChartIsStyledOnceWithTheConsolesLook) {
    auto cell = laidOutCell(375);
    auto chart = cell->chartView();
    // The delegate is a weak reference, so it has to be locked for the comparison and does not
    // keep the cell alive.
    EXPECT_EQ(chart->delegate.lock(), cell);
    EXPECT_FALSE(chart->isMultipleTouchEnabled());
    EXPECT_EQ(colorText(chart->backgroundColor()), colorText(UIColor::clearColor()));
    EXPECT_EQ(chart->descriptionText, "");
    EXPECT_EQ(chart->noDataText, "暂无数据");
    EXPECT_FALSE(chart->drawGridBackgroundEnabled);
    EXPECT_TRUE(chart->dragEnabled && chart->scaleXEnabled && chart->doubleTapToZoomEnabled && chart->pinchZoomEnabled);
    EXPECT_FALSE(chart->scaleYEnabled);
    EXPECT_FALSE(chart->legendEnabled);
    EXPECT_FALSE(chart->rightAxis()->enabled);

    const auto& x = *chart->xAxis();
    EXPECT_EQ(x.labelPosition, XAxisLabelPositionBottom);
    EXPECT_EQ(colorText(x.labelTextColor), "#eef2f6ff");
    EXPECT_EQ(x.labelFont->pointSize(), 8);
    EXPECT_TRUE(x.avoidFirstLastClippingEnabled);
    EXPECT_EQ(colorText(x.axisLineColor), "#6f7a86ff");
    EXPECT_EQ(colorText(x.gridColor), "#6f7a86ff");
    EXPECT_EQ(x.axisLineDash.lengths, (std::vector<double>{2, 2}));
    EXPECT_EQ(x.gridLineDash.lengths, (std::vector<double>{2, 2}));
    EXPECT_EQ(x.axisLineWidth, 0.5);

    const auto& left = *chart->leftAxis();
    EXPECT_EQ(colorText(left.labelTextColor), "#eef2f6ff");
    EXPECT_EQ(left.xOffset, 12);
    // The minimum is an optional value: here it is set to zero, and after the reset further down
    // it is empty.
    EXPECT_EQ(left.customAxisMin(), 0.0);
    ASSERT_TRUE(left.valueFormatter);
    EXPECT_EQ(left.valueFormatter->positiveFormat(), "###0.#####;");
    // At most five decimals, no grouping and no trailing zeros: 12345.678901 rounds to 12345.67890
    // and loses its last zero.
    EXPECT_EQ(left.formattedValue(12345.678901), "12345.6789");
    EXPECT_EQ(left.gridLineDash.lengths, (std::vector<double>{2, 2}));

    // What a builder changes afterwards stays: later reads touch nothing.
    chart->noDataText = "您没有权限查看该报表";
    chart->leftAxis()->resetCustomAxisMin();
    // The second read must return the same chart without styling it again, or the text and the
    // axis minimum changed above would be overwritten.
    EXPECT_EQ(cell->chartView(), chart);
    EXPECT_EQ(chart->noDataText, "您没有权限查看该报表");
    EXPECT_FALSE(chart->leftAxis()->customAxisMin());
}

TEST(ChartCell, AChartWithoutDataDrawsTheNoDataTextInTheCellsStyle) {
    auto cell = laidOutCell(375);
    auto chart = cell->chartView();
    cell->layoutIfNeeded();
    const auto& drawing = charttest::draw(*chart);
    auto texts = drawing.operationsOfKind(DrawOperation::Kind::Text);
    // Exactly one text also means that no axis labels are drawn while there is no data.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "暂无数据");
    EXPECT_EQ(texts[0].font->pointSize(), 16);
    EXPECT_EQ(colorText(texts[0].color), "#7c8fa7ff");
}

TEST(ChartSectionHeader, BoxesAndLabelsByScreenHeight) {
    for (const auto& s : kScreens) {
        SCOPED_TRACE(s.height);
        ScopedDeviceProfile profile(DeviceProfile::forScreenHeight(s.height));
        const double w = UIScreen::mainScreen()->bounds().size.width;
        auto header = OverView::init();
        header->titleLabel()->setText("响应时间");
        // Both labels have their text before the layout pass, so the frames checked below are
        // those of filled labels.
        header->averageLabel()->setText("12.5ms");
        header->setFrame(CGRectMake(0, 0, w, 55));
        header->layoutIfNeeded();

        auto box = header->titleEdgeView();
        auto panel = header->titleView();
        EXPECT_EQ(box->frame(), CGRectMake(s.side, 0, w - 2 * s.side, 55));
        EXPECT_EQ(panel->superview(), box);
        // The panel is inset by 1 on all sides (55 - 2 = 53 high), which leaves a thin rim of the
        // box showing round it.
        EXPECT_EQ(panel->frame(), CGRectMake(1, 1, w - 2 * s.side - 2, 53));
        EXPECT_EQ(box->layer()->cornerRadius, 3);
        EXPECT_TRUE(box->clipsToBounds());
        EXPECT_FALSE(panel->clipsToBounds());
        // A layer with a higher zPosition is drawn over its siblings, whatever their order in the
        // view tree.
        EXPECT_EQ(box->layer()->zPosition, 10);

        auto title = header->titleLabel();
        auto average = header->averageLabel();
        for (const auto& label : {title, average}) {
            EXPECT_EQ(label->superview(), panel);
            EXPECT_EQ(label->font()->pointSize(), s.font);
            EXPECT_EQ(colorText(label->textColor()), "#eef2f6ff");
            // Label frames are in the panel's coordinates, so the middle is 53 / 2 = 26.5 and not
            // half of the header's 55.
            EXPECT_DOUBLE_EQ(CGRectGetMidY(label->frame()), 53 / 2.0);
        }
        EXPECT_EQ(title->frame().origin.x, s.labelInset);
        EXPECT_DOUBLE_EQ(CGRectGetMaxX(average->frame()), panel->frame().size.width - s.labelInset);
    }
}

TEST(ChartSectionHeader, TapsFallThroughToTheButtonThatHoldsIt) {
    auto button = UIView::initWithFrame(CGRectMake(0, 0, 375, 55));
    auto header = OverView::init();
    button->addSubview(header);
    header->setFrame(button->bounds());
    button->layoutIfNeeded();
    // The point lies inside the header, its box and its panel, so the button is only found if all
    // of them let the touch pass.
    EXPECT_EQ(button->hitTest(CGPointMake(40, 27), nullptr), button);
}

TEST(ChartSectionHeader, EachBoxShowsExactlyItsOwnGradientAfterRepeatedDrawing) {
    auto header = OverView::init();
    header->setFrame(CGRectMake(0, 0, 375, 55));
    // If drawing added a gradient layer each time, three passes would leave three of them; the
    // check below allows one.
    for (int pass = 0; pass < 3; ++pass) {
        header->setNeedsDisplay();
        header->displayIfNeeded();
    }
    struct Box {
        std::shared_ptr<UIView> view;
        const char* top;
        const char* bottom;
    };
    for (const auto& b : {Box{header->titleEdgeView(), "#838c97ff", "#4a5868ff"},
                          Box{header->titleView(), "#465464ff", "#344355ff"}}) {
        const auto& layers = b.view->layer()->sublayers();
        ASSERT_EQ(layers.size(), 1u);
        auto gradient = std::dynamic_pointer_cast<CAGradientLayer>(layers[0]);
        ASSERT_TRUE(gradient);
        ASSERT_EQ(gradient->colors.size(), 2u);
        EXPECT_EQ(colorText(gradient->colors[0]), b.top);
        EXPECT_EQ(colorText(gradient->colors[1]), b.bottom);
        // The gradient lies in its box's own coordinates, so it starts at zero and must match the
        // box's full size.
        EXPECT_EQ(gradient->frame(), CGRectMake(0, 0, b.view->frame().size.width, b.view->frame().size.height));
        EXPECT_EQ(gradient->cornerRadius, 3);
    }
}

TEST(ChartDemoScreen, ShowsTheSampleAsOnePlainLinePerSeriesInTheCellsLook) {
    auto screen = std::make_shared<ViewController>();
    auto view = screen->view();
    view->setFrame(CGRectMake(0, 0, 375, 667));
    view->layoutIfNeeded();
    EXPECT_EQ(colorText(view->backgroundColor()), "#1d2e42ff");

    auto chart = screen->chartView;
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->superview(), view);
    EXPECT_EQ(chart->frame(), CGRectMake(0, 50, 375, 208));
    EXPECT_EQ(colorText(chart->backgroundColor()), "#1d2e42ff");
    EXPECT_EQ(chart->delegate.lock(), screen);
    EXPECT_EQ(chart->noDataText, "暂无数据");
    EXPECT_FALSE(chart->legendEnabled);

    ASSERT_TRUE(screen->vm);
    auto data = chart->data();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->dataSetCount(), 5u);
    ASSERT_EQ(data->xLabelCount(), 12u);
    // Only the form is checked, two digits in each place, so the test holds in whatever time zone
    // the labels are formatted.
    for (const auto& label : data->xLabels()) EXPECT_TRUE(std::regex_match(label, std::regex(R"(\d\d-\d\d \d\d:\d\d)")));
    const auto palette = QuvarelTool_Charts::colorArrays();
    auto series = screen->vm->series();
    // Series i, data set i and palette colour i belong together. The line colour is compared with
    // the palette, not with the colour that the sample carries.
    for (size_t i = 0; i < 5; ++i) {
        auto set = data->dataSetAtIndex(i);
        EXPECT_EQ(set->label(), series[i]->name);
        EXPECT_EQ(set->entryCount(), series[i]->data.size());
        EXPECT_EQ(set->colorAt(0)->hexString(), UIColor_Extension::colorFromHexCode(palette[i])->hexString());
    }
    // The series that lacks the fifth minute has no entry at that x index.
    auto gap = data->dataSetAtIndex(3);
    // Entries keep the index of their own minute: index 4 is missing and 9.25 stays at index 5
    // instead of moving up into the gap.
    EXPECT_EQ(gap->entryForXIndex(4), nullptr);
    EXPECT_DOUBLE_EQ(gap->entryForXIndex(5)->value, 9.25);

    // Asks only that something is stroked; the number and shape of the lines are not checked.
    auto strokes = charttest::draw(*chart).operationsOfKind(DrawOperation::Kind::StrokePath);
    EXPECT_FALSE(strokes.empty());
}
