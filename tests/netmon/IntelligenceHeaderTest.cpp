// The network summary header at the phone sizes: the frame and its rim, the
// separator 10 under the title, three figure columns from the separator's left
// end with their captions, the fonts of each layout; the no-data text in place
// of the figures, a Ping header's two columns, taps reaching the button beneath
// and the paint done once however often the view draws.
#include "netmon/QVNWIntelligenceView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "app/UIColorExtension.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/ViewDump.h"

namespace intelligenceheadertest {
namespace {

using platform::ui::DeviceProfile;
using platform::ui::ScopedDeviceProfile;
using UIColor_Extension::colorFromHexCode;

// The header as the summary tab holds it: in a screen-wide section button,
// pinned to its edges, at the height its content asks for.
struct Holder {
    std::shared_ptr<UIButton> button;
    std::shared_ptr<QVNWIntelligenceView> header;
};

// fill runs first, because the header's height is then measured from the labels it wrote. The
// width comes from the main screen, so a ScopedDeviceProfile must already be in force when this is
// called: under the 667 profile the button becomes 375 wide.
Holder hold(const std::function<void(QVNWIntelligenceView&)>& fill) {
    Holder h;
    h.header = QVNWIntelligenceView::init();
    h.header->setBackgroundColor(colorFromHexCode("#1d2e42"));
    fill(*h.header);
    const double width = UIScreen::mainScreen()->bounds().size.width;
    h.button = UIButton::buttonWithType(UIButtonTypeCustom);
    h.button->setFrame(CGRectMake(0, 0, width, h.header->layoutSizeForWidth(width).height));
    h.button->addSubview(h.header);
    // The header takes its frame from the button through these edges, so the frames the tests read
    // are valid after the layoutIfNeeded below and not before.
    platform::makeConstraints(h.header, [&](platform::ConstraintMaker& make) { make.edges().equalTo(h.button); });
    h.button->layoutIfNeeded();
    return h;
}

// Gives all three columns both a figure and a caption; the Ping test fills two columns instead.
void network(QVNWIntelligenceView& v) {
    v.titleLabel()->setText("网络指标");
    v.valueLb1()->setText("0.021s");
    v.valueLb2()->setText("0.086s");
    v.valueLb3()->setText("0.214s");
    v.subtitleLb1()->setText("DNS时间");
    v.subtitleLb2()->setText("建连时间");
    v.subtitleLb3()->setText("首包时间");
}

struct ScreenCase {
    double height, width;
    // frameInset is the gap from the screen's side to the rim view, innerInset the gap from the
    // panel inside the rim to its text. At width 375 they are 10 and 15: the rim view is 355 wide
    // and the separator 355 - 2 - 30 = 323.
    double frameInset, innerInset;
    std::array<double, 3> starts;  // figure columns, from the separator's left end
    // Neighbouring columns stand one point apart and the last ends where the separator does. At
    // width 375: 0 + 106.5 + 1 = 107.5, then 107.5 + 107.5 + 1 = 216, then 216 + 107 = 323.
    std::array<double, 3> widths;
    double titleFont, figureFont, captionFont;
};

// googletest finds this by argument-dependent lookup and uses it in failure messages, so it has to
// stay in the namespace of ScreenCase.
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class IntelligenceHeaderLayout : public testing::TestWithParam<ScreenCase> {};

TEST_P(IntelligenceHeaderLayout, FrameSeparatorAndThreeFigureColumnsWithTheirCaptions) {
    const auto& p = GetParam();
    const auto profile = DeviceProfile::forScreenHeight(p.height);
    // The profile is looked up by height alone. Every position below is computed from the case's
    // width, so a mismatch stops the test here.
    ASSERT_EQ(profile.width, p.width);
    ScopedDeviceProfile screen(profile);
    auto h = hold(network);
    auto& header = *h.header;
    const double height = header.frame().size.height;
    const double panelWidth = p.width - 2 * p.frameInset;
    // The 2 is the rim, one point on each side: titleView stands at (1, 1) inside titleEdgeView.
    const double separatorWidth = panelWidth - 2 - 2 * p.innerInset;

    EXPECT_EQ(header.titleEdgeView()->frame(), CGRectMake(p.frameInset, 0, panelWidth, height));
    EXPECT_EQ(header.titleView()->frame(), CGRectMake(1, 1, panelWidth - 2, height - 2));
    EXPECT_EQ(header.titleLabel()->frame().origin, CGPointMake(p.innerInset, 20));
    EXPECT_EQ(header.titleLabel()->frame().size.width, separatorWidth);
    // The title's height depends on its font, so the vertical positions are built from its
    // measured bottom and not from a constant.
    const double separatorTop = CGRectGetMaxY(header.titleLabel()->frame()) + 10;
    EXPECT_EQ(header.dashLineView()->frame(), CGRectMake(p.innerInset, separatorTop, separatorWidth, 0.5));

    const std::array<std::shared_ptr<UILabel>, 3> figures{header.valueLb1(), header.valueLb2(), header.valueLb3()};
    const std::array<std::shared_ptr<UILabel>, 3> captions{header.subtitleLb1(), header.subtitleLb2(),
                                                           header.subtitleLb3()};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("column " + std::to_string(i + 1));
        const CGRect f = figures[i]->frame();
        // The label's x counts from the panel, the case's start from the separator, hence the
        // subtraction. The tolerance takes up rounding in the 414 case, whose steps come from a
        // division.
        EXPECT_NEAR(f.origin.x - p.innerInset, p.starts[i], 1e-9);
        EXPECT_NEAR(f.size.width, p.widths[i], 1e-9);
        EXPECT_EQ(f.origin.y, separatorTop + 0.5 + 15);
        EXPECT_EQ(captions[i]->frame().origin.x, f.origin.x);
        EXPECT_EQ(captions[i]->frame().size.width, f.size.width);
        // Each caption is measured from the bottom of the first figure, so the three stand at one
        // height.
        EXPECT_EQ(captions[i]->frame().origin.y, CGRectGetMaxY(figures[0]->frame()) + 10);
        EXPECT_EQ(figures[i]->font()->pointSize(), p.figureFont);
        EXPECT_EQ(captions[i]->font()->pointSize(), p.captionFont);
        // In UIKit 0 lines means no limit, so a long figure may wrap freely while a caption stops
        // at two lines.
        EXPECT_EQ(figures[i]->numberOfLines(), 0);
        EXPECT_EQ(captions[i]->numberOfLines(), 2);
        EXPECT_TRUE(platform::ui::sameColor(figures[i]->textColor(), colorFromHexCode("#eef2f6")));
        EXPECT_TRUE(platform::ui::sameColor(captions[i]->textColor(), colorFromHexCode("#7c8fa7")));
    }
    EXPECT_NEAR(CGRectGetMaxX(figures[2]->frame()), CGRectGetMaxX(header.dashLineView()->frame()), 1e-9);
    // The content asks for exactly the height it fills: captions end 15 above the panel's bottom.
    EXPECT_NEAR(CGRectGetMaxY(captions[0]->frame()), header.titleView()->frame().size.height - 15, 1e-9);

    EXPECT_EQ(header.titleLabel()->font()->pointSize(), p.titleFont);
    EXPECT_TRUE(header.titleLabel()->adjustsFontSizeToFitWidth);
    EXPECT_EQ(header.titleEdgeView()->layer()->cornerRadius, 3);
    EXPECT_TRUE(header.titleEdgeView()->clipsToBounds());
    EXPECT_EQ(header.titleView()->layer()->cornerRadius, 3);
}

// Large layout: step 2 = (W - 20) x 108.5 / 355 - 1, step 3 one point more.
constexpr double kStep414 = 394 * 108.5 / 355;

// Traced at 414: the rim view is 394 wide and kStep414 about 120.42, so the columns start at 0,
// 119.42 and 239.84, and the last is 362 - 239.84 = 122.16 wide. The 320 case does not follow that
// formula and has equal steps of 97.5.
INSTANTIATE_TEST_SUITE_P(
    Screens, IntelligenceHeaderLayout,
    testing::Values(ScreenCase{568, 320, 7, 7, {0, 97.5, 195}, {96.5, 96.5, 95}, 15, 13, 11},
                    ScreenCase{667, 375, 10, 15, {0, 107.5, 216}, {106.5, 107.5, 107}, 16, 14, 12},
                    ScreenCase{736, 414, 10, 15, {0, kStep414 - 1, 2 * kStep414 - 1},
                               {kStep414 - 2, kStep414 - 1, 362 - (2 * kStep414 - 1)}, 16, 14, 12}),
    [](const testing::TestParamInfo<ScreenCase>& info) {
        // Gives names such as 375x667, which have to be unique within the suite.
        return std::to_string(int(info.param.width)) + "x" + std::to_string(int(info.param.height));
    });

TEST(IntelligenceHeader, TheNoDataTextStandsUnderTheSeparatorInPlaceOfTheFigures) {
    struct Case {
        double height;
        double inset;
        double font;
    };
    // The insets and fonts equal innerInset and figureFont of the same heights in the layout test
    // above.
    for (const Case c : {Case{568, 7, 13}, Case{667, 15, 14}}) {
        SCOPED_TRACE(c.height);
        ScopedDeviceProfile screen(DeviceProfile::forScreenHeight(c.height));
        auto h = hold([](QVNWIntelligenceView& v) {
            v.titleLabel()->setText("Top 3 错误类型");
            v.noDataLabel()->setText("暂无数据");
        });
        auto& header = *h.header;
        // Asked through the has... queries and not the accessors, since an accessor hands out a
        // label to write into even on a header that had none.
        EXPECT_FALSE(header.hasValueLabels());
        for (int column = 1; column <= 3; ++column) EXPECT_FALSE(header.hasSubtitle(column));
        const CGRect text = header.noDataLabel()->frame();
        EXPECT_EQ(text.origin, CGPointMake(c.inset, CGRectGetMaxY(header.dashLineView()->frame()) + 24));
        EXPECT_EQ(text.size.width, header.dashLineView()->frame().size.width);
        // The gap below the text equals the 24 above it, so the height the header asks for follows
        // the height of the text.
        EXPECT_NEAR(CGRectGetMaxY(text), header.titleView()->frame().size.height - 24, 1e-9);
        EXPECT_EQ(header.noDataLabel()->font()->pointSize(), c.font);
        EXPECT_TRUE(platform::ui::sameColor(header.noDataLabel()->textColor(), colorFromHexCode("#919ba6")));
        auto dump = platform::ui::dumpViewTree(h.header);
        EXPECT_NE(dump.find("\"Top 3 错误类型\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("\"暂无数据\""), std::string::npos) << dump;
    }
}

TEST(IntelligenceHeader, APingHeaderFillsTwoColumnsAndLeavesTheThirdWithoutACaption) {
    ScopedDeviceProfile screen(DeviceProfile::forScreenHeight(667));
    auto h = hold([](QVNWIntelligenceView& v) {
        v.titleLabel()->setText("网络指标");
        v.subtitleLb1()->setText("延时");
        v.subtitleLb2()->setText("丢包率");
        v.valueLb1()->setText("24ms");
        v.valueLb2()->setText("0.40%");
    });
    auto& header = *h.header;
    EXPECT_TRUE(header.hasSubtitle(1));
    EXPECT_TRUE(header.hasSubtitle(2));
    EXPECT_FALSE(header.hasSubtitle(3));
    // The third figure was never set, yet its empty label keeps its place at 216, the start of the
    // third column at width 375: two filled columns do not spread into the free room.
    EXPECT_EQ(header.valueLb3()->text(), "");
    EXPECT_EQ(header.valueLb3()->frame().origin.x - header.dashLineView()->frame().origin.x, 216);
    EXPECT_EQ(header.subtitleLb2()->frame().origin.x, header.valueLb2()->frame().origin.x);
}

TEST(IntelligenceHeader, ATapReachesTheButtonBeneathAndDrawingPaintsOnce) {
    ScopedDeviceProfile screen(DeviceProfile::forScreenHeight(667));
    auto fresh = QVNWIntelligenceView::init();
    EXPECT_TRUE(fresh->subviews().empty());
    // With interaction off, hit testing passes over the header and its subviews, which is how the
    // tap below lands on the button that holds it.
    EXPECT_FALSE(fresh->isUserInteractionEnabled());

    auto h = hold(network);
    EXPECT_EQ(platform::ui::tap(h.header), h.button);
    // Each pass asks for a redraw, so a gradient added per draw would raise the counts below to
    // three or more.
    for (int pass = 0; pass < 3; ++pass) {
        h.header->setNeedsDisplay();
        h.header->displayIfNeeded();
    }
    // Counted by layer class, since a view's sublayers also include the layers of its subviews.
    auto gradients = [](const std::shared_ptr<UIView>& view) {
        const auto& layers = view->layer()->sublayers();
        return std::count_if(layers.begin(), layers.end(),
                             [](const auto& l) { return std::dynamic_pointer_cast<CAGradientLayer>(l) != nullptr; });
    };
    EXPECT_EQ(gradients(h.header->titleEdgeView()), 1);
    EXPECT_EQ(gradients(h.header->titleView()), 1);
    // One dashed line across the separator.
    const auto& dashLayers = h.header->dashLineView()->layer()->sublayers();
    // A fatal check, because the next line indexes the first layer.
    ASSERT_EQ(dashLayers.size(), 1u);
    auto dash = std::dynamic_pointer_cast<CAShapeLayer>(dashLayers[0]);
    ASSERT_TRUE(dash);
    EXPECT_EQ(dash->frame().size.width, h.header->dashLineView()->frame().size.width);
    // Two points drawn and one left out, repeated along the line.
    EXPECT_EQ(dash->lineDashPattern, (std::vector<double>{2, 1}));
}

}  // namespace
}  // namespace intelligenceheadertest
