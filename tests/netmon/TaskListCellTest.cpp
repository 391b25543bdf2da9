// The task card: its metrics and self-sizing height on every screen size, its
// lazily made subviews, and its decoration layers, which stay one of each however
// often the card is filled and drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/UIColorExtension.h"
#include "netmon/QVNWTaskListCell.h"
#include "netmon/QVNWTaskPages.h"
#include "platform/ui/Layout.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIScreen.h"

namespace tasklistcelltest {

using platform::ui::DeviceProfile;
using platform::ui::ScopedDeviceProfile;

std::shared_ptr<QVNWTaskListCell> makeCell() {
    return UITableViewCell::initWithStyle<QVNWTaskListCell>(UITableViewCellStyleDefault, "taskPageListCell");
}

double lineHeight(const std::string& text, double fontSize, double width) {
    return std::ceil(platform::ui::layoutText(text, *UIFont::systemFontOfSize(fontSize), width).size.height);
}

// Lays the cell out at the screen's width and answers the height it sizes itself to.
double layOut(QVNWTaskListCell& cell, double width) {
    cell.setFrame(CGRectMake(0, 0, width, 300));
    cell.layoutIfNeeded();
    const double height = platform::fittingHeight(*cell.contentView(), width);
    cell.setFrame(CGRectMake(0, 0, width, height));
    cell.layoutIfNeeded();
    return height;
}

void fill(QVNWTaskListCell& cell, const std::string& longValue = "N/A") {
    cell.colorLabel()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#629562"));
    cell.taskMonitorNameLabel()->setText("全页面监测-任务1");
    cell.titleLabel()->setText("首页-完整");
    const char* captions[] = {"总下载时间", "白屏时间", "首屏时间", "可用性"};
    cell.valueLb1()->setText("3.07s");
    cell.valueLb2()->setText(longValue);
    cell.valueLb3()->setText("1.79s");
    cell.valueLb4()->setText("94.16%");
    cell.subtitleLb1()->setText(captions[0]);
    cell.subtitleLb2()->setText(captions[1]);
    cell.subtitleLb3()->setText(captions[2]);
    cell.subtitleLb4()->setText(captions[3]);
}

struct Screen {
    double width, height;
    bool compact;
    double tagTop, side, column, fixed, titleFont, valueFont, captionFont;
};

const Screen kScreens[] = {
    {320, 480, true, 7, 14, 73, 114.5, 15, 13, 11},
    {320, 568, true, 7, 14, 73, 114.5, 15, 13, 11},
    {375, 667, false, 12, 15, 86.25, 119.5, 16, 14, 12},
    {414, 736, false, 12, 15, 95.22, 119.5, 16, 14, 12},
    {375, 812, false, 12, 15, 86.25, 119.5, 16, 14, 12},
};

TEST(TaskListCell, TakesTheMetricsOfItsScreenAndSizesItselfFromItsText) {
    for (const auto& s : kScreens) {
        SCOPED_TRACE(std::to_string(static_cast<int>(s.width)) + "x" + std::to_string(static_cast<int>(s.height)));
        DeviceProfile profile;
        profile.width = s.width;
        profile.height = s.height;
        ScopedDeviceProfile device(profile);
        auto cell = makeCell();
        fill(*cell);
        const double height = layOut(*cell, s.width);

        EXPECT_EQ(platform::ui::isSmallScreen(), s.compact);
        EXPECT_EQ(QVNWTaskPage::estimatedRowHeight(), s.compact ? 152.0 : 160.5);
        EXPECT_NEAR(cell->colorLabel()->frame().origin.y, s.tagTop, 0.01);
        EXPECT_EQ(cell->colorLabel()->frame().size, CGSizeMake(5, 15));
        EXPECT_NEAR(cell->taskMonitorNameLabel()->frame().origin.x, 15, 0.01);
        EXPECT_NEAR(cell->titleLabel()->frame().origin.x, s.side, 0.01);
        EXPECT_NEAR(cell->dashLineView()->frame().size.height, 0.5, 0.001);
        EXPECT_NEAR(cell->valueLb1()->frame().origin.x, s.side, 0.01);
        EXPECT_NEAR(cell->valueLb1()->frame().size.width, s.column, 0.01);
        EXPECT_NEAR(CGRectGetMaxX(cell->valueLb4()->frame()), s.side + 4 * s.column, 0.05);
        EXPECT_EQ(cell->titleLabel()->font()->pointSize(), s.titleFont);
        EXPECT_EQ(cell->valueLb3()->font()->pointSize(), s.valueFont);
        EXPECT_EQ(cell->subtitleLb2()->font()->pointSize(), s.captionFont);
        EXPECT_FALSE(cell->valueLb1()->adjustsFontSizeToFitWidth);
        EXPECT_TRUE(cell->valueLb2()->adjustsFontSizeToFitWidth);
        EXPECT_TRUE(cell->subtitleLb1()->adjustsFontSizeToFitWidth);

        const double title = lineHeight("首页-完整", s.titleFont, 0);
        const double value = lineHeight("3.07s", s.valueFont, s.column);
        const double caption = lineHeight("总下载时间", s.captionFont, s.column);
        EXPECT_NEAR(height, s.fixed + title + value + caption, 0.01);

        // A value that wraps makes the whole value row as tall as it is.
        const std::string wrapping = "1234567890123456789012345678901234567890";
        cell->valueLb2()->setText(wrapping);
        const double tall = lineHeight(wrapping, s.valueFont, s.column);
        ASSERT_GT(tall, value);
        EXPECT_NEAR(layOut(*cell, s.width), s.fixed + title + tall + caption, 0.01);
        for (auto label : {cell->valueLb1(), cell->valueLb3(), cell->valueLb4()}) {
            EXPECT_NEAR(label->frame().size.height, tall, 0.01);
            EXPECT_NEAR(label->frame().origin.y, cell->valueLb2()->frame().origin.y, 0.01);
        }
    }
}

TEST(TaskListCell, MakesOnlyTheSubviewsItsCallersReadInTheirDependencyOrder) {
    ScopedDeviceProfile device(DeviceProfile::forScreenHeight(667));
    auto cell = makeCell();
    EXPECT_TRUE(cell->contentView()->subviews().empty());
    // A Ping row: two columns only.
    cell->valueLb2()->setText("25ms");
    cell->subtitleLb2()->setText("丢包率");
    auto body = cell->cellView();
    EXPECT_EQ(cell->cellEdgeView()->subviews().size(), 1u);
    // name, rule, two values and one caption: nothing of columns 3 and 4
    EXPECT_EQ(body->subviews().size(), 5u);
    EXPECT_EQ(cell->contentView()->subviews().size(), 2u);  // the tag and the card frame; no kind label yet
    EXPECT_EQ(cell->valueLb2()->superview(), body);
    EXPECT_EQ(cell->backgroundColor()->hexString(), UIColor::clearColor()->hexString());
    EXPECT_EQ(cell->selectionStyle, UITableViewCellSelectionStyleNone);
}

TEST(TaskListCell, KeepsOneLayerOfEachDecorationSizedToItsViewAfterTenFills) {
    ScopedDeviceProfile device(DeviceProfile::forScreenHeight(667));
    auto cell = makeCell();
    for (int fillCount = 0; fillCount < 10; ++fillCount) {
        fill(*cell, std::string(static_cast<size_t>(fillCount) * 6 + 1, '9'));
        layOut(*cell, 375);
        cell->setNeedsDisplay();
        cell->displayIfNeeded();
    }
    auto gradientsOf = [](const std::shared_ptr<UIView>& view) {
        std::vector<std::shared_ptr<CAGradientLayer>> out;
        for (const auto& layer : view->layer()->sublayers()) {
            if (auto g = std::dynamic_pointer_cast<CAGradientLayer>(layer)) out.push_back(g);
        }
        return out;
    };
    auto edge = gradientsOf(cell->cellEdgeView());
    auto body = gradientsOf(cell->cellView());
    ASSERT_EQ(edge.size(), 1u);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(edge[0]->frame(), cell->cellEdgeView()->bounds());
    EXPECT_EQ(body[0]->frame(), cell->cellView()->bounds());
    EXPECT_EQ(cell->cellEdgeView()->layer()->sublayers().front(), edge[0]);
    EXPECT_EQ(cell->cellView()->layer()->sublayers().front(), body[0]);
    ASSERT_EQ(edge[0]->colors.size(), 2u);
    EXPECT_EQ(edge[0]->colors[0]->hexString(), UIColor_Extension::colorFromHexCode("#838c97")->hexString());
    EXPECT_EQ(body[0]->colors[1]->hexString(), UIColor_Extension::colorFromHexCode("#344355")->hexString());
    const auto& rule = cell->dashLineView()->layer()->sublayers();
    ASSERT_EQ(rule.size(), 1u);
    EXPECT_EQ(rule[0]->frame().size.width, cell->dashLineView()->bounds().size.width);

    // The card grows with a later fill: the layers follow in layout.
    cell->valueLb1()->setText(std::string(60, '8'));
    layOut(*cell, 375);
    EXPECT_EQ(gradientsOf(cell->cellEdgeView())[0]->frame(), cell->cellEdgeView()->bounds());
}

TEST(TaskListCell, AnUnfilledCellStillShowsItsCardAndRuleWhenDrawn) {
    ScopedDeviceProfile device(DeviceProfile::forScreenHeight(667));
    auto cell = makeCell();
    cell->setFrame(CGRectMake(0, 0, 375, 160.5));
    cell->layoutIfNeeded();
    cell->displayIfNeeded();
    ASSERT_TRUE(cell->edgeGradient());
    ASSERT_TRUE(cell->bodyGradient());
    EXPECT_EQ(cell->dashLineView()->layer()->sublayers().size(), 1u);
    // The card frame shows one point above and below the body.
    EXPECT_NEAR(cell->cellView()->frame().origin.y, 1, 0.001);
    EXPECT_NEAR(cell->cellEdgeView()->frame().size.height - cell->cellView()->frame().size.height, 2, 0.001);
}

}  // namespace tasklistcelltest
